#!/bin/bash
# kwin.sh -- a nested KDE Plasma Wayland session: kwin_wayland with its Xwayland and a private
# session D-Bus. Source it. Two backends (first argument of kwin_start):
#   x11      KWin's output is a window of a private Xvfb: real pointer input through the Xvfb,
#            pictures read from it. KWin composites with QPainter there, so it has no ScreenShot2
#            and the portal's Screenshot fails.
#   virtual  no outer display: OpenGL compositing (llvmpipe), ScreenShot2 and the portal work;
#            input only through XTEST on Xwayland (reaches X clients, never a native window).
#
#   kwin_start BACKEND W H   starts everything; exports DISPLAY WAYLAND_DISPLAY XDG_RUNTIME_DIR
#                            DBUS_SESSION_BUS_ADDRESS DESK_HOME DESK_OX DESK_OY KWIN_SHOT_PYTHON
#                            (and OUTER_DISPLAY with x11; XAUTHORITY if KWin uses one)
#   kwin_portal_start        makes sure xdg-desktop-portal and its KDE backend run
#   kwin_stop                stops everything started here, removes the private folder

# shellcheck source=common.sh disable=SC2034  # the DESK_ variables are common.sh's
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
DESK_LOG_PREFIX="[kwin]"

# Debian's kwin_wayland carries the file capability cap_sys_resource=ep; where the container does
# not grant it, exec fails with EPERM. A copy has no capability and runs.
_kwin_binary() {
  local bin
  bin=$(command -v kwin_wayland) || return 1
  if "$bin" --version >/dev/null 2>&1; then echo "$bin"; return 0; fi
  cp "$bin" "$DESK_TMP/kwin_wayland" || return 1
  echo "$DESK_TMP/kwin_wayland"
}

# KWin lets a program call ScreenShot2 only if its executable is the Exec= of a .desktop file
# listing org.kde.KWin.ScreenShot2 under X-KDE-DBUS-Restricted-Interfaces (and a script run by
# the system's python matches python3.11.desktop first). So a private copy of python3 gets a file
# of its own, written before KWin starts.
_kwin_authorise_screenshots() {
  local apps=$DESK_HOME/.local/share/applications
  cp "$(readlink -f /usr/bin/python3)" "$DESK_TMP/shot-python" || return 1
  mkdir -p "$apps"
  printf '%s\n' '[Desktop Entry]' 'Type=Application' 'Name=Test screenshots' 'NoDisplay=true' \
    "Exec=$DESK_TMP/shot-python" 'X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2' \
    >"$apps/test-screenshots.desktop"
  export KWIN_SHOT_PYTHON=$DESK_TMP/shot-python
}

kwin_start() {
  local backend=${1:-x11} w=${2:-1024} h=${3:-768} t0 bin xw xdisplay xauth backend_args
  t0=$(desk_now)
  DESK_SESSION_USER=root
  desk_make_tmp kwin-nested || return 1
  desk_make_home
  _kwin_authorise_screenshots || desk_log "no ScreenShot2 helper"
  if [ "$backend" = virtual ]; then
    unset OUTER_DISPLAY
    backend_args=(--virtual)
  else
    desk_start_xvfb "$w" "$h" || return 1
    backend_args=(--x11-display "$OUTER_DISPLAY")
  fi
  desk_start_session_bus KDE || { desk_log "session bus failed"; return 1; }
  bin=$(_kwin_binary) || { desk_log "kwin_wayland not found"; return 1; }
  env -i PATH="$PATH" HOME="$DESK_HOME" USER=root LOGNAME=root \
    ${OUTER_DISPLAY:+DISPLAY="$OUTER_DISPLAY"} XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" \
    XDG_DATA_HOME="$DESK_HOME/.local/share" XDG_CONFIG_HOME="$DESK_HOME/.config" \
    XDG_CACHE_HOME="$DESK_HOME/.cache" XDG_CURRENT_DESKTOP=KDE XDG_SESSION_TYPE=wayland \
    XDG_SESSION_DESKTOP=KDE DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" \
    LIBGL_ALWAYS_SOFTWARE=1 NO_AT_BRIDGE=1 \
    "$bin" "${backend_args[@]}" --xwayland --socket wayland-0 --width "$w" --height "$h" \
    --no-lockscreen >"$DESK_TMP/kwin.log" 2>&1 &
  KWIN_PID=$!
  desk_record "$KWIN_PID" kwin_wayland
  local until=$(($(date +%s) + 60))
  while :; do
    desk_alive "$KWIN_PID" ||
      { desk_log "kwin_wayland exited: $(tail -n 3 "$DESK_TMP/kwin.log" | tr '\n' ' ')"; return 1; }
    if [ -S "$XDG_RUNTIME_DIR/wayland-0" ] && xw=$(desk_xwayland_child "$KWIN_PID"); then
      read -r _ xdisplay xauth <<<"$xw"
      if desk_x_ready "$xdisplay" "$xauth" >/dev/null 2>&1; then
        DESK_XDISPLAY=$xdisplay; DESK_XAUTH=$xauth
        break
      fi
    fi
    (($(date +%s) < until)) || { desk_log "no Wayland socket or Xwayland after 60 s"; return 1; }
    sleep 0.05
  done
  export DISPLAY=$DESK_XDISPLAY WAYLAND_DISPLAY=wayland-0
  # KWin 5.27 started without its wrapper passes no -auth: any local client may connect
  if [ "$DESK_XAUTH" = - ]; then unset XAUTHORITY; else export XAUTHORITY=$DESK_XAUTH; fi
  desk_update_activation "{'DISPLAY': '$DISPLAY', 'XAUTHORITY': '${XAUTHORITY:-}', 'WAYLAND_DISPLAY': 'wayland-0', 'XDG_CURRENT_DESKTOP': 'KDE', 'XDG_SESSION_TYPE': 'wayland', 'QT_QPA_PLATFORM': 'wayland', 'GDK_BACKEND': 'wayland'}"
  DESK_OX=0; DESK_OY=0
  if [ "$backend" != virtual ]; then
    desk_wait 10 desk_nested_geometry "$w" "$h" 'KDE Wayland Compositor' ||
      desk_log "nested window not found; offset 0,0 assumed"
  fi
  desk_wait 10 gdbus call --session --dest org.kde.KWin --object-path /Compositor \
    --method org.freedesktop.DBus.Peer.Ping || { desk_log "KWin has no D-Bus name"; return 1; }
  desk_log "up in $(desk_elapsed "$t0") s: $backend backend, outer ${OUTER_DISPLAY:-none}, DISPLAY=$DISPLAY"
}

# The KDE portal needs Qt 5's Wayland plugin and, for its QML dialog even when it shows none,
# Kirigami and the Plasma workspace dialogs; it saves its screenshots in ~/Pictures.
kwin_portal_start() {
  desk_ensure_service org.freedesktop.impl.portal.desktop.kde /usr/libexec/xdg-desktop-portal-kde \
    QT_QPA_PLATFORM=wayland XDG_CURRENT_DESKTOP=KDE &&
    desk_ensure_service org.freedesktop.portal.Desktop /usr/libexec/xdg-desktop-portal \
      XDG_CURRENT_DESKTOP=KDE
}

kwin_stop() { desk_stop "${OUTER_DISPLAY:-}" "${DESK_XDISPLAY:-}"; }
