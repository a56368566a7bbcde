#!/usr/bin/env bash
# Builds the program and its benchmark programs (Release, in their own folder), runs every figure
# on private X servers (Xvfb with openbox; the idle figures on openbox, xfwm4 with its compositor
# and openbox with picom) and prints one table with the ratios, the machine it was measured on,
# and the output of the drawing and capture benchmarks.
# DORVIK_BUILD names the build folder; DORVIK_IDLE_SECONDS (60) and DORVIK_START_RUNS (9) trade
# accuracy for time.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

build=${DORVIK_BUILD:-build-figures}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target dorvik bench_idle_cpu bench_start bench_memory >/dev/null
# The drawing and capture benchmarks are whatever those folders build; a folder that does not
# build is reported and left out.
others=() failed=()
for dir in bench/drawing bench/capture; do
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

# The drawing and capture benchmarks get a private 1920×1080 display with a window manager of
# their own; those that start their own server simply do not use it.
gathered="$runtime/gathered"
: > "$gathered"
if [ ${#others[@]} -gt 0 ]; then
  start_private_display 1920x1080
  export QT_QPA_PLATFORM=xcb
  for dir in "${others[@]}"; do
    found=$(find "$build/$dir" -maxdepth 1 -type f -executable | wc -l)
    [ "$found" -gt 0 ] || printf 'note\t%s builds no benchmark program yet\n' "$dir" >> "$rows"
    while IFS= read -r program; do
      {
        echo "### ${program#"$build"/}"
        "$program" 2>&1 || echo "(ended with status $?)"
        echo
      } >> "$gathered"
    done < <(find "$build/$dir" -maxdepth 1 -type f -executable | sort)
  done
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
