#!/usr/bin/env python3
"""The engine on one thread, on all cores and inside the program, in one run.

  engine_speed.py [--repeat R] [--one-thread-frames K] [--frame-bench PATH]
                  [--scan-bench PATH] [--no-scan] FILE...

Alternating, R times (default 3; best of R for each):
- one thread: frame_bench --threads 1 over the first K files (default 8), in
  one process; the rate is K over the sum of read_ms + analyze_ms;
- all cores: frame_bench --frames-in-flight plan --frames N over all N files
  (the scan's planned number of frames at once, each analysis on the shared
  pool);
- the program: scan_bench --no-cache over a temporary folder of links to the
  N files (frames over scan_ms).
Prints one JSON line per run and a summary: frames per second of each, the
all-core rate over (processors x the one-thread rate), scan_bench over
frame_bench, and the load average (1 minute) before and after, since other
work on the machine changes every figure but less their ratios.
"""
import argparse
import json
import os
import pathlib
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent


def run_json_lines(argv, env=None):
    done = subprocess.run(argv, capture_output=True, text=True, env=env)
    if done.returncode != 0:
        sys.stderr.write(done.stderr[-2000:])
        raise SystemExit(f"{argv[0]} failed with {done.returncode}")
    return [json.loads(l) for l in done.stdout.splitlines() if l.startswith("{")]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("files", nargs="+")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--one-thread-frames", type=int, default=8)
    ap.add_argument("--frame-bench", default=str(HERE.parent / "build" / "bin" / "frame_bench"))
    ap.add_argument("--scan-bench", default=str(HERE.parent / "build" / "bin" / "scan_bench"))
    ap.add_argument("--no-scan", action="store_true")
    a = ap.parse_args()
    files = [os.path.abspath(f) for f in a.files]
    processors = os.cpu_count() or 1
    load_before = os.getloadavg()[0]

    with tempfile.TemporaryDirectory(prefix="engine_speed_") as folder:
        for i, f in enumerate(files):
            os.symlink(f, os.path.join(folder, f"{i:04d}_{os.path.basename(f)}"))
        env_scan = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        best = {}

        def keep(name, value):
            best[name] = max(best.get(name, 0.0), value)

        for r in range(a.repeat):
            lines = run_json_lines([a.frame_bench, "--threads", "1"] + files[: a.one_thread_frames])
            if any(l["error"] for l in lines):
                raise SystemExit("frame_bench could not analyse a file")
            one = len(lines) / (sum(l["read_ms"] + l["analyze_ms"] for l in lines) / 1000)
            keep("one_thread_frames_per_s", one)
            flight = run_json_lines([a.frame_bench, "--frames-in-flight", "plan", "--frames", str(len(files))] + files)[0]
            keep("in_flight_frames_per_s", flight["frames_per_s"])
            line = {"run": r + 1, "one_thread_frames_per_s": round(one, 3),
                    "frames_in_flight": flight["frames_in_flight"],
                    "in_flight_frames_per_s": flight["frames_per_s"], "in_flight_peak_rss_mb": flight["peak_rss_mb"]}
            if not a.no_scan:
                summary = next(l for l in run_json_lines([a.scan_bench, "--no-cache", folder], env_scan)
                               if l.get("kind") == "summary")
                if summary["failed"] or summary["lights"] != len(files):
                    raise SystemExit(f"scan_bench measured {summary['lights']} of {len(files)} frames")
                scan = len(files) / (summary["scan_ms"] / 1000)
                keep("scan_frames_per_s", scan)
                line.update(scan_frames_per_s=round(scan, 3), scan_peak_rss_mb=summary["peak_rss_mb"])
            line["load_average"] = os.getloadavg()[0]
            print(json.dumps(line), flush=True)

    result = {"summary": True, "frames": len(files), "processors": processors,
              "one_thread_frames_per_s": round(best["one_thread_frames_per_s"], 3),
              "in_flight_frames_per_s": round(best["in_flight_frames_per_s"], 3),
              "in_flight_frames_per_min": round(best["in_flight_frames_per_s"] * 60, 1),
              "in_flight_over_processors_x_one_thread": round(
                  best["in_flight_frames_per_s"] / (processors * best["one_thread_frames_per_s"]), 3)}
    if "scan_frames_per_s" in best:
        result.update(scan_frames_per_s=round(best["scan_frames_per_s"], 3),
                      scan_frames_per_min=round(best["scan_frames_per_s"] * 60, 1),
                      scan_over_frame_bench=round(best["scan_frames_per_s"] / best["in_flight_frames_per_s"], 3))
    result.update(load_average_before=load_before, load_average_after=os.getloadavg()[0])
    print(json.dumps(result))


if __name__ == "__main__":
    main()
