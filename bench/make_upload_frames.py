#!/usr/bin/python3
"""Frames for upload_record_bench: COUNT FITS light frames of 160 x 160
16-bit pixels (54,720 bytes each, a little over the checksum's 51,200), an
ImageMetaData.json describing every one as N.I.N.A. would, and LARGE frames
of 200 MB (sparse beyond their first 64 KB). The header is astropy's; only
the pixels and the date differ from frame to frame.

    bench/make_upload_frames.py OUTDIR [COUNT] [LARGE]
"""
import json
import pathlib
import sys

import numpy as np
from astropy.io import fits


def main():
    out = pathlib.Path(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    large = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    frames = out / "frames"
    frames.mkdir(parents=True, exist_ok=True)
    header = fits.Header()
    for key, value in [("SIMPLE", True), ("BITPIX", 16), ("NAXIS", 2), ("NAXIS1", 160), ("NAXIS2", 160),
                       ("BZERO", 32768), ("BSCALE", 1), ("IMAGETYP", "Light Frame"),
                       ("DATE-OBS", "2024-03-01T21:00:00.000"), ("EXPTIME", 300.0), ("XBINNING", 1),
                       ("YBINNING", 1), ("GAIN", 100), ("OFFSET", 50), ("CCD-TEMP", -10.0),
                       ("SET-TEMP", -10.0), ("FILTER", "L"), ("OBJECT", "M 31"), ("OBJCTRA", "00 42 44.3"),
                       ("OBJCTDEC", "+41 16 09"), ("RA", "10.6846"), ("DEC", "41.2692"),
                       ("TELESCOP", "RedCat 51"), ("INSTRUME", "ZWO ASI2600MM Pro"), ("FOCALLEN", 250.0),
                       ("XPIXSZ", 3.76), ("YPIXSZ", 3.76), ("SITELAT", 51.5), ("SITELONG", -0.12),
                       ("AMBTEMP", 8.0), ("WINDSPD", 12.0), ("PIERSIDE", "East"), ("FOCPOS", 12000)]:
        header[key] = value
    template = header.tostring().encode("ascii")
    date_at = template.index(b"2024-03-01T21:00:00.000")
    rng = np.random.default_rng(7)
    images = []
    for i in range(count):
        path = frames / f"M31_Light_L_300s_{i:05d}.fits"
        if not path.exists():
            minute, second = divmod(i, 60)
            date = f"2024-03-01T{21 + minute // 60:02d}:{minute % 60:02d}:{second:02d}.000".encode()
            head = template[:date_at] + date + template[date_at + len(date):]
            pixels = rng.integers(0, 65535, size=160 * 160, dtype=np.uint16).astype(">u2").tobytes()
            path.write_bytes(head + pixels + b"\0" * (-len(pixels) % 2880))
        images.append({"FilePath": f"C:\\Astro\\{path.name}", "ExposureStart": "2024-03-01T21:00:00",
                       "HFR": 2.1, "HFRStDev": 0.3, "DetectedStars": 900, "FWHM": 3.2, "ADUMean": 800.5})
    (out / "session").mkdir(exist_ok=True)
    (out / "session" / "ImageMetaData.json").write_text(json.dumps(images))
    big = out / "large"
    big.mkdir(exist_ok=True)
    for i in range(large):
        path = big / f"large_{i}.fits"
        if path.exists():
            continue
        with open(path, "wb") as f:
            f.write(template.replace(b"NAXIS1  =                  160", b"NAXIS1  =                10240")
                    .replace(b"NAXIS2  =                  160", b"NAXIS2  =                10240"))
            f.write(rng.integers(0, 255, size=65536 - len(template), dtype=np.uint8).tobytes())
            f.truncate(10240 * 10240 * 2 + len(template))


if __name__ == "__main__":
    main()
