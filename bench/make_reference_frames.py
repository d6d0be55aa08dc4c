#!/usr/bin/env python3
"""Writes the exactness reference set: synthetic frames that take each engine
measure to its limits, for comparing frame_bench's results of two builds
(bench/compare_results.py; bench/README.md, "Exactness reference").

    /usr/bin/python3 bench/make_reference_frames.py OUTDIR [--jobs N] [--only NAME...]

Every frame comes from tools/make_star_field.py or tools/make_artefact_field.py
with a fixed seed (the same command writes the same bytes), except the RGB cube
and the float frame, which this script builds from such a field with astropy,
and the RGB cube's other kinds: RICE_1 by fpack, 64-bit floats by astropy, and
XISF (UInt16, UInt16 with zstd and byte shuffling, Float32) by the XISF writer
of tools/fixtures/gen_xisf.py.
Each frame is written only when it is missing, so a rerun completes a set.
Run with the system interpreter (/usr/bin/python3), which has numpy and astropy.
"""
import argparse
import concurrent.futures
import pathlib
import subprocess
import sys

import numpy as np
from astropy.io import fits

TOOLS = pathlib.Path(__file__).resolve().parent.parent / "tools"
STAR_FIELD = TOOLS / "make_star_field.py"
ARTEFACT_FIELD = TOOLS / "make_artefact_field.py"
sys.path.insert(0, str(TOOLS / "fixtures"))
import gen_xisf  # noqa: E402  (the XISF writer)

# Bright, well separated stars: the 60 of the artefact stack and the stacks'
# measures see clean profiles.
BRIGHT = ["--min-flux", "200000", "--max-flux", "2000000"]


def wide(fwhm, width, height, stars, separation, seed, *extra):
    return ["--width", str(width), "--height", str(height), "--stars", str(stars), "--seed", str(seed),
            "--fwhm", str(fwhm), "--min-separation", str(separation), *BRIGHT, *extra]


def coma(fwhm, angle, length, fraction, seed, *extra):
    # The tail pulls the detected centre away from the core, so the stacks are
    # cut out around the light centre and their peak sits pixels off the centre.
    size = ["1400", "1000"] if fwhm < 16 else ["1800", "1400"]
    return ["--width", size[0], "--height", size[1], "--stars", "40", "--seed", str(seed), "--fwhm", str(fwhm),
            "--min-separation", str(int(6 * fwhm + 40)), *BRIGHT, "--coma", f"{angle},{length},{fraction}", *extra]


def strong_coma(fwhm, length, fraction, seed):
    # Tails of three and four times the core's flux: the light centre lies
    # far enough from the core to put the stack's peak 4 to 6 pixels off.
    return ["--width", "1400", "--height", "1000", "--stars", "40", "--seed", str(seed), "--fwhm", str(fwhm),
            "--min-separation", str(int(6 * fwhm + 40 + length)), *BRIGHT, "--coma", f"60,{length},{fraction}"]


# name: (tool, options). Why each frame is here is said in bench/README.md.
FRAMES = {
    # FWHM from undersampled to the measures' outer reaches.
    "fwhm-1.6.fits": (STAR_FIELD, ["--width", "2000", "--height", "1500", "--stars", "1500", "--seed", "101",
                                   "--fwhm", "1.6", "--profile", "gaussian"]),
    "fwhm-2.4.fits": (STAR_FIELD, ["--width", "2000", "--height", "1500", "--stars", "1200", "--seed", "102",
                                   "--fwhm", "2.4"]),
    "fwhm-2.6.fits": (STAR_FIELD, ["--width", "2000", "--height", "1500", "--stars", "1200", "--seed", "103",
                                   "--fwhm", "2.6"]),
    "fwhm-6.fits": (STAR_FIELD, wide(6, 2000, 1500, 300, 30, 104)),
    "fwhm-9.fits": (STAR_FIELD, wide(9, 2000, 1500, 150, 60, 105)),
    # Measured at about 13.6 and 14.2: the signature's last FWHMs (3 F <= 43).
    "fwhm-12.fits": (STAR_FIELD, wide(12, 1800, 1400, 60, 100, 106)),
    "fwhm-12.6.fits": (STAR_FIELD, wide(12.6, 1800, 1400, 60, 100, 107)),
    "fwhm-18.fits": (STAR_FIELD, wide(18, 2000, 1600, 50, 120, 108)),
    "fwhm-24.fits": (STAR_FIELD, wide(24, 2400, 1800, 45, 150, 109)),
    "fwhm-36.fits": (STAR_FIELD, wide(36, 3000, 2400, 40, 200, 110)),
    # Coma: a bright core and a one-sided tail, towards every quarter, with
    # FWHMs whose measured star FWHM falls at the signature's limit (about
    # 13.5 to 14.3) and at the tail's full reach (16 and more).
    "coma-6-30.fits": (ARTEFACT_FIELD, coma(6, 30, 9, 2, 201)),
    "coma-7-120.fits": (ARTEFACT_FIELD, coma(7, 120, 10, 2, 202)),
    "coma-8-210.fits": (ARTEFACT_FIELD, coma(8, 210, 12, 2, 203)),
    "coma-8-45.fits": (ARTEFACT_FIELD, coma(8, 45, 12, 2, 211)),
    "coma-8.4-300.fits": (ARTEFACT_FIELD, coma(8.4, 300, 12, 2, 212)),
    "coma-9-300.fits": (ARTEFACT_FIELD, coma(9, 300, 13, 2, 204)),
    "coma-10-45.fits": (ARTEFACT_FIELD, coma(10, 45, 15, 2, 205)),
    "coma-12-135.fits": (ARTEFACT_FIELD, coma(12, 135, 18, 2, 206)),
    "coma-14-30.fits": (ARTEFACT_FIELD, coma(14, 30, 21, 2, 207)),
    "coma-14-250.fits": (ARTEFACT_FIELD, coma(14, 250, 21, 3, 208)),
    "coma-21-30.fits": (ARTEFACT_FIELD, coma(21, 30, 30, 2, 209)),
    "coma-21-160.fits": (ARTEFACT_FIELD, coma(21, 160, 30, 2, 210)),
    "coma-strong-6.fits": (ARTEFACT_FIELD, strong_coma(6, 16, 4, 307)),
    "coma-strong-5.fits": (ARTEFACT_FIELD, strong_coma(5, 24, 4, 302)),
    "coma-strong-7.fits": (ARTEFACT_FIELD, strong_coma(7, 20, 3, 305)),
    # Asymmetric without a tail: strong elongation, and ghosts whose
    # confirmation builds the fainter stack.
    "elongated-8.fits": (STAR_FIELD, wide(8, 2000, 1500, 150, 60, 301, "--ellipticity", "0.5", "--angle", "45")),
    "elongated-14.fits": (STAR_FIELD, wide(14, 2000, 1500, 60, 100, 302, "--ellipticity", "0.6", "--angle",
                                           "135")),
    "ghost.fits": (ARTEFACT_FIELD, ["--width", "2400", "--height", "1800", "--stars", "500", "--seed", "303",
                                    "--min-flux", "20000", "--min-separation", "40", "--ghost", "30,-12,0.02,8"]),
    "ghost-far.fits": (ARTEFACT_FIELD, ["--width", "2400", "--height", "1800", "--stars", "500", "--seed", "304",
                                        "--min-flux", "20000", "--min-separation", "50",
                                        "--ghost=-38,22,0.03,6"]),
    "streak.fits": (ARTEFACT_FIELD, ["--width", "2400", "--height", "1800", "--stars", "300", "--seed", "305",
                                     "--min-flux", "20000", "--min-separation", "40", "--streak", "60,100,0.003"]),
    "streak-long.fits": (ARTEFACT_FIELD, ["--width", "2400", "--height", "1800", "--stars", "200", "--seed", "306",
                                          "--fwhm", "5", "--min-flux", "20000", "--min-separation", "60",
                                          "--streak", "200,127,0.01"]),
    # Saturated cores, with and without a glow, small and large stars.
    "saturated.fits": (STAR_FIELD, ["--width", "3000", "--height", "2000", "--stars", "1500", "--seed", "401",
                                    "--saturate", "30"]),
    "saturated-halo.fits": (ARTEFACT_FIELD, ["--width", "3000", "--height", "2000", "--stars", "800", "--seed",
                                             "402", "--saturate", "5", "--halo", "300,60"]),
    "saturated-12.fits": (STAR_FIELD, wide(12, 2400, 1800, 80, 90, 403, "--saturate", "10")),
    # Crowded: blends, small and large stars.
    "crowded-3.fits": (STAR_FIELD, ["--width", "3000", "--height", "2000", "--stars", "30000", "--seed", "501"]),
    "crowded-8.fits": (STAR_FIELD, ["--width", "3000", "--height", "2000", "--stars", "8000", "--seed", "502",
                                    "--fwhm", "8"]),
    # Bayer mosaics: grey, coloured, odd size.
    "bayer-rggb.fits": (STAR_FIELD, ["--width", "3000", "--height", "2000", "--stars", "1500", "--seed", "601",
                                     "--bayer", "RGGB", "--bayer-gains", "0.6,1,0.8"]),
    "bayer-gbrg-6.fits": (STAR_FIELD, ["--width", "3000", "--height", "2000", "--stars", "600", "--seed", "602",
                                       "--fwhm", "6", "--bayer", "GBRG"]),
    "bayer-odd.fits": (STAR_FIELD, ["--width", "2001", "--height", "1501", "--stars", "800", "--seed", "603",
                                    "--bayer", "BGGR", "--bayer-gains", "0.5,1,0.9"]),
    # Size limits: too small for any stack, just big enough for the artefact
    # stack (45 < x < width - 46) and for the streak stack (128 < x < width
    # - 129), strips, and a frame of 61 megapixels.
    "size-16.fits": (STAR_FIELD, ["--width", "16", "--height", "16", "--stars", "1", "--seed", "701",
                                  "--fwhm", "1.5"]),
    "size-120.fits": (STAR_FIELD, ["--width", "120", "--height", "120", "--stars", "40", "--seed", "702",
                                   "--fwhm", "2"]),
    "size-300.fits": (STAR_FIELD, ["--width", "300", "--height", "300", "--stars", "150", "--seed", "703"]),
    "strip-wide.fits": (STAR_FIELD, ["--width", "8000", "--height", "100", "--stars", "300", "--seed", "704",
                                     "--fwhm", "2.5"]),
    "strip-tall.fits": (STAR_FIELD, ["--width", "270", "--height", "6000", "--stars", "500", "--seed", "705"]),
    "size-61mp.fits": (STAR_FIELD, ["--width", "9576", "--height", "6388", "--stars", "9000", "--seed", "706"]),
    # The bench frame size.
    "bench-26mp.fits": (STAR_FIELD, ["--width", "6248", "--height", "4176", "--stars", "5100", "--seed", "7"]),
}


def rgb_cube(out, source):
    """A 3-plane RGB cube (NAXIS3 = 3) of a star field, its planes scaled apart."""
    data = fits.getdata(source).astype(np.float64)
    cube = np.stack([data * 0.7, data, data * 0.85 + 40.0])
    fits.PrimaryHDU(np.clip(np.rint(cube), 0, 65535).astype(np.uint16)).writeto(out, overwrite=True)


def rice_cube(out, source):
    """An RGB cube tile-compressed by fpack (RICE_1, a tile a row of a plane)."""
    pathlib.Path(out).unlink(missing_ok=True)  # fpack never overwrites
    subprocess.run(["fpack", "-O", str(out), str(source)], check=True, capture_output=True)


def double_cube(out, source):
    """An RGB cube's values as 64-bit floats (BITPIX -64)."""
    fits.PrimaryHDU(fits.getdata(source).astype(np.float64)).writeto(out, overwrite=True)


def xisf_cube(out, source, fmt="UInt16", codec=None):
    """An RGB cube as a planar XISF image: UInt16 as it is, Float32 as the
    values over 65535 (the default bounds 0..1), optionally compressed with
    byte shuffling by the sample size."""
    planes = fits.getdata(source)
    _, height, width = planes.shape
    values = planes.astype(np.float64) / 65535.0 if fmt.startswith("Float") else planes
    raw = gen_xisf.samples(values, fmt)
    if codec is None:
        image = gen_xisf.Xisf(f"{width}:{height}:3", fmt, raw)
    else:
        item = np.dtype(gen_xisf.FORMATS[fmt]).itemsize
        image = gen_xisf.Xisf(f"{width}:{height}:3", fmt, gen_xisf.compress_one(codec, gen_xisf.shuffle(raw, item)))
        image.image_attrs["compression"] = f"{codec}+sh:{len(raw)}:{item}"
    image.image_attrs["pixelStorage"] = "Planar"
    image.write(out)


def float_frame(out, source):
    """The same field as 32-bit floats between 0 and 1 (BITPIX -32)."""
    data = fits.getdata(source).astype(np.float32) / np.float32(65535)
    hdu = fits.PrimaryHDU(data)
    hdu.header["IMAGETYP"] = "LIGHT"
    hdu.writeto(out, overwrite=True)


# Built from another frame of the set: name: (function, source frame).
DERIVED = {
    "rgb-cube.fits": (rgb_cube, "fwhm-6.fits"),
    "rgb-cube-rice.fits": (rice_cube, "rgb-cube.fits"),
    "rgb-cube-double.fits": (double_cube, "rgb-cube.fits"),
    "rgb-cube.xisf": (xisf_cube, "rgb-cube.fits"),
    "rgb-cube-zstd-sh.xisf": (lambda out, source: xisf_cube(out, source, codec="zstd"), "rgb-cube.fits"),
    "rgb-cube-float32.xisf": (lambda out, source: xisf_cube(out, source, fmt="Float32"), "rgb-cube.fits"),
    "float32.fits": (float_frame, "saturated.fits"),
}


def make(outdir, name):
    out = outdir / name
    if out.exists():
        return name
    if name in DERIVED:
        build, source = DERIVED[name]
        make(outdir, source)
        build(out, outdir / source)
        return name
    tool, options = FRAMES[name]
    subprocess.run([sys.executable, str(tool), str(out), *options], check=True, cwd=TOOLS)
    pathlib.Path(str(out) + ".truth.json").unlink()
    return name


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("outdir", type=pathlib.Path)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--only", nargs="*", help="make only these frames")
    args = ap.parse_args()
    args.outdir.mkdir(parents=True, exist_ok=True)
    names = args.only or [*FRAMES, *DERIVED]
    # Sources of derived frames first, so that no two jobs write one file.
    plain = [n for n in names if n in FRAMES]
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for name in pool.map(lambda n: make(args.outdir, n), plain):
            print(name, flush=True)
    for name in names:
        if name in DERIVED:
            print(make(args.outdir, name), flush=True)


if __name__ == "__main__":
    main()
