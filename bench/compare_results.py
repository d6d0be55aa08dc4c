#!/usr/bin/env python3
"""Compares the frame results of two or more builds of frame_bench, every
figure, star and background tile, on the same frames: the exactness check of
an engine change (bench/README.md, "Exactness reference").

    /usr/bin/python3 bench/compare_results.py NAME=FRAME_BENCH NAME=FRAME_BENCH [...]
        [--save DIR] [--no-threads] FILE_OR_DIR...

The first build is the reference. Each build reads and analyses every file
once with `--check-threads` (also on one thread and on all threads, which must
agree to the bit); a folder stands for its .fits, .fit, .fz and .xisf files.
Prints, for every other build, the frames whose result or error differs from
the reference's and the fields that differ (with the first difference's
values; for Stars how many stars differ), then one summary line per build.
Exits 1 when anything differs or a build's threads disagree, else 0.
`--save DIR` keeps each build's JSON lines as DIR/NAME.jsonl.
"""
import argparse
import json
import pathlib
import subprocess
import sys

FRAME_SUFFIXES = (".fits", ".fit", ".fts", ".fz", ".xisf")


def frames(paths):
    out = []
    for p in map(pathlib.Path, paths):
        if p.is_dir():
            out += sorted(str(f) for f in p.rglob("*") if f.is_file() and f.name.lower().endswith(FRAME_SUFFIXES))
        else:
            out.append(str(p))
    return out


def run(binary, files, threads):
    args = [binary] + (["--check-threads"] if threads else []) + files
    done = subprocess.run(args, stdout=subprocess.PIPE, text=True, check=False)
    lines = {}
    for line in done.stdout.splitlines():
        record = json.loads(line)
        lines[record["path"]] = line
    missing = [f for f in files if f not in lines]
    if missing:
        sys.exit(f"{binary} gave no line for {len(missing)} files (exit {done.returncode}), first {missing[0]}")
    return lines


def short(value):
    text = json.dumps(value)
    return text if len(text) <= 80 else text[:77] + "..."


def differences(ref, other):
    """Field name -> description, for the fields of the frame results that differ."""
    out = {}
    if ref.get("error") != other.get("error"):
        out["error"] = f"{short(ref.get('error'))} -> {short(other.get('error'))}"
    a, b = ref.get("result") or {}, other.get("result") or {}
    for key in list(a) + [k for k in b if k not in a]:
        va, vb = a.get(key), b.get(key)
        if va == vb and json.dumps(va) == json.dumps(vb):
            continue
        if key == "Stars" and isinstance(va, list) and isinstance(vb, list):
            differing = sum(1 for x, y in zip(va, vb) if json.dumps(x) != json.dumps(y)) + abs(len(va) - len(vb))
            out[key] = f"{differing} of {len(va)} stars"
        elif isinstance(va, list) and isinstance(vb, list) and len(va) == len(vb):
            worst = max((abs(x - y) for x, y in zip(va, vb) if isinstance(x, (int, float)) and
                         isinstance(y, (int, float))), default=None)
            out[key] = f"{short(va)} -> {short(vb)}" + (f" (largest entry difference {worst:.4g})" if worst else "")
        else:
            out[key] = f"{short(va)} -> {short(vb)}"
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("items", nargs="+", help="NAME=FRAME_BENCH builds, then files or folders")
    ap.add_argument("--save", type=pathlib.Path)
    ap.add_argument("--no-threads", action="store_true", help="skip the one-thread / all-threads check")
    args = ap.parse_intermixed_args()
    builds = [tuple(i.split("=", 1)) for i in args.items if "=" in i]
    files = frames([i for i in args.items if "=" not in i])
    if len(builds) < 2 or not files:
        ap.error("need two builds (NAME=PATH) and at least one frame")

    results = {}
    for name, binary in builds:
        results[name] = run(binary, files, not args.no_threads)
        if args.save:
            args.save.mkdir(parents=True, exist_ok=True)
            (args.save / f"{name}.jsonl").write_text("".join(results[name][f] + "\n" for f in files))

    failed = False
    reference = builds[0][0]
    for name, lines in results.items():
        torn = [f for f in files if json.loads(lines[f]).get("threads_identical") is False]
        for f in torn:
            print(f"{name}: one thread and all threads differ on {f}")
        failed = failed or bool(torn)
    for name, _ in builds[1:]:
        same = 0
        for f in files:
            ref, other = json.loads(results[reference][f]), json.loads(results[name][f])
            diff = differences(ref, other)
            if not diff:
                same += 1
                continue
            print(f"{name} vs {reference}: {f}")
            for key, text in diff.items():
                print(f"    {key}: {text}")
        failed = failed or same != len(files)
        print(f"{name} vs {reference}: {same} of {len(files)} frames identical, {len(files) - same} differ")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
