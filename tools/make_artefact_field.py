#!/usr/bin/env python3
"""Writes a synthetic star field (see make_star_field.py, whose options it takes)
with optical artefacts of a known size, so tests know the answer:

  --ghost DX,DY,FRACTION[,FWHM]  a copy of every star at the offset (DX, DY)
                                 pixels with FRACTION of its flux and, when given,
                                 its own (larger, defocused) FWHM
  --streak ANGLE,LENGTH,FRACTION a straight ray from every star in the direction
                                 ANGLE degrees (from +x towards +y, the row
                                 direction), LENGTH pixels long, FRACTION of the
                                 star's peak bright along its ridge, as wide as a
                                 star
  --halo AMPLITUDE,SIGMA         a Gaussian glow of AMPLITUDE counts and SIGMA
                                 pixels around every saturated star
  --coma ANGLE,LENGTH,FRACTION   a one-sided tail on every star, as coma gives
                                 off the optical axis: FRACTION of the star's
                                 flux spread over copies at 1, 2, ... LENGTH
                                 pixels in the direction ANGLE degrees (from
                                 +x towards +y), widening from the star's FWHM
                                 to twice it at the far end; the bright core
                                 stays where it was, the light centre moves
                                 towards the tail

Smear needs no option of its own: --ellipticity and --angle stretch every star.
The artefacts go into the noise-free image, so they get the same shot noise as
the stars. The truth file (<out>.truth.json) lists them under "artefacts".

Run with the system interpreter (/usr/bin/python3), which has numpy and astropy.
"""
import argparse
import math

import numpy as np

import make_star_field as field


def numbers(text, least, most):
    values = [float(v) for v in text.split(",")]
    if not least <= len(values) <= most:
        raise argparse.ArgumentTypeError(f"expected {least} to {most} numbers separated by commas")
    return values


def add_ghosts(image, truth, args):
    dx, dy, fraction = args.ghost[:3]
    fwhm = args.ghost[3] if len(args.ghost) > 3 else args.fwhm
    for star in truth:
        field.render(image, star["x"] + dx, star["y"] + dy, star["flux"] * fraction, fwhm, args.profile,
                     args.beta, 0.0, 0.0)
    return {"dx": dx, "dy": dy, "fraction": fraction, "fwhm": fwhm}


def add_streaks(image, truth, args):
    angle, length, fraction = args.streak
    c, s = math.cos(math.radians(angle)), math.sin(math.radians(angle))
    sigma = args.fwhm / 2.3548200450309493
    h, w = image.shape
    reach = length + 4 * args.fwhm
    for star in truth:
        x0, y0 = star["x"], star["y"]
        xs = np.arange(max(0, int(x0 - reach)), min(w, int(x0 + reach) + 1))
        ys = np.arange(max(0, int(y0 - reach)), min(h, int(y0 + reach) + 1))
        if xs.size == 0 or ys.size == 0:
            continue
        dx = xs[None, :] - x0
        dy = ys[:, None] - y0
        along = dx * c + dy * s
        across = -dx * s + dy * c
        # A ridge of Gaussian cross-section from the star out to LENGTH, with
        # Gaussian ends so that it has no sharp edge.
        beyond = np.where(along < 0, -along, np.where(along > length, along - length, 0.0))
        ray = np.exp(-(across * across + beyond * beyond) / (2 * sigma * sigma))
        image[np.ix_(ys, xs)] += fraction * star["peak"] * ray
    return {"angle": angle, "length": length, "fraction": fraction}


def add_comas(image, truth, args):
    angle, length, fraction = args.coma
    c, s = math.cos(math.radians(angle)), math.sin(math.radians(angle))
    steps = max(1, int(round(length)))
    for star in truth:
        for i in range(1, steps + 1):
            t = length * i / steps
            field.render(image, star["x"] + t * c, star["y"] + t * s, star["flux"] * fraction / steps,
                         args.fwhm * (1 + t / length), args.profile, args.beta, args.ellipticity, args.angle)
    return {"angle": angle, "length": length, "fraction": fraction}


def add_halos(image, truth, args):
    amplitude, sigma = args.halo
    h, w = image.shape
    ys = np.arange(h)[:, None]
    xs = np.arange(w)[None, :]
    for star in truth:
        if star["saturated"]:
            r2 = (xs - star["x"]) ** 2 + (ys - star["y"]) ** 2
            image += amplitude * np.exp(-r2 / (2 * sigma * sigma))
    return {"amplitude": amplitude, "sigma": sigma}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    field.add_arguments(ap)
    ap.add_argument("--ghost", type=lambda t: numbers(t, 3, 4))
    ap.add_argument("--streak", type=lambda t: numbers(t, 3, 3))
    ap.add_argument("--halo", type=lambda t: numbers(t, 2, 2))
    ap.add_argument("--coma", type=lambda t: numbers(t, 3, 3))
    args = ap.parse_args()

    def decorate(image, truth, args):
        # The copies and rays belong to the stars placed so far, not to each other.
        stars = list(truth)
        artefacts = {}
        if args.ghost:
            artefacts["ghost"] = add_ghosts(image, stars, args)
        if args.streak:
            artefacts["streak"] = add_streaks(image, stars, args)
        if args.halo:
            artefacts["halo"] = add_halos(image, stars, args)
        if args.coma:
            artefacts["coma"] = add_comas(image, stars, args)
        return {"artefacts": artefacts}

    field.make_field(args, decorate)


if __name__ == "__main__":
    main()
