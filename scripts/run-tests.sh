#!/usr/bin/env bash
# Installs what is needed, builds the program and its tests, and runs every test on a private
# X server (Xvfb on a free display, with openbox). --sanitize builds with AddressSanitizer and
# UBSan in a separate folder. Further arguments go to ctest (e.g. -R tst_strip, or -L unit,
# -L in-process, -L end-to-end for one kind of test); DORVIK_BUILD
# names another build folder, DORVIK_TARGETS the only targets to build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-test-deps.sh

build=${DORVIK_BUILD:-build}
options=(-DCMAKE_BUILD_TYPE=Debug)
if [ "${1:-}" = "--sanitize" ]; then
  shift
  build=${DORVIK_BUILD:-build-sanitize}
  options+=(-DDORVIK_SANITIZE=ON)
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp
fi
cmake -S . -B "$build" -G Ninja "${options[@]}"
read -ra targets <<< "${DORVIK_TARGETS:-all}"
cmake --build "$build" --target "${targets[@]}"

# A private X server and window manager for the in-process GUI tests; end-to-end tests start
# servers of their own.
runtime=$(mktemp -d)
xvfb="" openbox="" bus=""
trap 'kill $openbox $bus $xvfb 2>/dev/null; rm -rf "$runtime"' EXIT
source scripts/private-display.sh
use_private_home
start_private_display 1280x1024
# Two at a time: the in-process tests share the display above and take turns on it (ctest's
# resource lock); the end-to-end ones have servers of their own.
ctest --test-dir "$build" --output-on-failure -j2 "$@"
