#!/usr/bin/env python3
"""Writes a small night's worth of FITS light frames with astropy for the
screenshots of the main window: two targets, three filters, mixed exposure
times and nights, stars on a noisy sky.

  make_frames.py OUTDIR [--count N] [--uploadable]

With --uploadable the frames carry what an upload needs beyond that: the sky
position (RA, DEC) and the coordinates of a site of the target's own
(SITELAT, SITELONG, SITEELEV), which the Upload screenshots match to the
fake service's location for one target and not for the other.

Run with the system interpreter (/usr/bin/python3), which has numpy and astropy.
"""
import argparse
import datetime
import os

import numpy as np
from astropy.io import fits

TARGETS = [("M 31", "Andromeda"), ("NGC 7000", "NorthAmerica")]
POSITIONS = [(10.6847, 41.2690), (314.75, 44.33)]
SITES = [(47.2613, 11.3936, 612.0), (38.1650, -2.3260, 1650.0)]
FILTERS = ["L", "Ha", "OIII"]
EXPOSURES = [60.0, 120.0, 180.0, 300.0]


def star_field(rng, width, height, stars, fwhm):
    image = rng.normal(1000.0, 12.0, (height, width))
    sigma = fwhm / 2.3548
    yy, xx = np.mgrid[0:height, 0:width]
    for _ in range(stars):
        x0, y0 = rng.uniform(10, width - 10), rng.uniform(10, height - 10)
        flux = rng.uniform(3000, 40000)
        r = int(4 * fwhm)
        xs = slice(max(0, int(x0) - r), min(width, int(x0) + r + 1))
        ys = slice(max(0, int(y0) - r), min(height, int(y0) + r + 1))
        d2 = (xx[ys, xs] - x0) ** 2 + (yy[ys, xs] - y0) ** 2
        image[ys, xs] += flux / (2 * np.pi * sigma ** 2) * np.exp(-d2 / (2 * sigma ** 2))
    return np.clip(image, 0, 65535)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("outdir")
    parser.add_argument("--count", type=int, default=36)
    parser.add_argument("--uploadable", action="store_true")
    args = parser.parse_args()
    rng = np.random.default_rng(7)
    start = datetime.datetime(2024, 9, 14, 21, 0, 0)
    for i in range(args.count):
        target, folder = TARGETS[i % len(TARGETS)]
        filt = FILTERS[(i // 2) % len(FILTERS)]
        exposure = EXPOSURES[(i * 7) % len(EXPOSURES)]
        night = (i // 12)
        taken = start + datetime.timedelta(days=night, minutes=6 * (i % 12))
        data = star_field(rng, 320, 240, 40, rng.uniform(2.2, 3.6))
        header = fits.Header()
        header["IMAGETYP"] = "LIGHT"
        header["OBJECT"] = target
        header["FILTER"] = filt
        header["EXPTIME"] = exposure
        header["DATE-OBS"] = taken.strftime("%Y-%m-%dT%H:%M:%S")
        header["INSTRUME"] = "ZWO ASI2600MM Pro"
        header["TELESCOP"] = "RedCat 51"
        header["XPIXSZ"] = 3.76
        header["FOCALLEN"] = 250.0
        header["CCD-TEMP"] = -10.0
        header["OBJCTALT"] = float(rng.uniform(25, 80))
        if args.uploadable:
            header["RA"], header["DEC"] = POSITIONS[i % len(POSITIONS)]
            lat, lon, elev = SITES[i % len(SITES)]
            header["SITELAT"] = lat
            header["SITELONG"] = lon
            header["SITEELEV"] = elev
        hdu = fits.PrimaryHDU((data - 32768).astype(np.int16), header)
        hdu.header["BZERO"] = 32768
        hdu.header["BSCALE"] = 1
        out = os.path.join(args.outdir, folder, filt)
        os.makedirs(out, exist_ok=True)
        hdu.writeto(os.path.join(out, f"{folder}_{filt}_{exposure:.0f}s_{i:04d}.fits"), overwrite=True)


if __name__ == "__main__":
    main()
