#!/usr/bin/env python3
"""Peer for frame_bench's read time: astropy reading a FITS image into float32.

  astropy_read.py [--repeat R] FILE...   prints {"path", "read_ms"} per file (best of R)
"""
import argparse
import json
import time
import warnings

import numpy as np
from astropy.io import fits

warnings.simplefilter("ignore")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--repeat", type=int, default=1)
    ap.add_argument("files", nargs="+")
    args = ap.parse_args()
    for path in args.files:
        best = float("inf")
        for _ in range(args.repeat):
            start = time.perf_counter()
            with fits.open(path, memmap=False) as hdul:
                hdu = next(h for h in hdul if h.data is not None)
                data = np.asarray(hdu.data, dtype=np.float32)
            best = min(best, time.perf_counter() - start)
            del data
        print(json.dumps({"path": path, "read_ms": round(best * 1000, 3)}))


if __name__ == "__main__":
    main()
