#!/usr/bin/env bash
# Installs the Debian (bookworm) packages that building, running and testing
# Corvane Uploader need. Idempotent: asks apt only for what is missing.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config
  # libraries
  qt6-base-dev qt6-declarative-dev qcoro-qt6-dev libtbb-dev libsqlite3-dev
  zlib1g-dev liblz4-dev libzstd-dev qtkeychain-qt6-dev libsecret-1-0 nlohmann-json3-dev
  # tests: GoogleTest, fixture tools (astropy, cfitsio's fpack/funpack), SQLite shell
  libgtest-dev libgmock-dev libbenchmark-dev python3 python3-numpy python3-astropy
  libcfitsio-bin sqlite3 python3-lz4 python3-zstandard
  # fuzzing: libFuzzer comes with clang
  clang libclang-rt-14-dev
  # tests against a real Secret Service (tools/with-keyring.sh)
  gnome-keyring dbus-daemon dbus-bin libsecret-tools
  # sign-in tests: curl against the loopback callback, a headless browser
  curl chromium
)

"$(dirname "$0")/apt-install-missing.sh" "${packages[@]}"
