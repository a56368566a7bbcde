# Sourced by the scripts that run the program away from the user's desktop. The caller makes the
# folder $runtime and, on exit, stops $xvfb and $openbox and removes $runtime.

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
  openbox --sm-disable >/dev/null 2>&1 &
  openbox=$!
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break
    sleep 0.1
  done
}
