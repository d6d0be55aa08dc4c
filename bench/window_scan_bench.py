#!/usr/bin/env python3
"""The whole program's scan against the headless scan and the engine's floor.

Times, in one run under a virtual X display with openbox, a scan of 48
full-size synthetic frames (tools/make_star_field.py, 6248 x 4176, --stars
5100, seeds 1 to 48; made once into the --frames folder, by default
~/.cache/corvane-bench/star-field-6248x4176-5100, and kept there) three ways,
stars measured and stored scans off on every side, rounds alternating, the
page cache warmed by a read of every frame first:

- window: build/bin/window_bench, the program's window, QML and view models
  started as the program starts them, in a fresh home whose uploader.json
  turns stored scans off and the welcome away, with the folder in the folder
  box; Ctrl+Enter (the Scan shortcut) is pressed with xdotool once the window
  has drawn. Its "command_ms": from the Scan command's start to the command's
  end; "status_ms" to the closing status.
- headless: build/bin/scan_bench --no-cache FOLDER ("scan_ms": Scan to the
  command's end, through the same view model, without a window).
- frame_bench: build/bin/frame_bench --frames-in-flight plan --frames 48 on
  the same files ("wall_ms": read and analysis only, the scan's worker plan).

  bench/window_scan_bench.py [--rounds R] [--frames DIR] [--bin DIR] [--jobs J] [--software-rendering]

R rounds (default 5) run the three sides in turn, each round starting one side
later. Prints one JSON line per measurement (its "side" and "round" added),
then one line of "kind" "medians": the medians, the spreads and the ratios
window / headless and headless / frame_bench. Missing frames are made first (J
at a time); the rounds then run in a virtual display of their own (the script
starts itself again under tools/xvfb-session.sh).
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
FRAMES = 48
WIDTH, HEIGHT, STARS = 6248, 4176, 5100
INSIDE = "CORVANE_WINDOW_SCAN_BENCH_INSIDE"
TIMEOUT_S = 600


def default_frames_dir():
    cache = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return Path(cache) / "corvane-bench" / f"star-field-{WIDTH}x{HEIGHT}-{STARS}"


def make_frames(folder, jobs):
    """Writes the frames the folder lacks; each appears under its name only once whole."""
    folder.mkdir(parents=True, exist_ok=True)
    missing = [seed for seed in range(1, FRAMES + 1) if not (folder / f"field_{seed:02d}.fits").exists()]
    if not missing:
        return

    def make(seed):
        with tempfile.TemporaryDirectory(dir=folder.parent) as work:
            part = Path(work) / "field.fits"
            subprocess.run(["/usr/bin/python3", str(ROOT / "tools" / "make_star_field.py"), str(part),
                            "--width", str(WIDTH), "--height", str(HEIGHT), "--stars", str(STARS),
                            "--seed", str(seed)], check=True, stdout=subprocess.DEVNULL)
            os.replace(part, folder / f"field_{seed:02d}.fits")

    print(f"window_scan_bench: making {len(missing)} frames in {folder}", file=sys.stderr)
    with ThreadPoolExecutor(jobs) as pool:
        list(pool.map(make, missing))


def warm(files):
    for path in files:
        with open(path, "rb") as f:
            while f.read(1 << 24):
                pass


def load_average():
    return round(os.getloadavg()[0], 2)


def window_side(bin_dir, folder, software):
    home = Path(tempfile.mkdtemp(prefix="window-scan-bench-"))
    try:
        config = home / ".config" / "Corvane"
        config.mkdir(parents=True)
        settings = {"ShowWelcome": False, "MeasureStars": True, "KeepScans": False}
        (config / "uploader.json").write_text(json.dumps(settings) + "\n")
        env = dict(os.environ, HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"),
                   XDG_DATA_HOME=str(home / ".local" / "share"), XDG_RUNTIME_DIR=str(home),
                   CORVANE_BASE_URL="http://127.0.0.1:9")
        env.pop("QT_QPA_PLATFORM", None)
        command = [str(bin_dir / "window_bench")] + (["--software-rendering"] if software else []) + [str(folder)]
        app = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, text=True)
        watchdog = threading.Timer(TIMEOUT_S, app.kill)
        watchdog.start()
        try:
            result = None
            for line in app.stdout:
                record = json.loads(line)
                if record["kind"] == "ready":
                    # Real X input: the window raised and focused, then the Scan shortcut.
                    subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "Corvane Uploader",
                                    "windowactivate", "--sync"], check=True, stdout=subprocess.DEVNULL,
                                   timeout=30)
                    subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+Return"], check=True, timeout=30)
                elif record["kind"] == "scan":
                    result = record
            if app.wait(timeout=30) != 0 or result is None:
                raise RuntimeError(f"window_bench ended with {app.returncode} and no scan")
            return result
        finally:
            watchdog.cancel()
            if app.poll() is None:
                app.kill()
                app.wait()
    finally:
        shutil.rmtree(home, ignore_errors=True)


def headless_side(bin_dir, folder):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    out = subprocess.run([str(bin_dir / "scan_bench"), "--no-cache", str(folder)], env=env, check=True,
                         capture_output=True, text=True, timeout=TIMEOUT_S).stdout
    return next(json.loads(l) for l in out.splitlines() if json.loads(l).get("kind") == "summary")


def frame_bench_side(bin_dir, files):
    out = subprocess.run([str(bin_dir / "frame_bench"), "--frames-in-flight", "plan", "--frames", str(FRAMES)]
                         + [str(f) for f in files], check=True, capture_output=True, text=True,
                         timeout=TIMEOUT_S).stdout
    record = json.loads(out.strip().splitlines()[-1])
    record.pop("paths", None)  # the 48 paths given
    return record


def main():
    ap = argparse.ArgumentParser(description="The window's scan against scan_bench and frame_bench.")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--frames", type=Path, default=default_frames_dir(), help="folder of the 48 frames (made once)")
    ap.add_argument("--bin", type=Path, default=ROOT / "build" / "bin")
    ap.add_argument("--jobs", type=int, default=2, help="frames made at once when missing")
    ap.add_argument("--software-rendering", action="store_true", help="the window on Qt Quick's software renderer")
    args = ap.parse_args()
    if args.rounds < 1:
        ap.error("--rounds needs a whole number above 0")

    if os.environ.get(INSIDE) != "1":
        make_frames(args.frames, args.jobs)
        env = dict(os.environ, **{INSIDE: "1"})
        sys.exit(subprocess.run([str(ROOT / "tools" / "xvfb-session.sh"), sys.executable, *sys.argv],
                                env=env).returncode)

    folder = args.frames.resolve()
    files = sorted(folder.glob("field_*.fits"))
    if len(files) != FRAMES:
        sys.exit(f"window_scan_bench: {folder} holds {len(files)} frames, not {FRAMES}")
    warm(files)

    sides = {
        "window": lambda: window_side(args.bin, folder, args.software_rendering),
        "headless": lambda: headless_side(args.bin, folder),
        "frame_bench": lambda: frame_bench_side(args.bin, files),
    }
    times = {name: [] for name in sides}
    key = {"window": "command_ms", "headless": "scan_ms", "frame_bench": "wall_ms"}
    status_ms = []
    loads = []
    order = list(sides)
    for r in range(args.rounds):
        for name in order:
            load = load_average()
            loads.append(load)
            record = sides[name]()
            times[name].append(record[key[name]])
            if name == "window":
                status_ms.append(record["status_ms"])
            print(json.dumps({"round": r + 1, "side": name, "load_average": load, **record}), flush=True)
        order = order[1:] + order[:1]  # each side takes each place in turn

    medians = {name: statistics.median(values) for name, values in times.items()}
    print(json.dumps({
        "kind": "medians", "rounds": args.rounds, "frames": FRAMES,
        "window_command_ms": medians["window"],
        "spread_ms": {name: [min(values), max(values)] for name, values in times.items()}, "window_status_ms": statistics.median(status_ms),
        "headless_scan_ms": medians["headless"], "frame_bench_wall_ms": medians["frame_bench"],
        "window_over_headless": round(medians["window"] / medians["headless"], 3),
        "headless_over_frame_bench": round(medians["headless"] / medians["frame_bench"], 3),
        "load_average": [min(loads), max(loads)], "cpus": os.cpu_count(),
    }), flush=True)


if __name__ == "__main__":
    main()
