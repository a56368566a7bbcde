#!/usr/bin/env bash
# Installs what building and running the program need on Debian 12, and nothing else: the
# tests' desktops and tools come with scripts/install-test-deps.sh. Running needs a CJK font and
# Qt's own translations (the Chinese texts of Qt's dialogs).
set -euo pipefail
source "$(dirname "$0")/install-packages.sh"
install_missing \
  build-essential cmake ninja-build pkg-config \
  qt6-base-dev qt6-base-dev-tools libgl-dev \
  libjpeg62-turbo-dev libxcb1-dev libxcb-shm0-dev libxcb-randr0-dev libxcb-shape0-dev \
  libdbus-1-dev \
  fonts-wqy-zenhei qt6-translations-l10n
