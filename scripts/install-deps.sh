#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running need.
# Does nothing when every package is already installed.
set -euo pipefail

packages=(
  cmake make git g++ clang-14 libclang-rt-14-dev ninja-build ccache
  qt6-base-dev qcoro-qt6-dev nlohmann-json3-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  procps xvfb xauth fonts-noto-cjk qt6-translations-l10n curl openssl util-linux
  # The X11 desktop layer: xcb with XTest and the X Resource extension (a selection
  # owner's process), xkbcommon for keymaps, AT-SPI for other
  # applications' text; its tests run a session bus (dbus-run-session) and the
  # accessibility bus and registry (at-spi2-core) beside Xvfb.
  libxcb1-dev libxcb-xtest0-dev libxcb-res0-dev libxkbcommon-dev libxkbcommon-x11-dev xkb-data
  libatspi2.0-dev at-spi2-core dbus-daemon
  # The road with applications from Debian: a GTK editor, a Qt editor, a window manager
  # that keeps _NET_ACTIVE_WINDOW, and xprop to see it start.
  mousepad featherpad openbox x11-utils
  # A settings manager (XSettings) whose animation switch the reduced-motion tests turn.
  xsettingsd
  # The applications where users write most (the browser and the office suite Debian
  # ships, LibreOffice on its GTK 3 toolkit for the accessibility bus), and two off the bus
  # whose selection is read from X11's PRIMARY selection (Chromium without its flag).
  firefox-esr libreoffice-writer libreoffice-gtk3 xterm chromium
  # A field that shows a selection but takes no text: a VTE terminal. KDE's editor on
  # X11, whose Qt 5 widgets say "focused" beside its text view.
  xfce4-terminal kate
  # The password managers whose window classes are excluded by default: a test reads
  # their identity from their windows.
  seahorse kwalletmanager
  # The Wayland road: weston (on a private Xvfb) as the compositor, Qt's wayland
  # platform, and zenity's password dialog and selectable label as GTK applications.
  weston qt6-wayland zenity
  # The road under GNOME's own compositor (mutter, headless) with a GTK 3 and a GTK 4 editor
  # (and Firefox, above), and under KDE's (kwin, virtual) with its Qt 5 editor on Qt 5's
  # wayland platform.
  mutter gedit gnome-text-editor kwin-wayland kwrite qtwayland5
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
