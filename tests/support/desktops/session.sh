#!/bin/bash
# session.sh KIND W H SCALE STATE -- starts one nested desktop for a test and keeps it up until
# its standard input closes (or it gets SIGTERM), then stops everything it started.
#
#   KIND   gnome | kwin-x11 | kwin-virtual | sway
#   SCALE  the output's scale (gnome only; 1 elsewhere)
#   STATE  a file it writes once the desktop is up: one VARIABLE=value a line (the session's
#          environment, the nested screen's place on the outer display, the session's user)
#
# Prints "UP" once STATE is written, "MISSING program..." (exit 3) if the desktop is not
# installed, or "FAILED" (exit 1). Then reads commands, one a line, and answers OK or FAILED:
#   portal   make sure the screenshot portal and the desktop's backend for it run
#   grant    (gnome) let host programs take screenshots through the portal without a prompt
#   stop     stop everything and exit (as does the end of standard input)
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
kind=$1 width=$2 height=$3 scale=$4 state=$5

need=(Xwayland dbus-daemon gdbus xdpyinfo xwininfo xdotool)
case $kind in
  gnome) need+=(Xvfb gnome-shell) ;;
  kwin-x11) need+=(Xvfb kwin_wayland) ;;
  kwin-virtual) need+=(kwin_wayland) ;;
  sway) need+=(Xvfb sway xhost setpriv pgrep) ;;
  *) echo "FAILED unknown desktop $kind"; exit 1 ;;
esac
missing=()
for p in "${need[@]}"; do command -v "$p" >/dev/null 2>&1 || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  echo "MISSING ${missing[*]}"
  exit 3
fi

# shellcheck source=/dev/null
case $kind in
  gnome) source "$here/gnome.sh"; start() { gnome_start "$width" "$height" "$scale"; }
    stop() { gnome_stop; }; portal() { gnome_portal_start; }; grant() { gnome_portal_grant; } ;;
  kwin-*) source "$here/kwin.sh"; start() { kwin_start "${kind#kwin-}" "$width" "$height"; }
    stop() { kwin_stop; }; portal() { kwin_portal_start; }; grant() { true; } ;;
  sway) source "$here/sway.sh"; start() { sway_start "$width" "$height"; }
    stop() { sway_stop; }; portal() { sway_portal_start; }; grant() { true; } ;;
esac

finish() {
  trap - TERM INT HUP
  stop
  exit "${1:-0}"
}
trap 'finish 0' TERM INT HUP

if ! start; then
  echo FAILED
  finish 1
fi
{
  for v in OUTER_DISPLAY DISPLAY XAUTHORITY WAYLAND_DISPLAY XDG_RUNTIME_DIR \
    DBUS_SESSION_BUS_ADDRESS DBUS_SYSTEM_BUS_ADDRESS SWAYSOCK KWIN_SHOT_PYTHON; do
    [ -n "${!v:-}" ] && echo "$v=${!v}"
  done
  echo "HOME=$DESK_HOME"
  echo "SESSION_USER=$DESK_SESSION_USER"
  echo "SESSION_DIR=$DESK_TMP"
  echo "OFFSET_X=${DESK_OX:-0}"
  echo "OFFSET_Y=${DESK_OY:-0}"
  echo "PIDS=${DESK_PIDS[*]}"
} >"$state.new" && mv "$state.new" "$state"
echo UP

# a trapped signal ends the read at once and runs finish
while read -r command; do
  case $command in
    portal) if portal; then echo OK; else echo FAILED; fi ;;
    grant) if grant; then echo OK; else echo FAILED; fi ;;
    stop) break ;;
    *) echo FAILED ;;
  esac
done
finish 0
