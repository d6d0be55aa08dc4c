#!/usr/bin/env bash
# Start-up time of the real program, seen from outside: a fresh process under a
# virtual X display with openbox, timed from launch to its first presented
# frame (the scene graph's render-loop timing line, turned on through
# QT_LOGGING_RULES), and its resident memory once idle. Each start gets a new
# private home (first start, no settings).
#   bench/startup_bench.sh [runs] [build/bin/corvane-uploader]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-9}
program=$(realpath "${2:-build/bin/corvane-uploader}")

tools/xvfb-session.sh /usr/bin/python3 - "$runs" "$program" <<'PY'
import os, shutil, statistics, subprocess, sys, tempfile, time

runs, program = int(sys.argv[1]), sys.argv[2]

def start(renderer):
    home = tempfile.mkdtemp()
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/.config", XDG_DATA_HOME=home + "/.local/share",
               XDG_RUNTIME_DIR=home, CORVANE_BASE_URL="http://127.0.0.1:9",
               QT_LOGGING_RULES="qt.scenegraph.time.renderloop=true")
    args = [program] + (["--software-rendering"] if renderer == "software" else [])
    began = time.monotonic()
    p = subprocess.Popen(args, env=env, stderr=subprocess.PIPE, text=True)
    for line in p.stderr:
        if "frame rendered" in line.lower():
            break
    first_frame = time.monotonic() - began
    time.sleep(2)
    with open("/proc/%d/status" % p.pid) as f:
        rss = next(int(l.split()[1]) for l in f if l.startswith("VmRSS:")) / 1024
    p.kill()
    p.communicate()
    shutil.rmtree(home)
    return first_frame, rss

for renderer in ("software", "default (OpenGL)"):
    results = [start(renderer) for _ in range(runs)]
    times = [t for t, _ in results]
    print("%-17s first start %4.0f ms, median %4.0f ms (min %4.0f, max %4.0f) over %d starts; idle RSS %3.0f MiB"
          % (renderer, times[0] * 1000, statistics.median(times) * 1000, min(times) * 1000, max(times) * 1000,
             runs, statistics.median(r for _, r in results)))
PY
