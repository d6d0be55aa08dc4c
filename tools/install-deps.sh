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
  libcfitsio-bin sqlite3
  # tests against a real Secret Service (tools/with-keyring.sh)
  gnome-keyring dbus-daemon dbus-bin libsecret-tools
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
