#!/usr/bin/env bash
# Installs what the tests need beyond building and the X11 tests (scripts/install-deps.sh): the
# nested Wayland desktops of the `wayland` tests (tests/support/desktops) with their screenshot
# portals, and the slide, a native Wayland window written in Python with GTK 3, on Debian 12.
set -euo pipefail
packages=(
  # every desktop: an outer X server, Xwayland, a session bus and the tools the scripts drive
  # them with (xdpyinfo, xwininfo, xdotool, xhost, gdbus, setpriv, pgrep)
  xvfb xwayland dbus dbus-x11 x11-utils x11-xserver-utils xdotool libglib2.0-bin util-linux
  procps libgl1-mesa-dri
  # GNOME: gnome-shell (nested) and its portal
  gnome-shell mutter gsettings-desktop-schemas xdg-desktop-portal xdg-desktop-portal-gnome
  xdg-desktop-portal-gtk
  # KDE: KWin and its portal, which needs Qt 5's Wayland plugin, Kirigami and the Plasma
  # workspace's dialogs even when it shows no dialog
  kwin-wayland xdg-desktop-portal-kde qtwayland5 qml-module-org-kde-kirigami2
  qml-module-qtquick-controls2 qml-module-qtquick-layouts plasma-workspace
  # sway and its portal, which will not start without PipeWire and takes screenshots with grim
  sway xdg-desktop-portal-wlr pipewire grim
  # the slide and the screenshot helpers (Debian's python3 with GTK 3 and cairo)
  python3 python3-gi python3-gi-cairo gir1.2-gtk-3.0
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
