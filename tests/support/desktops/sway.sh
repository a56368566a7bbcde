#!/bin/bash
# sway.sh -- a nested sway (wlroots) session shown in a window of a private Xvfb (wlroots' X11
# backend, pixman renderer), with Xwayland and a private session D-Bus. Source it.
#
#   sway_start W H        starts everything; exports OUTER_DISPLAY DISPLAY WAYLAND_DISPLAY SWAYSOCK
#                         XDG_RUNTIME_DIR DBUS_SESSION_BUS_ADDRESS DESK_HOME DESK_OX DESK_OY
#   sway_portal_start     makes sure pipewire, xdg-desktop-portal and its wlroots backend run
#   sway_stop             stops everything started here, removes the private folder
#
# sway 1.7 refuses to run as root ("Unable to drop root"), so sway, its Xwayland, the session bus,
# pipewire and the portals run as DESK_SESSION_USER (nobody). Root may still connect to all of
# them: the runtime dir does not stop root, the bus lets every user in, and Xwayland is told to
# let root in (xhost). The portals answer their own user only: run portal clients as nobody.

# shellcheck source=common.sh disable=SC2034  # the DESK_ variables are common.sh's
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
DESK_LOG_PREFIX="[sway]"

# wlroots double-forks Xwayland: it is no child of sway; find it by its display.
_sway_xwayland_pid() {
  local p cmd
  for p in $(pgrep -u "$DESK_SESSION_USER" -x Xwayland); do
    cmd=$(tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null) || continue
    case $cmd in "Xwayland $1 "*) echo "$p"; return 0 ;; esac
  done
  return 1
}

_sway_x_ready() { desk_as xdpyinfo -display "$1"; }

sway_start() {
  local w=${1:-1024} h=${2:-768} t0 sock disp
  t0=$(desk_now)
  DESK_SESSION_USER=${SWAY_USER:-nobody}
  desk_make_tmp sway-nested || return 1
  desk_make_home
  desk_start_xvfb "$w" "$h" || return 1
  desk_start_session_bus sway || { desk_log "session bus failed"; return 1; }
  # xwayland force: Xwayland at once, not at the first X client. The exec line tells us its
  # display: sway exports DISPLAY to what it starts.
  cat >"$DESK_TMP/config" <<CONF
xwayland force
output * resolution ${w}x${h} position 0 0
focus_follows_mouse no
exec sh -c 'echo "\$DISPLAY" >"\$XDG_RUNTIME_DIR/sway-display"'
CONF
  chmod 644 "$DESK_TMP/config"
  # shellcheck disable=SC2046
  env -i PATH="$PATH" HOME="$DESK_HOME" USER="$DESK_SESSION_USER" LOGNAME="$DESK_SESSION_USER" \
    DISPLAY="$OUTER_DISPLAY" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" \
    XDG_DATA_HOME="$DESK_HOME/.local/share" XDG_CONFIG_HOME="$DESK_HOME/.config" \
    XDG_CACHE_HOME="$DESK_HOME/.cache" XDG_CURRENT_DESKTOP=sway XDG_SESSION_TYPE=wayland \
    XDG_SESSION_DESKTOP=sway DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" \
    WLR_BACKENDS=x11 WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    $(desk_as_words) sway -c "$DESK_TMP/config" >"$DESK_TMP/sway.log" 2>&1 &
  SWAY_PID=$!
  local until=$(($(date +%s) + 60))
  while :; do
    desk_alive "$SWAY_PID" ||
      { desk_log "sway exited: $(tail -n 3 "$DESK_TMP/sway.log" | tr '\n' ' ')"; return 1; }
    # sway skips wayland-0 and takes the first free of wayland-1..32
    sock=$(cd "$XDG_RUNTIME_DIR" && ls -1 wayland-* 2>/dev/null | grep -v '\.lock$' | head -n 1)
    disp=$(cat "$XDG_RUNTIME_DIR/sway-display" 2>/dev/null)
    if [ -n "$sock" ] && [ -n "$disp" ] && _sway_x_ready "$disp" >/dev/null 2>&1; then
      DESK_XDISPLAY=$disp
      break
    fi
    if (($(date +%s) >= until)); then
      desk_log "no Wayland socket or Xwayland after 60 s"
      kill "$SWAY_PID" 2>/dev/null; wait "$SWAY_PID" 2>/dev/null
      return 1
    fi
    sleep 0.05
  done
  # Xwayland first, so that desk_stop (reverse order) ends sway before it
  DESK_XWAYLAND_PID=$(_sway_xwayland_pid "$disp") && desk_record "$DESK_XWAYLAND_PID" xwayland
  desk_record "$SWAY_PID" sway
  # wlroots' Xwayland admits only its own user ("Authorization required"); let root in
  DISPLAY=$disp desk_as xhost +si:localuser:root >/dev/null
  export DISPLAY=$disp WAYLAND_DISPLAY=$sock
  unset XAUTHORITY
  SWAYSOCK=$(ls -1 "$XDG_RUNTIME_DIR"/sway-ipc.*.sock 2>/dev/null | head -n 1); export SWAYSOCK
  desk_update_activation "{'DISPLAY': '$DISPLAY', 'WAYLAND_DISPLAY': '$WAYLAND_DISPLAY', 'XDG_CURRENT_DESKTOP': 'sway', 'XDG_SESSION_TYPE': 'wayland', 'SWAYSOCK': '$SWAYSOCK'}"
  desk_wait 10 desk_nested_geometry "$w" "$h" ||
    { DESK_OX=0; DESK_OY=0; desk_log "nested window not found; offset 0,0 assumed"; }
  desk_log "up in $(desk_elapsed "$t0") s: as $DESK_SESSION_USER, outer $OUTER_DISPLAY, DISPLAY=$DISPLAY"
}

# xdg-desktop-portal-wlr 0.7 exits at start without a PipeWire daemon ("couldn't connect to
# context"), though its Screenshot only runs grim, which always writes /tmp/out.png.
_sway_start_pipewire() {
  local pid
  [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] && return 0
  HOME=$DESK_HOME desk_as pipewire >"$DESK_TMP/pipewire.log" 2>&1 &
  pid=$!
  desk_record "$pid" pipewire
  desk_wait 10 test -S "$XDG_RUNTIME_DIR/pipewire-0" || { desk_log "pipewire did not start"; return 1; }
}

sway_portal_start() {
  _sway_start_pipewire &&
    desk_ensure_service org.freedesktop.impl.portal.desktop.wlr /usr/libexec/xdg-desktop-portal-wlr \
      XDG_CURRENT_DESKTOP=sway &&
    desk_ensure_service org.freedesktop.portal.Desktop /usr/libexec/xdg-desktop-portal \
      XDG_CURRENT_DESKTOP=sway
}

sway_stop() { desk_stop "$OUTER_DISPLAY" "${DESK_XDISPLAY:-}"; }
