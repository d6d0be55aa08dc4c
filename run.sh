#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
# Arguments are passed on to it (--server <address>, --software-rendering).
set -euo pipefail
cd "$(dirname "$0")"

tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$(nproc)" --target corvane-uploader

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "There is no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  echo "The program is built: build/bin/corvane-uploader. Run it from a desktop session," >&2
  echo "or on a virtual display: tools/xvfb-session.sh build/bin/corvane-uploader" >&2
  exit 1
fi
exec build/bin/corvane-uploader "$@"
