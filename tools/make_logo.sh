#!/usr/bin/env bash
# Makes Assets/logo.jpg, the welcome card's picture, from our own star field:
# tools/make_star_field.py renders the stars, numpy stretches them, and
# ImageMagick adds a faint violet and blue glow and writes the JPEG. Twice the
# card's width, so it stays sharp at 200 %.
#   tools/make_logo.sh [out.jpg]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-Assets/logo.jpg}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
w=1160 h=960

/usr/bin/python3 tools/make_star_field.py "$work/field.fits" --width $w --height $h --stars 1400 \
  --fwhm 2.4 --sky 400 --noise 3 --min-flux 300 --max-flux 300000 --seed 11 >/dev/null
/usr/bin/python3 - "$work" <<'PY'
import sys
import numpy as np
from astropy.io import fits
work = sys.argv[1]
d = fits.getdata(f"{work}/field.fits").astype(float)
sky = np.median(d)
x = np.clip(d - sky - 4, 0, None)
# An asinh stretch: faint stars show, bright ones do not swamp the picture.
y = np.arcsinh(x / 60.0) / np.arcsinh((d.max() - sky) / 60.0)
y = np.clip(y * 1.15, 0, 1)
img = (y * 65535).astype(">u2")
with open(f"{work}/stars.pgm", "wb") as f:
    f.write(f"P5 {d.shape[1]} {d.shape[0]} 65535\n".encode())
    f.write(img[::-1].tobytes())
PY
# The glow: soft plasma, tinted from violet (the accent) to blue, darker
# towards the bottom where the card fades into the panel colour.
convert -size ${w}x${h} -seed 7 plasma:fractal -colorspace Gray -blur 0x40 -auto-level \
  -level 45%,100% "$work/glow.png"
convert -size ${w}x${h} gradient:'#3A2A6A'-'#12305A' "$work/tint.png"
convert "$work/tint.png" "$work/glow.png" -compose Multiply -composite "$work/nebula.png"
convert "$work/nebula.png" "$work/stars.pgm" -compose Screen -composite \
  -modulate 100,110 -quality 88 -strip "$out"
echo "$out"
