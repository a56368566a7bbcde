#!/usr/bin/env bash
# Installs what building, running and testing the program need on Debian 12.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libjpeg62-turbo-dev libxcb1-dev libxcb-shm0-dev libxcb-randr0-dev libxcb-shape0-dev
  fonts-wqy-zenhei
  # tests: a private X server, a window manager, input injection and picture tools
  xvfb openbox xdotool wmctrl x11-utils x11-apps imagemagick libjpeg-turbo-progs util-linux
  # the desktops the program must hold on: a compositing window manager, a compositor, a
  # session bus; screen changes and pixel ratios (xrandr, xrdb); a peer tool for the figures
  xfwm4 picom dbus dbus-x11 x11-xserver-utils gromit-mpx scrot python3-xlib
  # a Wayland desktop with XWayland, where the root window cannot be read
  weston xwayland
  # packaging: the menu entry and AppStream checks, the Debian package's library dependencies and
  # Debian's package check
  desktop-file-utils appstream dpkg-dev lintian
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
