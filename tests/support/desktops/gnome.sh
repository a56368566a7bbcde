#!/bin/bash
# gnome.sh -- a nested GNOME Wayland session: gnome-shell --nested --wayland shown in a window of
# a private Xvfb, with its Xwayland and a private system and session D-Bus. Source it.
#
#   gnome_start W H [SCALE]  starts everything; exports OUTER_DISPLAY DISPLAY XAUTHORITY
#                            WAYLAND_DISPLAY XDG_RUNTIME_DIR DBUS_SESSION_BUS_ADDRESS
#                            DBUS_SYSTEM_BUS_ADDRESS DESK_HOME DESK_OX DESK_OY
#   gnome_portal_grant       lets host programs take screenshots through the portal unasked
#   gnome_portal_start       makes sure xdg-desktop-portal and its GNOME backend run
#   gnome_stop               stops everything started here, removes the private folder
#
# gnome-shell runs as root here; the screenshot portal then answers root's programs.

# shellcheck source=common.sh disable=SC2034  # the DESK_ variables are common.sh's
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
DESK_LOG_PREFIX="[gnome]"

_gnome_start_system_bus() {
  local out
  cat >"$DESK_TMP/system.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$DESK_TMP/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
CONF
  out=$(dbus-daemon --config-file="$DESK_TMP/system.conf" --fork --print-address=1 \
    --print-pid=1) || return 1
  desk_record "$(echo "$out" | sed -n 2p)" system-bus
  DBUS_SYSTEM_BUS_ADDRESS=$(echo "$out" | sed -n 1p)
  export DBUS_SYSTEM_BUS_ADDRESS
}

# Settings from a key file in the private home: no notification banners ("Screen Lock disabled"
# would cover the top of the screen for a few seconds after the start), no animations.
_gnome_settings() {
  local dir=$DESK_HOME/.config/glib-2.0/settings
  mkdir -p "$dir"
  cat >"$dir/keyfile" <<KEYS
[org/gnome/desktop/notifications]
show-banners=false

[org/gnome/desktop/interface]
enable-animations=false

[org/gnome/desktop/session]
idle-delay=uint32 0

[org/gnome/desktop/screensaver]
lock-enabled=false
KEYS
  export GSETTINGS_BACKEND=keyfile
}

_gnome_overview_active() {
  gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.freedesktop.DBus.Properties.Get org.gnome.Shell OverviewActive 2>/dev/null |
    grep -q true
}

# gnome-shell opens the overview at start; Escape on the nested window closes it.
_gnome_leave_overview() {
  local _
  for _ in $(seq 100); do
    _gnome_overview_active || return 0
    DISPLAY=$OUTER_DISPLAY xdotool mousemove $((DESK_OX + GNOME_W / 2)) \
      $((DESK_OY + GNOME_H / 2)) key Escape 2>/dev/null
    sleep 0.1
  done
  desk_log "the overview stays open"
  return 1
}

# Until its first button press, mutter's nested backend passes on only the first few motions of
# the host's pointer: a click after a sweep of moves reaches the window under the pointer at a
# point on the way. One click on the empty desktop (nothing there takes clicks) puts an end to it.
_gnome_wake_pointer() {
  local x=$((DESK_OX + GNOME_W / 2)) y=$((DESK_OY + GNOME_H / 2))
  DISPLAY=$OUTER_DISPLAY xdotool mousemove $((x - 10)) $((y - 10)) 2>/dev/null
  sleep 0.05
  DISPLAY=$OUTER_DISPLAY xdotool mousemove "$x" "$y" 2>/dev/null
  sleep 0.1
  DISPLAY=$OUTER_DISPLAY xdotool click 1 2>/dev/null
}

gnome_start() {
  local w=${1:-1024} h=${2:-768} scale=${3:-1} t0 xw xdisplay xauth
  t0=$(desk_now)
  GNOME_W=$w; GNOME_H=$h
  DESK_SESSION_USER=root
  desk_make_tmp gnome-nested || return 1
  desk_make_home
  _gnome_settings
  desk_start_xvfb "$w" "$h" || return 1
  _gnome_start_system_bus || { desk_log "system bus failed"; return 1; }
  desk_start_session_bus GNOME || { desk_log "session bus failed"; return 1; }
  local scales=()
  # mutter's dummy monitor (the nested output) at this scale: physical WxH, logical W/s x H/s
  [ "$scale" = 1 ] || scales=(MUTTER_DEBUG_DUMMY_MONITOR_SCALES="$scale")
  env -i PATH="$PATH" HOME="$DESK_HOME" USER=root LOGNAME=root DISPLAY="$OUTER_DISPLAY" \
    XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" XDG_DATA_HOME="$DESK_HOME/.local/share" \
    XDG_CONFIG_HOME="$DESK_HOME/.config" XDG_CACHE_HOME="$DESK_HOME/.cache" \
    XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland XDG_SESSION_DESKTOP=gnome \
    DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" \
    DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SYSTEM_BUS_ADDRESS" GSETTINGS_BACKEND="$GSETTINGS_BACKEND" \
    MUTTER_DEBUG_DUMMY_MODE_SPECS="${w}x${h}" "${scales[@]}" LIBGL_ALWAYS_SOFTWARE=1 \
    NO_AT_BRIDGE=1 \
    gnome-shell --nested --wayland --wayland-display=wayland-0 --sm-disable \
    >"$DESK_TMP/gnome-shell.log" 2>&1 &
  GNOME_PID=$!
  desk_record "$GNOME_PID" gnome-shell
  # up once the Wayland socket is there and the shell's Xwayland answers with its -auth file
  local until=$(($(date +%s) + 60))
  while :; do
    desk_alive "$GNOME_PID" ||
      { desk_log "gnome-shell exited: $(tail -n 3 "$DESK_TMP/gnome-shell.log" | tr '\n' ' ')"; return 1; }
    if [ -S "$XDG_RUNTIME_DIR/wayland-0" ] && xw=$(desk_xwayland_child "$GNOME_PID"); then
      read -r _ xdisplay xauth <<<"$xw"
      if desk_x_ready "$xdisplay" "$xauth" >/dev/null 2>&1; then
        DESK_XDISPLAY=$xdisplay; DESK_XAUTH=$xauth
        break
      fi
    fi
    (($(date +%s) < until)) || { desk_log "no Wayland socket or Xwayland after 60 s"; return 1; }
    sleep 0.05
  done
  export DISPLAY=$DESK_XDISPLAY XAUTHORITY=$DESK_XAUTH WAYLAND_DISPLAY=wayland-0
  desk_update_activation "{'DISPLAY': '$DISPLAY', 'XAUTHORITY': '$XAUTHORITY', 'WAYLAND_DISPLAY': 'wayland-0', 'XDG_CURRENT_DESKTOP': 'GNOME', 'XDG_SESSION_TYPE': 'wayland', 'GDK_BACKEND': 'wayland'}"
  desk_wait 10 desk_nested_geometry "$w" "$h" ||
    { DESK_OX=0; DESK_OY=0; desk_log "nested window not found; offset 0,0 assumed"; }
  desk_wait 30 gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.freedesktop.DBus.Peer.Ping || { desk_log "gnome-shell has no D-Bus name"; return 1; }
  _gnome_leave_overview || return 1
  _gnome_wake_pointer
  desk_log "up in $(desk_elapsed "$t0") s: outer $OUTER_DISPLAY, DISPLAY=$DISPLAY"
}

gnome_portal_start() {
  desk_ensure_service org.freedesktop.impl.portal.desktop.gnome \
    /usr/libexec/xdg-desktop-portal-gnome GDK_BACKEND=wayland XDG_CURRENT_DESKTOP=GNOME &&
    desk_ensure_service org.freedesktop.portal.Desktop /usr/libexec/xdg-desktop-portal \
      XDG_CURRENT_DESKTOP=GNOME
}

# The portal asks the user before a screenshot unless the permission store already says yes:
# SetPermission(table, create, id, app, permissions), app "" being every host program.
gnome_portal_grant() {
  gdbus call --session --dest org.freedesktop.impl.portal.PermissionStore \
    --object-path /org/freedesktop/impl/portal/PermissionStore \
    --method org.freedesktop.impl.portal.PermissionStore.SetPermission \
    screenshot true screenshot '' "['yes']" >/dev/null || { desk_log "SetPermission failed"; return 1; }
  gnome_portal_start
}

gnome_stop() { desk_stop "$OUTER_DISPLAY" "${DESK_XDISPLAY:-}"; }
