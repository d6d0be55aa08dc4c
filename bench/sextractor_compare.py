#!/usr/bin/env python3
"""frame_bench against Source Extractor on the same frames, in the same run.

  sextractor_compare.py [--repeat R] [--frames M] [--frame-bench PATH]
                        [--back-size N] [--count-only] [--frame-repeat K] FILE...
  sextractor_compare.py --batch [--repeat R] [--back-size N] FILE...

Source Extractor (Debian's source-extractor, bench/install-peers.sh) runs with
a configuration close to the engine's detection: 5 sigma of the background
noise on raw pixels (no filter), at least 5 pixels, no deblending, no
cleaning, computing FLUX_RADIUS, FWHM_IMAGE and ELLIPTICITY. Its background
mesh is its default (64 pixels, 3 x 3 filter) unless --back-size is given
(--back-size 256 uses the engine's 256-pixel tiles, unfiltered).

For each FILE it prints one JSON line with the star counts of both; without
--count-only it also times, alternating the two R times (best of R):
- one thread: frame_bench --threads 1 (read + analysis) against Source
  Extractor's whole process (wall time, peak RSS); with --frame-repeat K
  each frame_bench process reads and measures the frame K times and the
  best counts, which is the time of a frame that follows another in a scan
  (its memory blocks are the last frame's, already cleared by the kernel);
  K = 1 (the default) is a frame in a fresh process, as Source Extractor's;
- all threads: frame_bench --frames-in-flight plan --frames M (the scan's
  planned number of frames at once, each analysis on the shared thread pool)
  against Source Extractor run as one process per processor over M frames,
  and against 4 x its single-process rate.

With --batch it times Source Extractor alone over all FILES together (best of
R): one process after another, and one process per processor at once, and
prints the frames per minute of both (beside scan_bench over the same folder).

A tile-compressed FILE is unpacked first (funpack; astropy where funpack
refuses the file), since Source Extractor reads plain FITS only; frame_bench
reads the file as given.
"""
import argparse
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

HERE = pathlib.Path(__file__).resolve().parent

PARAMS = ["NUMBER", "X_IMAGE", "Y_IMAGE", "FLUX_RADIUS", "FWHM_IMAGE", "ELLIPTICITY"]
CONFIG = {
    "CATALOG_TYPE": "ASCII_HEAD",
    "DETECT_TYPE": "CCD",
    "DETECT_MINAREA": "5",
    "THRESH_TYPE": "RELATIVE",
    "DETECT_THRESH": "5",
    "ANALYSIS_THRESH": "5",
    "FILTER": "N",
    "DEBLEND_NTHRESH": "32",
    "DEBLEND_MINCONT": "1.0",
    "CLEAN": "N",
    "CHECKIMAGE_TYPE": "NONE",
    "VERBOSE_TYPE": "QUIET",
    "NTHREADS": "1",
}


def write_config(work, back_size):
    (work / "params").write_text("\n".join(PARAMS) + "\n")
    config = dict(CONFIG, PARAMETERS_NAME=str(work / "params"))
    if back_size:
        config.update(BACK_SIZE=str(back_size), BACK_FILTERSIZE="1")
    path = work / "se.conf"
    path.write_text("".join(f"{k} {v}\n" for k, v in config.items()))
    return path


def plain_copy(path, work):
    """The file itself when it is plain FITS, else an unpacked copy."""
    from astropy.io import fits
    with fits.open(path) as hdul:
        compressed = any(isinstance(h, fits.CompImageHDU) for h in hdul)
    if not compressed:
        return path, None
    out = work / (pathlib.Path(path).name + ".plain.fits")
    done = subprocess.run(["funpack", "-O", str(out), path], capture_output=True, text=True)
    if done.returncode == 0:
        return str(out), "funpack"
    with fits.open(path) as hdul:
        hdu = next(h for h in hdul if isinstance(h, fits.CompImageHDU))
        fits.PrimaryHDU(hdu.data, header=hdu.header).writeto(out, overwrite=True)
    return str(out), "astropy (funpack refused: " + (done.stderr.strip().splitlines() or ["?"])[0] + ")"


def sextractor(path, config, catalog):
    """Wall time (ms), peak RSS (MiB) and object count of one whole process."""
    start = time.perf_counter()
    child = subprocess.Popen(["source-extractor", path, "-c", str(config), "-CATALOG_NAME", str(catalog)],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"source-extractor failed on {path}")
    count = sum(1 for line in pathlib.Path(catalog).read_text().splitlines() if not line.startswith("#"))
    return elapsed * 1000, usage.ru_maxrss / 1024, count


def frame_bench(binary, args):
    out = subprocess.run([binary, *args], check=True, capture_output=True, text=True).stdout
    return [json.loads(line) for line in out.splitlines()]


def batch(a, work, config):
    """Frames per minute of Source Extractor over a whole folder of frames,
    as a scan would meet them: one process after another, and one process
    per processor at once."""
    plains = [plain_copy(path, work)[0] for path in a.files]
    processes = os.cpu_count() or 1
    single = parallel = float("inf")
    for _ in range(a.repeat):
        start = time.perf_counter()
        for plain in plains:
            sextractor(plain, config, work / "batch.cat")
        single = min(single, time.perf_counter() - start)
        start = time.perf_counter()
        with ThreadPoolExecutor(processes) as pool:
            list(pool.map(lambda item: sextractor(item[1], config, work / f"batch{item[0]}.cat"), enumerate(plains)))
        parallel = min(parallel, time.perf_counter() - start)
    print(json.dumps({"frames": len(plains), "processes": processes,
                      "single_s": round(single, 2), "single_frames_per_min": round(60 * len(plains) / single, 1),
                      "parallel_s": round(parallel, 2),
                      "parallel_frames_per_min": round(60 * len(plains) / parallel, 1)}), flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("files", nargs="+")
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--frames", type=int, default=24)
    ap.add_argument("--back-size", type=int, default=0)
    ap.add_argument("--count-only", action="store_true")
    ap.add_argument("--frame-repeat", type=int, default=1)
    ap.add_argument("--frame-bench", default=str(HERE.parent / "build" / "bin" / "frame_bench"))
    ap.add_argument("--batch", action="store_true",
                    help="time Source Extractor alone over all FILES as one batch (best of --repeat): "
                         "one process at a time, and one process per processor")
    a = ap.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        work = pathlib.Path(tmp)
        config = write_config(work, a.back_size)
        if a.batch:
            batch(a, work, config)
            return
        for path in a.files:
            plain, unpacked_by = plain_copy(path, work)
            catalog = work / "out.cat"
            result = {"path": path, "sextractor_input": plain if unpacked_by else path,
                      "unpacked_by": unpacked_by}
            if a.count_only:
                _, _, result["sextractor_objects"] = sextractor(plain, config, catalog)
                line = frame_bench(a.frame_bench, ["--threads", "1", path])[0]
                result["engine_stars"] = line["result"]["NStars"] if line["result"] else None
                print(json.dumps(result), flush=True)
                continue

            se_best = float("inf")
            se_rss = 0
            fb_best = float("inf")
            fb_read = fb_analyze = None
            for _ in range(a.repeat):
                elapsed, rss, result["sextractor_objects"] = sextractor(plain, config, catalog)
                se_best = min(se_best, elapsed)
                se_rss = max(se_rss, rss)
                line = frame_bench(a.frame_bench, ["--threads", "1", "--repeat", str(a.frame_repeat), path])[0]
                if line["error"]:
                    sys.exit(f"frame_bench failed: {line['error']}")
                total = line["read_ms"] + line["analyze_ms"]
                if total < fb_best:
                    fb_best, fb_read, fb_analyze = total, line["read_ms"], line["analyze_ms"]
                result["engine_stars"] = line["result"]["NStars"]
                result["engine_peak_rss_mb"] = line["peak_rss_mb"]
                result["engine_pixel_bytes_per_pixel"] = line["pixel_bytes_per_pixel"]
            result["sextractor_peak_rss_mb"] = round(se_rss, 1)
            result.update(sextractor_ms=round(se_best, 1), engine_read_ms=fb_read, engine_analyze_ms=fb_analyze,
                          engine_ms=round(fb_best, 1), one_thread_ratio=round(fb_best / se_best, 3),
                          frame_repeat=a.frame_repeat)

            # All threads: the scan's way against one Source Extractor per
            # processor, each over the same number of frames.
            flight = frame_bench(a.frame_bench, ["--frames-in-flight", "plan", "--frames", str(a.frames), path])[0]
            processes = os.cpu_count() or 1
            start = time.perf_counter()
            with ThreadPoolExecutor(processes) as pool:
                list(pool.map(lambda i: sextractor(plain, config, work / f"out{i}.cat"), range(a.frames)))
            se_parallel = a.frames / (time.perf_counter() - start)
            se_single = 1000 / se_best
            result.update(engine_frames_in_flight=flight["frames_in_flight"],
                          engine_frames_per_s=flight["frames_per_s"],
                          engine_in_flight_peak_rss_mb=flight["peak_rss_mb"],
                          sextractor_single_frames_per_s=round(se_single, 3),
                          sextractor_processes=processes,
                          sextractor_parallel_frames_per_s=round(se_parallel, 3),
                          all_threads_over_single=round(flight["frames_per_s"] / se_single, 2),
                          all_threads_over_parallel=round(flight["frames_per_s"] / se_parallel, 2))
            print(json.dumps(result), flush=True)


if __name__ == "__main__":
    main()
