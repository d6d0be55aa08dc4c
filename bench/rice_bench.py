#!/usr/bin/env python3
"""Read time of a tile-compressed (fpack'ed) frame, three readers in one run:

  rice_bench.py [--repeat R] [--frame-bench PATH] FILE

prints one JSON line per reader: frame_bench on one thread and on all threads
(its "read_ms"), astropy reading the image into float32 (bench/astropy_read.py),
and funpack's whole process (start, decompress, write to /dev/null). Each is the
best of R runs.
"""
import argparse
import json
import pathlib
import subprocess
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent


def frame_bench(binary, path, repeat, threads):
    args = [binary, "--read-only", "--repeat", str(repeat)] + (["--threads", str(threads)] if threads else []) + [path]
    line = json.loads(subprocess.run(args, check=True, capture_output=True, text=True).stdout.splitlines()[0])
    if line["error"]:
        sys.exit(f"frame_bench failed: {line['error']}")
    return line["read_ms"]


def astropy(path, repeat):
    out = subprocess.run([sys.executable, str(HERE / "astropy_read.py"), "--repeat", str(repeat), path],
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out.splitlines()[0])["read_ms"]


def funpack(path, repeat):
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        subprocess.run(["funpack", "-S", path], check=True, stdout=subprocess.DEVNULL)
        best = min(best, time.perf_counter() - start)
    return round(best * 1000, 3)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--frame-bench", default=str(HERE.parent / "build" / "bin" / "frame_bench"))
    ap.add_argument("file")
    a = ap.parse_args()
    rows = [
        ("frame_bench --threads 1", frame_bench(a.frame_bench, a.file, a.repeat, 1)),
        ("frame_bench (all threads)", frame_bench(a.frame_bench, a.file, a.repeat, 0)),
        ("astropy", astropy(a.file, a.repeat)),
        ("funpack (whole process)", funpack(a.file, a.repeat)),
    ]
    for reader, ms in rows:
        print(json.dumps({"path": a.file, "reader": reader, "read_ms": ms}))


if __name__ == "__main__":
    main()
