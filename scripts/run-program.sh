#!/usr/bin/env bash
# Installs what is needed, builds the program and starts it on the current X11 display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-release --target dorvik
exec build-release/dorvik
