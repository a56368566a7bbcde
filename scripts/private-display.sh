# Sourced by the scripts that run the program away from the user's desktop. The caller makes the
# folder $runtime and, on exit, stops $xvfb, $openbox and $bus and removes $runtime.

# A private, empty home: nothing that runs may write into the real one.
use_private_home() {
  export HOME="$runtime/home" XDG_RUNTIME_DIR="$runtime" XDG_CONFIG_HOME="$runtime/home/.config"
  mkdir -p "$HOME"
  unset WAYLAND_DISPLAY
}

# Xvfb of the given size ("1280x1024") on a free display, with openbox; exports DISPLAY.
start_private_display() {
  exec 3<> "$runtime/displayfd"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 "$1x24" >/dev/null 2>&1 &
  xvfb=$!
  local number=""
  for _ in $(seq 100); do
    # The number is whole once its line has ended.
    if [ "$(wc -l < "$runtime/displayfd")" -ge 1 ]; then
      number=$(cat "$runtime/displayfd")
      break
    fi
    sleep 0.1
  done
  [ -n "$number" ] || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$number"
  # A desktop session has a session bus; without one, Qt's connection to it would launch a bus
  # that writes into the home folder and outlives the program.
  local bus_info
  bus_info=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
  export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<< "$bus_info")
  bus=$(sed -n 2p <<< "$bus_info")
  openbox --sm-disable >/dev/null 2>&1 &
  openbox=$!
  wait_for_window_manager
}

# openbox announces itself before it has finished starting, and a window mapped in between can
# stay unmapped for good. It is ready once it has framed a window: a probe that is not framed
# within a second is closed and another one shown.
wait_for_window_manager() {
  local probe parent
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break
    sleep 0.1
  done
  for _ in $(seq 15); do
    xmessage -name dorvik-probe -geometry +0+0 probe >/dev/null 2>&1 &
    probe=$!
    for _ in $(seq 10); do
      sleep 0.1
      # Framed, the probe's parent is no longer the root window.
      parent=$(xwininfo -name dorvik-probe -children 2>/dev/null |
        sed -n 's/.*Parent window id: \(0x[0-9a-f]*\).*/\1/p') || true
      if [ -n "$parent" ] && ! xwininfo -id "$parent" 2>/dev/null | grep -q "(the root window)"; then
        kill "$probe" 2>/dev/null || true
        wait "$probe" 2>/dev/null || true
        return 0
      fi
    done
    kill "$probe" 2>/dev/null || true
    wait "$probe" 2>/dev/null || true
  done
  echo "openbox did not start" >&2
  return 1
}
