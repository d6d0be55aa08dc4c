#!/usr/bin/env bash
# Makes Assets/app.ico, the program's icon, from plain shapes drawn with
# ImageMagick: a violet rounded square, a white ring with a small moon on it
# and a white disc in the middle. One 256 x 256 picture (stored as PNG) and
# 48, 32 and 16 pixel ones for title bars and task bars.
#   tools/make_icon.sh [out.ico]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-Assets/app.ico}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert -size 256x256 xc:none \
  -fill '#7C5CBF' -draw 'roundrectangle 8,8 247,247 48,48' \
  -fill none -stroke white -strokewidth 15 -draw 'circle 128,128 128,56.5' \
  -stroke none -fill white -draw 'circle 128,128 128,103.5' -draw 'circle 188,72 188,62' \
  "$work/icon.png"
convert "$work/icon.png" -define icon:auto-resize=256,48,32,16 "$out"
