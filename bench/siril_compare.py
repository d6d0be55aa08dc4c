#!/usr/bin/env python3
"""Siril's registration against scan_bench over the same frames, in the same run.

  siril_compare.py [--copies N] [--repeat R] [--scan-bench PATH] [--dir DIR] FILE

Makes a folder of N (default 48) copies of FILE (one field, so that Siril's
star matching succeeds on every frame) and times, alternating the two R times
(default 3; best of R):
- Siril (Debian's siril, bench/install-peers.sh): `siril-cli -s` with a
  script that links the folder's frames as a sequence and runs
  `register <seq> -2pass` (star detection and a PSF fit on every frame, then
  matching against the reference frame);
- scan_bench --no-cache over the folder (the program's Scan: read and
  analyse every frame on the planned workers).

Wall time and peak resident memory of each whole process (from wait4), and
frames per minute. Siril's files (the sequence's links, its .seq files and
whatever the registration writes) are removed after each of its runs, so
that scan_bench sees the N frames only. Prints one JSON line per run and one
summary line.

Siril 1.0.6 (Debian bookworm) knows no -2pass option: it ignores it and
writes the registered frames (r_seq_*.fit) as it registers, so its time
includes writing N frames; Siril 1.2 computes the transforms only with
-2pass.
"""
import argparse
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
SEQUENCE = "seq"
SCRIPT = f"requires 1.0.0\nlink {SEQUENCE} -out=.\nregister {SEQUENCE} -2pass\nclose\n"


def timed(argv, cwd=None):
    """Runs argv; returns (wall seconds, peak RSS in MB, stdout). Fails on a non-zero exit."""
    start = time.perf_counter()
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        proc = subprocess.Popen(argv, cwd=cwd, stdout=out, stderr=err)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        text = out.read().decode(errors="replace")
        if proc.returncode != 0:
            sys.stderr.write(err.read().decode(errors="replace")[-2000:])
            raise SystemExit(f"{argv[0]} failed with {proc.returncode}")
    return wall, usage.ru_maxrss / 1024, text


def clean_siril(folder, frames):
    keep = set(frames)
    for p in folder.iterdir():
        if p.name not in keep:
            if p.is_dir() and not p.is_symlink():
                shutil.rmtree(p)
            else:
                p.unlink()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("file")
    ap.add_argument("--copies", type=int, default=48)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--scan-bench", default=str(HERE.parent / "build" / "bin" / "scan_bench"))
    ap.add_argument("--dir", help="folder for the copies (default: a temporary one, removed afterwards)")
    args = ap.parse_args()
    if not shutil.which("siril-cli"):
        raise SystemExit("siril-cli not found: run bench/install-peers.sh")

    owned = args.dir is None
    folder = pathlib.Path(args.dir or tempfile.mkdtemp(prefix="siril_compare_"))
    folder.mkdir(parents=True, exist_ok=True)
    script = pathlib.Path(tempfile.mkdtemp(prefix="siril_script_")) / "register.ssf"
    script.write_text(SCRIPT)
    frames = [f"frame_{i:03d}.fits" for i in range(1, args.copies + 1)]
    try:
        for name in frames:
            if not (folder / name).exists():
                shutil.copyfile(args.file, folder / name)
        clean_siril(folder, frames)
        env_scan = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        best = {"siril": None, "scan_bench": None}
        for r in range(args.repeat):
            wall, rss, log = timed(["siril-cli", "-d", str(folder), "-s", str(script)])
            registered = "Total: 0 failed" in log
            clean_siril(folder, frames)
            line = {"peer": "siril", "run": r + 1, "wall_s": round(wall, 3), "peak_rss_mb": round(rss, 1),
                    "frames_per_min": round(args.copies / wall * 60, 1), "all_registered": registered}
            print(json.dumps(line), flush=True)
            if best["siril"] is None or wall < best["siril"]["wall_s"]:
                best["siril"] = line

            start = time.perf_counter()
            proc = subprocess.Popen([args.scan_bench, "--no-cache", str(folder)], stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL, env=env_scan)
            text = proc.stdout.read().decode(errors="replace")
            _, status, usage = os.wait4(proc.pid, 0)
            wall = time.perf_counter() - start
            if os.waitstatus_to_exitcode(status) != 0:
                raise SystemExit("scan_bench failed")
            summary = next(json.loads(l) for l in text.splitlines() if '"summary"' in l)
            line = {"peer": "scan_bench", "run": r + 1, "wall_s": round(wall, 3),
                    "scan_s": round(summary["scan_ms"] / 1000, 3), "peak_rss_mb": round(usage.ru_maxrss / 1024, 1),
                    "frames_per_min": round(args.copies / wall * 60, 1), "lights": summary["lights"],
                    "failed": summary["failed"]}
            print(json.dumps(line), flush=True)
            if best["scan_bench"] is None or wall < best["scan_bench"]["wall_s"]:
                best["scan_bench"] = line
        print(json.dumps({"summary": True, "frames": args.copies, "siril_wall_s": best["siril"]["wall_s"],
                          "siril_peak_rss_mb": best["siril"]["peak_rss_mb"],
                          "scan_bench_wall_s": best["scan_bench"]["wall_s"],
                          "scan_bench_peak_rss_mb": best["scan_bench"]["peak_rss_mb"],
                          "siril_over_scan_bench": round(best["siril"]["wall_s"] / best["scan_bench"]["wall_s"], 2)}))
    finally:
        shutil.rmtree(script.parent, ignore_errors=True)
        if owned:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
