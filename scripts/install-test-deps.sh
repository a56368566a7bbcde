#!/usr/bin/env bash
# Installs what the tests, the figures and the screenshots need beyond building and running
# (scripts/install-deps.sh, run first): the X11 test desktops and tools, the packaging checks,
# the peer tools of the figures, and the nested Wayland desktops of the `wayland` tests
# (tests/support/desktops) with their screenshot portals and the slide, a native Wayland window
# written in Python with GTK 3, on Debian 12.
set -euo pipefail
"$(dirname "$0")/install-deps.sh"
source "$(dirname "$0")/install-packages.sh"
packages=(
  # the Chinese texts of Qt's dialogs, which the tests wait for (also a run dependency)
  qt6-translations-l10n
  # the X11 tests: a private X server, a window manager, input injection and picture tools
  xvfb openbox xdotool wmctrl x11-utils x11-apps imagemagick libjpeg-turbo-progs util-linux
  # the desktops the program must hold on: a compositing window manager, a compositor, a
  # session bus; screen changes and pixel ratios (xrandr, xrdb); a peer tool for the figures
  xfwm4 picom dbus dbus-x11 x11-xserver-utils gromit-mpx scrot python3-xlib
  # real RandR outputs to switch on and off: Xorg with the dummy video driver (gtf comes with
  # Xorg)
  xserver-xorg-video-dummy
  # a touch screen and a pen on that Xorg: its inputtest input driver comes with Xorg, the
  # header of the driver's protocol with the server's development files; xinput tells clients
  # of the pen's proximity
  xserver-xorg-dev xinput
  # the figures' mouse beside the touch screen and the pen: the X test extension's library
  libxtst-dev
  # touches with a contact size, sent through Qt's window system interface (a private header)
  qt6-base-private-dev
  # weston, a Wayland desktop with XWayland and no screenshot portal
  weston xwayland
  # packaging: the menu entry and AppStream checks, the Debian package's library dependencies
  # and Debian's package check
  desktop-file-utils appstream dpkg-dev lintian
  # every nested Wayland desktop: beside the X11 tools above, gdbus, pgrep and software GL
  libglib2.0-bin procps libgl1-mesa-dri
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
install_missing "${packages[@]}"
