#!/usr/bin/env python3
"""Peer timing for background estimation and star detection: SEP (Debian
python3-sep) on the same frame frame_bench --stages measures.

Per file, prints one JSON line with the best time of each step over the
repeats:
  background_ms   sep.Background with 256-pixel boxes
  subtract_ms     subtracting that background from the frame
  extract_ms      sep.extract at 5 sigma (global rms), no filter, min area 5
  total_ms        the three together
and the number of objects found.

Run with the system interpreter (/usr/bin/python3), which has numpy, astropy
and sep:
  sep_detect.py [--repeat R] FILE...
"""
import argparse
import json
import time

import numpy as np
import sep
from astropy.io import fits


def measure(data):
    t0 = time.perf_counter()
    bkg = sep.Background(data, bw=256, bh=256)
    t1 = time.perf_counter()
    sub = data - bkg
    t2 = time.perf_counter()
    objects = sep.extract(sub, 5.0, err=bkg.globalrms, minarea=5, filter_kernel=None)
    t3 = time.perf_counter()
    return (t1 - t0, t2 - t1, t3 - t2), len(objects)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("files", nargs="+")
    args = ap.parse_args()
    # Crowded or bright frames need more room than SEP's default pixel stack.
    sep.set_extract_pixstack(10_000_000)
    for path in args.files:
        with fits.open(path) as hdul:
            hdu = next(h for h in hdul if h.data is not None)
            # Native-order float32, as SEP wants it; the conversion is not timed.
            data = np.ascontiguousarray(hdu.data, dtype=np.float32)
        best = [float("inf")] * 3
        count = 0
        for _ in range(max(1, args.repeat)):
            times, count = measure(data)
            best = [min(b, t) for b, t in zip(best, times)]
        ms = [round(b * 1000, 3) for b in best]
        print(json.dumps({"path": path, "sep_version": sep.__version__, "background_ms": ms[0],
                          "subtract_ms": ms[1], "extract_ms": ms[2], "total_ms": round(sum(ms), 3),
                          "objects": count}))


if __name__ == "__main__":
    main()
