#!/usr/bin/env python3
"""The start-up search for folders that gained frames, beside find, in one run:

  new_folders_bench.py [--repeat R] [--bench PATH] [--keep DIR]

builds a tree of 500 folders holding 20,000 frame files (40 each, in 25
sessions of 20 nights), stamps half the folders after SINCE and the rest
before it, then runs `BENCH --new-folders SINCE ROOT` and
`find ROOT -type d -newer REF` (REF stamped at SINCE) R times each on a warm
cache and prints one JSON line per tool with the best time. BENCH is
build/bin/scan_bench unless --bench names another. The bench's own "ms"
times the search alone; "wall_ms" is the whole process, as find's is.
"""
import argparse
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
SINCE = "2025-03-04T08:00:00Z"
SINCE_EPOCH = 1741075200  # the same moment
BEFORE, AFTER = SINCE_EPOCH - 3 * 86400, SINCE_EPOCH + 3 * 86400


def build_tree(root):
    folders = []
    for session in range(25):
        for night in range(20):
            folder = root / f"Target{session:02d}" / f"2025-{night + 1:02d}"
            folder.mkdir(parents=True)
            for i in range(40):
                (folder / f"Light_{i:04d}.fits").touch()
            folders.append(folder)
    # Times last: adding a file changes its folder's time.
    for index, folder in enumerate(folders):
        t = AFTER if index % 2 == 0 else BEFORE
        os.utime(folder, (t, t))
    for parent in {f.parent for f in folders} | {root}:
        os.utime(parent, (BEFORE, BEFORE))
    ref = root.parent / "ref"
    ref.touch()
    os.utime(ref, (SINCE_EPOCH, SINCE_EPOCH))
    return ref


def best(args, repeat, parse):
    times, out = [], None
    for _ in range(repeat + 1):  # the first run warms the cache
        start = time.perf_counter()
        result = subprocess.run(args, check=True, capture_output=True, text=True)
        times.append((time.perf_counter() - start) * 1000)
        out = parse(result.stdout)
    return min(times[1:]), out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--bench")
    parser.add_argument("--keep")
    a = parser.parse_args()
    bench = a.bench or str(HERE.parent / "build" / "bin" / "scan_bench")
    with tempfile.TemporaryDirectory() as tmp:
        base = pathlib.Path(a.keep or tmp)
        root = base / "archive"
        ref = build_tree(root)
        wall, _ = best([bench, "--new-folders", SINCE, str(root)], a.repeat,
                           lambda out: [json.loads(l) for l in out.splitlines()])
        own = []
        for _ in range(a.repeat):
            own.append(json.loads(subprocess.run([bench, "--new-folders", SINCE, str(root)], check=True,
                                                 capture_output=True, text=True).stdout.splitlines()[0]))
        bench_ms = min(o["ms"] for o in own)
        find_ms, found = best(["find", str(root), "-type", "d", "-newer", str(ref)], a.repeat,
                              lambda out: len(out.splitlines()))
        print(json.dumps({"tool": "new_folders", "folders": own[0]["folders"], "ms": round(bench_ms, 3),
                          "wall_ms": round(wall, 3)}))
        print(json.dumps({"tool": "find", "folders": found, "wall_ms": round(find_ms, 3)}))
        print(json.dumps({"ratio_wall": round(wall / find_ms, 2), "ratio_search_to_find": round(bench_ms / find_ms, 2)}))


if __name__ == "__main__":
    main()
