#!/usr/bin/env bash
# Installs the Debian (bookworm) packages that building, running and testing
# Corvane Uploader need. Idempotent: asks apt only for what is missing.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config qt6-declarative-dev-tools
  # libraries
  qt6-base-dev qt6-declarative-dev qcoro-qt6-dev libtbb-dev libsqlite3-dev
  zlib1g-dev liblz4-dev libzstd-dev qtkeychain-qt6-dev libsecret-1-0 nlohmann-json3-dev libssl-dev
  # tests: GoogleTest, fixture tools (astropy, cfitsio's fpack/funpack), SQLite shell
  libgtest-dev libgmock-dev libbenchmark-dev python3 python3-numpy python3-astropy
  libcfitsio-bin sqlite3 python3-lz4 python3-zstandard
  # fuzzing: libFuzzer comes with clang
  clang libclang-rt-14-dev
  # tests against a real Secret Service (tools/with-keyring.sh)
  gnome-keyring dbus-daemon dbus-bin libsecret-tools
  # the browser sign-in opens the system browser through xdg-open
  xdg-utils
  # the views: Qt Quick modules, the xcb platform plugin, the Inter font
  qml6-module-qtqml qml6-module-qtquick qml6-module-qtquick-templates qml6-module-qtquick-controls
  qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtqml-workerscript
  qml6-module-qtquick-shapes qt6-qpa-plugins fonts-inter
  # view tests: Qt Quick Test, a virtual X display with a window manager, window
  # tools and screenshots
  qml6-module-qttest xvfb xauth openbox wmctrl x11-utils imagemagick xdotool
  # sign-in tests: curl against the loopback callback, a headless browser
  curl chromium
  # the end-to-end test: the clipboard, the accessibility tree (AT-SPI) read from Python
  xclip at-spi2-core python3-pyatspi
)

"$(dirname "$0")/apt-install-missing.sh" "${packages[@]}"
