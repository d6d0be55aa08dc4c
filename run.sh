#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
#
# The application window does not exist yet: until it does, this analyses a
# small synthetic star field with the frame benchmark and prints its result.
set -euo pipefail
cd "$(dirname "$0")"

tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$(nproc)"

sample=build/sample/field.fits
mkdir -p build/sample
[ -f "$sample" ] || /usr/bin/python3 tools/make_star_field.py "$sample" --width 1024 --height 768 --stars 200
echo "The application window is not built yet; analysing a sample frame instead ($sample):"
build/bin/frame_bench "$sample"
