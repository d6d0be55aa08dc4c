#!/usr/bin/env python3
"""Writes a synthetic star field as a 16-bit FITS frame (BITPIX 16, BZERO 32768).

Stars of a known profile (Gaussian or Moffat) and known flux on a flat sky with
Gaussian read noise and Poisson-like shot noise, so tests and benchmarks know
the answer: star count, positions, FWHM, sky level and noise. The true star
list is written beside the frame as <out>.truth.json.

Run with the system interpreter (/usr/bin/python3), which has numpy and astropy.

  make_star_field.py OUT [--width W] [--height H] [--stars N] [--seed S]
                     [--fwhm F] [--beta B] [--profile gaussian|moffat]
                     [--ellipticity E] [--angle DEG] [--sky LEVEL] [--noise SIGMA]
                     [--min-flux F] [--max-flux F] [--saturate N] [--bayer PATTERN]
                     [--min-separation D]
"""
import argparse
import json
import math

import numpy as np
from astropy.io import fits


def render(image, x0, y0, flux, fwhm, profile, beta, ellipticity, angle_deg):
    """Adds one star to image, integrated over a stamp of +-4 FWHM."""
    h, w = image.shape
    r = int(math.ceil(4 * fwhm)) + 2
    xs = np.arange(max(0, int(x0) - r), min(w, int(x0) + r + 1))
    ys = np.arange(max(0, int(y0) - r), min(h, int(y0) + r + 1))
    if xs.size == 0 or ys.size == 0:
        return
    dx = xs[None, :] - x0
    dy = ys[:, None] - y0
    # Elongate along angle: the major axis is FWHM, the minor (1 - e) FWHM.
    a = math.radians(angle_deg)
    u = dx * math.cos(a) + dy * math.sin(a)
    v = -dx * math.sin(a) + dy * math.cos(a)
    v = v / max(1e-6, 1.0 - ellipticity)
    rr = u * u + v * v
    if profile == "gaussian":
        sigma = fwhm / 2.3548200450309493
        p = np.exp(-rr / (2 * sigma * sigma))
    else:
        alpha = fwhm / (2 * math.sqrt(2 ** (1 / beta) - 1))
        p = (1 + rr / (alpha * alpha)) ** (-beta)
    total = p.sum()
    if total > 0:
        image[np.ix_(ys, xs)] += flux * p / total


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--width", type=int, default=1024)
    ap.add_argument("--height", type=int, default=768)
    ap.add_argument("--stars", type=int, default=200)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--fwhm", type=float, default=3.0)
    ap.add_argument("--beta", type=float, default=3.0)
    ap.add_argument("--profile", choices=["gaussian", "moffat"], default="moffat")
    ap.add_argument("--ellipticity", type=float, default=0.0)
    ap.add_argument("--angle", type=float, default=0.0)
    ap.add_argument("--sky", type=float, default=1000.0)
    ap.add_argument("--noise", type=float, default=10.0)
    ap.add_argument("--min-flux", type=float, default=2000.0)
    ap.add_argument("--max-flux", type=float, default=200000.0)
    ap.add_argument("--saturate", type=int, default=0, help="number of extra saturated stars")
    ap.add_argument("--bayer", default="", help="write BAYERPAT with this pattern")
    ap.add_argument("--min-separation", type=float, default=0.0,
                    help="keep star centres at least this many pixels apart (no blends)")
    ap.add_argument("--object", default="Synthetic field")
    args = ap.parse_args()

    rng = np.random.default_rng(args.seed)
    image = np.zeros((args.height, args.width), dtype=np.float64)
    margin = 4 * args.fwhm
    truth = []
    # Fluxes follow a power law, as real fields do: many faint, few bright.
    u = rng.random(args.stars)
    lo, hi = math.log(args.min_flux), math.log(args.max_flux)
    fluxes = np.exp(lo + (hi - lo) * u ** 2.5)
    def place():
        # Without a separation this draws exactly as before, so existing
        # seeds keep their fields.
        for _ in range(1000):
            x = rng.uniform(margin, args.width - 1 - margin)
            y = rng.uniform(margin, args.height - 1 - margin)
            if args.min_separation <= 0 or all((x - t["x"]) ** 2 + (y - t["y"]) ** 2 >= args.min_separation ** 2 for t in truth):
                return x, y
        raise SystemExit("no room for another star at that separation")

    for flux in fluxes:
        x, y = place()
        render(image, x, y, flux, args.fwhm, args.profile, args.beta, args.ellipticity, args.angle)
        truth.append({"x": x, "y": y, "flux": float(flux), "saturated": False})
    for _ in range(args.saturate):
        x, y = place()
        render(image, x, y, 5e7, args.fwhm, args.profile, args.beta, args.ellipticity, args.angle)
        truth.append({"x": x, "y": y, "flux": 5e7, "saturated": True})

    # Shot noise of the stars (gain 1) and read noise on the sky.
    image = image + rng.normal(0.0, 1.0, image.shape) * np.sqrt(np.maximum(image, 0.0))
    image += args.sky + rng.normal(0.0, args.noise, image.shape)
    data = np.clip(np.rint(image), 0, 65535).astype(np.uint16)

    hdu = fits.PrimaryHDU(data)  # astropy writes uint16 as BITPIX 16 with BZERO 32768
    hdr = hdu.header
    hdr["IMAGETYP"] = "LIGHT"
    hdr["OBJECT"] = args.object
    hdr["EXPTIME"] = 300.0
    hdr["FOCALLEN"] = 800.0
    hdr["XPIXSZ"] = 3.76
    hdr["DATE-OBS"] = "2024-03-01T22:15:00.000"
    hdr["INSTRUME"] = "Synthetic camera"
    hdr["FILTER"] = "L"
    if args.bayer:
        hdr["BAYERPAT"] = args.bayer
    hdu.writeto(args.out, overwrite=True)
    with open(args.out + ".truth.json", "w") as f:
        json.dump({"width": args.width, "height": args.height, "sky": args.sky, "noise": args.noise,
                   "fwhm": args.fwhm, "profile": args.profile, "beta": args.beta,
                   "ellipticity": args.ellipticity, "angle": args.angle, "stars": truth}, f)


if __name__ == "__main__":
    main()
