#!/usr/bin/env bash
# Builds the program and its benchmark programs (Release, in their own folder), runs every figure
# on private X servers (Xvfb with openbox; the idle figures on openbox, xfwm4 with its compositor
# and openbox with picom; the touch and pen figures on Xorg with a simulated touch screen and pen,
# which needs root) and prints one table with the ratios, the machine it was measured on, and the
# output of the drawing and capture benchmarks.
# DORVIK_BUILD names the build folder; DORVIK_IDLE_SECONDS (60), DORVIK_START_RUNS (9) and
# DORVIK_TOUCH_RUNS (600) trade accuracy for time (the runs count for entering writing mode with
# two monitors too);
# DORVIK_SKIP_WAYLAND=1 leaves out the nested Wayland desktops, which take the longest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-test-deps.sh
# The touch and pen figures drive the mouse through XTest.
source scripts/install-packages.sh
install_missing libxtst-dev

build=${DORVIK_BUILD:-build-figures}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target dorvik bench_idle_cpu bench_start bench_memory >/dev/null
# The two-monitor figures use bench_enter_writing and the capture benchmark's helpers as well.
monitors=yes
cmake --build "$build" --target bench_monitors >/dev/null 2>&1 || monitors=""
# The drawing and capture benchmarks are whatever those folders build; a folder that does not
# build is reported and left out.
others=() failed=()
for dir in bench/drawing bench/capture bench/wayland; do
  if cmake --build "$build" --target "$dir/all" >/dev/null 2>&1; then
    others+=("$dir")
  else
    failed+=("$dir")
  fi
done

runtime=$(mktemp -d)
xvfb="" openbox="" bus=""
trap 'for pid in $openbox $bus $xvfb; do kill $pid 2>/dev/null; done; rm -rf "$runtime"' EXIT
source scripts/private-display.sh
use_private_home

rows="$runtime/rows"
: > "$rows"
for dir in ${failed[@]+"${failed[@]}"}; do
  printf 'note\t%s did not build; its figures are left out\n' "$dir" >> "$rows"
done
"$build/bench/program/bench_idle_cpu" --seconds "${DORVIK_IDLE_SECONDS:-60}" >> "$rows" || true
"$build/bench/program/bench_start" --runs "${DORVIK_START_RUNS:-9}" >> "$rows" || true
"$build/bench/program/bench_memory" >> "$rows" || true
if [ -n "$monitors" ]; then
  "$build/bench/program/bench_monitors" --runs "${DORVIK_START_RUNS:-9}" >> "$rows" || true
else
  printf 'note\tbench/program/bench_monitors did not build; the two-monitor figures are left out\n' >> "$rows"
fi
# Input to pixel for the mouse, a finger and a pen, and ten fingers against one: on an Xorg of its
# own with the simulated touch screen and pen (bench/drawing builds it; it is left out of the
# drawing benchmarks' output below).
touch="$build/bench/drawing/bench_touch"
if [ -x "$touch" ]; then
  "$touch" --runs "${DORVIK_TOUCH_RUNS:-600}" >> "$rows" || true
else
  printf 'note\tbench/drawing/bench_touch did not build; the touch and pen figures are left out\n' >> "$rows"
fi

# The drawing and capture benchmarks get a private 1920×1080 display with a window manager of
# their own; those that start their own server simply do not use it.
gathered="$runtime/gathered"
: > "$gathered"
if [ ${#others[@]} -gt 0 ]; then
  start_private_display 1920x1080
  export QT_QPA_PLATFORM=xcb
  for dir in "${others[@]}"; do
    found=$(find "$build/$dir" -maxdepth 1 -type f -executable ! -name bench_touch | wc -l)
    [ "$found" -gt 0 ] || printf 'note\t%s builds no benchmark program yet\n' "$dir" >> "$rows"
    while IFS= read -r program; do
      {
        echo "### ${program#"$build"/}"
        "$program" 2>&1 || echo "(ended with status $?)"
        echo
      } >> "$gathered"
    done < <(find "$build/$dir" -maxdepth 1 -type f -executable ! -name bench_touch | sort)
  done
fi

# Entering writing mode where the screenshot portal gives the picture: inside nested sway and
# GNOME at 1920×1080, beside a bare portal call (the X11 figure is bench/wayland's run above).
wayland_figure() {
  local kind=$1 state="$runtime/$1.state" in="$runtime/$1.in" out="$runtime/$1.out" fd
  mkfifo "$in"
  tests/support/desktops/session.sh "$kind" 1920 1080 1 "$state" <"$in" >"$out" 2>&1 &
  local session=$! bench
  bench=$(realpath "$build/bench/wayland/bench_enter_writing")
  exec {fd}>"$in"
  local waited=0
  until grep -q -E '^(UP|FAILED|MISSING)' "$out" 2>/dev/null || [ $waited -ge 600 ]; do
    sleep 0.1; waited=$((waited + 1))
  done
  if grep -q '^UP' "$out"; then
    echo portal >&"$fd"
    [ "$kind" = gnome ] && echo grant >&"$fd"
    until [ "$(grep -c -E '^(OK|FAILED)' "$out")" -ge "$([ "$kind" = gnome ] && echo 2 || echo 1)" ] ||
      [ $waited -ge 1200 ]; do
      sleep 0.1; waited=$((waited + 1))
    done
    (
      set -a
      source <(grep -v "^PIDS=" "$state") # the PIDs are a list, no shell word
      set +a
      as=()
      [ "$SESSION_USER" = root ] ||
        as=(setpriv --reuid="$SESSION_USER" --regid="$(id -gn "$SESSION_USER")" --clear-groups)
      cd "$SESSION_DIR"
      "${as[@]}" "$bench" --portal --label "$kind" --runs 9
    ) >>"$gathered" 2>&1 || echo "(ended with status $?)" >>"$gathered"
  else
    printf 'note\t%s did not start; its portal figures are left out\n' "$kind" >>"$rows"
  fi
  exec {fd}>&-
  wait "$session" 2>/dev/null || true
}
if [ -x "$build/bench/wayland/bench_enter_writing" ] && [ "${DORVIK_SKIP_WAYLAND:-0}" != 1 ]; then
  {
    echo "### bench/wayland/bench_enter_writing inside nested Wayland desktops"
  } >>"$gathered"
  wayland_figure sway
  wayland_figure gnome
  echo >>"$gathered"
fi

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
memory=$(awk '/^MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)
qt=$(dpkg-query -W -f='${Version}' libqt6widgets6 2>/dev/null || echo unknown)
echo "Measured on: $cpu, $(nproc) cores, $memory RAM; $(uname -sr); Qt $qt; Xvfb with openbox."
echo
echo "| Figure | Dorvik | Reference | Ratio | Target |"
echo "|---|---|---|---|---|"
awk -F '\t' '$1 == "figure" { printf "| %s | %s | %s | %s | %s |\n", $2, $3, $4, $5, $6 }' "$rows"
awk -F '\t' '$1 == "note" { printf "\nNote: %s", $2 } END { print "" }' "$rows"
if [ -s "$gathered" ]; then
  echo "## Drawing and capture benchmarks"
  echo
  cat "$gathered"
fi
