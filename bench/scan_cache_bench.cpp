// scan_cache_bench: the scan cache's write-behind throughput and a rescan of
// stored frames (lookups only), with the bare cost of the same lookup queries
// run by Python's sqlite3 module as the peer. A developer tool; see
// bench/README.md.

#include <QCoreApplication>
#include <QString>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "engine/base/Numbers.h"
#include "storage/ScanCache.h"

namespace {

using namespace Brannic::App;
using namespace Brannic::Engine;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Makes synthetic frame results with small matching files on disk, stores them through the scan
// cache from several threads, then times looking them all up again. The phases depend on their
// order: the flush ends the write timing and comes before the lookups, and the cache is disposed
// of before a Python script times its own queries on the same database. Every phase works on the
// same list of paths, so the times a frame can be compared. Results go to standard output as text.
struct Options {
  int frames = 10000;
  int stars = 500;
  // Leaves one hardware thread free: 8 threads give 7 workers. hardware_concurrency may return 0
  // when the count is unknown; the maximum then turns -1 into 1.
  int workers = std::max(1, static_cast<int>(std::thread::hardware_concurrency()) - 1);
  int repeat = 3;
  // Empty means a folder named after the process id under the system's temporary folder, removed
  // at the end.
  std::string dir;
  std::string python = "/usr/bin/python3";
  bool skipPeer = false;
};

[[noreturn]] void Usage(const char* why) {
  std::fprintf(stderr,
               "scan_cache_bench: %s\n"
               "usage: scan_cache_bench [--frames N] [--stars S] [--workers W] [--repeat R] [--dir DIR]\n"
               "                        [--python PATH] [--no-peer]\n",
               why);
  std::exit(2);
}

int Positive(const char* flag, const char* text) {
  // A flag at the end of the line arrives with a null text, which must not be made into a string,
  // so an empty one is parsed instead.
  const auto v = ParseInt32(text == nullptr ? "" : text);
  if (!v || *v < 1) Usage((std::string(flag) + " needs a positive whole number").c_str());
  return *v;
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--frames") {
      // The comma runs ++i after the assignment, so the loop steps over the value just read.
      o.frames = Positive("--frames", next), ++i;
    } else if (arg == "--stars") {
      o.stars = Positive("--stars", next), ++i;
    } else if (arg == "--workers") {
      o.workers = Positive("--workers", next), ++i;
    } else if (arg == "--repeat") {
      o.repeat = Positive("--repeat", next), ++i;
    } else if (arg == "--dir" && next != nullptr) {
      o.dir = next, ++i;
    } else if (arg == "--python" && next != nullptr) {
      o.python = next, ++i;
    } else if (arg == "--no-peer") {
      o.skipPeer = true;
    } else {
      // Also reached when --dir or --python comes last, because those branches require a following
      // value.
      Usage(("unknown argument " + arg).c_str());
    }
  }
  return o;
}

// A measured light frame of the kind a scan stores: ~80 header keywords, a
// field map, `stars` stars and a 16 x 24 background map.
FrameResult SampleResult(const std::string& path, std::int64_t size, int stars, std::mt19937& random) {
  // All random values come from the caller's generator in a fixed sequence, so adding, removing or
  // reordering a draw changes every later value and frame.
  std::uniform_real_distribution<double> u(0, 1);
  FrameResult r;
  r.Path = path;
  r.FileSize = size;
  r.Measured = true;
  r.NStars = stars;
  r.UnsaturatedStars = stars - 3;
  r.MedianFwhm = RoundTo(2 + u(random), 2);
  r.PsfFwhm = RoundTo(2 + u(random), 2);
  r.MoffatFwhm = RoundTo(2 + u(random), 3);
  r.MoffatEccentricity = RoundTo(u(random) / 2, 3);
  r.MedianHfr = RoundTo(1 + u(random), 2);
  r.HfrStDev = RoundTo(u(random) / 4, 2);
  r.HfrStars = stars;
  r.PixelScale = 0.7412;
  r.ShapeSignature = std::vector<double>(12, 0.125);
  FieldShape field;
  field.Cols = 6;
  field.Rows = 4;
  // One value per cell of the 6 x 4 field, so the count must follow Cols and Rows.
  for (int i = 0; i < 24; ++i) field.Fwhm.push_back(RoundTo(0.9 + u(random) / 5, 3));
  for (int i = 0; i < 9; ++i) {
    field.E1.push_back(RoundTo(u(random) / 10, 4));
    field.E2.push_back(RoundTo(u(random) / 10, 4));
    field.Count.push_back(static_cast<int>(u(random) * 40));
  }
  r.Field = field;
  r.SkyLevel = RoundTo(800 + u(random) * 100, 1);
  r.SkyNoise = RoundTo(10 + u(random), 2);
  r.BackgroundNoise = 10 + u(random);
  r.Instrument = "ZWO ASI2600MM Pro";
  r.Object = "NGC 7000";
  r.Filter = "Ha";
  r.ExpTime = "300";
  r.DateObs = "2025-10-01T21:05:00.123";
  r.ImageType = "LIGHT";
  r.Width = 6248;
  r.Height = 4176;
  r.BitDepth = 16;
  for (int i = 0; i < 80; ++i)
    r.Header->Set("KEY" + std::to_string(i), "'value of keyword " + std::to_string(i) + "'");
  for (int i = 0; i < stars; ++i) {
    Star s;
    s.X = u(random) * 6248;
    s.Y = u(random) * 4176;
    s.Flux = u(random) * 1e5;
    s.A = 1.5, s.B = 1.3, s.Elongation = 0.13, s.Diameter = 3.1, s.Background = 810;
    s.WEllip = 0.05, s.Angle = 30, s.Fwhm = 2.4, s.ApFlux = s.Flux * 0.9;
    r.Stars.push_back(s);
  }
  // 384 values, matching the 16 and 24 given to FromArray below.
  std::vector<float> grid(16 * 24);
  for (float& v : grid) v = static_cast<float>(800 + u(random) * 10);
  r.BackgroundMap = Grid::FromArray(std::move(grid), 16, 24);
  return r;
}

// Runs `body(index)` for every index on `workers` threads pulling indices
// from a shared counter, as the scan's loop does.
template <typename F>
double RunParallel(int count, int workers, F body) {
  // Shared by all workers: next++ hands each index to exactly one of them. Each worker stops on
  // its first index past the end, so 10 items on 3 workers leave the counter at 13. The one body
  // object is called from all threads at once and must allow that.
  std::atomic<int> next{0};
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w)
    threads.emplace_back([&] {
      for (int i = next++; i < count; i = next++) body(i);
    });
  // The threads hold references to this function's locals, so they must be joined before it
  // returns. The time therefore includes starting and joining them.
  for (auto& t : threads) t.join();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  // QCoro::waitFor below runs a Qt event loop, which needs the application object.
  QCoreApplication app(argc, argv);

  const bool ownDir = o.dir.empty();
  const fs::path dir = ownDir ? fs::temp_directory_path() / ("scan_cache_bench-" + std::to_string(::getpid()))
                              : fs::path(o.dir);
  // Everything already in the folder is deleted, one named with --dir included, so the database
  // starts with no rows from an earlier run.
  fs::remove_all(dir);
  fs::create_directories(dir / "frames");

  std::vector<std::string> paths;
  std::vector<FrameResult> results;
  // The fixed seed gives the same sample data on each run with the same frame and star counts.
  std::mt19937 random(7);
  for (int i = 0; i < o.frames; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "L_%05d.fits", i);
    paths.push_back((dir / "frames" / name).string());
    // The temporary stream closes at the end of this statement, so file_size on the next line sees
    // the whole content.
    std::ofstream(paths.back()) << "frame " << i;
    results.push_back(SampleResult(paths.back(), static_cast<std::int64_t>(fs::file_size(paths.back())), o.stars,
                                   random));
  }

  const std::string db = (dir / "scans.db").string();
  auto cache = ScanCache::TryOpen(QString::fromStdString(db));
  if (!cache) {
    std::fprintf(stderr, "scan_cache_bench: cannot open %s\n", db.c_str());
    return 1;
  }

  // Write-behind: workers serialise and queue; the writer stores batches.
  const auto writeStart = Clock::now();
  // Times only the Put calls; storeMs runs from just before them until the flush is done, and so
  // includes them.
  const double putMs = RunParallel(o.frames, o.workers, [&](int i) { cache->Put(results[i], false); });
  QCoro::waitFor(cache->FlushAsync());
  const double storeMs = std::chrono::duration<double, std::milli>(Clock::now() - writeStart).count();
  const auto [rows, bytes] = cache->Stats();

  // Rescan: every frame looked up on all workers; best of `repeat`.
  double rescanMs = 1e300;
  int hits = 0;
  for (int r = 0; r < o.repeat; ++r) {
    std::atomic<int> found{0};
    const double ms = RunParallel(o.frames, o.workers, [&](int i) {
      if (cache->TryGet(paths[i], true)) ++found;
    });
    rescanMs = std::min(rescanMs, ms);
    // Keeps the last repeat's count; it equals the number of frames when every lookup succeeded.
    hits = found.load();
  }
  double singleMs = 1e300;
  for (int r = 0; r < o.repeat; ++r)
    singleMs = std::min(singleMs, RunParallel(o.frames, 1, [&](int i) { cache->TryGet(paths[i], true); }));
  cache->Dispose();

  std::printf("frames %d, stars %d, workers %d, database %.1f MB, rows %lld\n", o.frames, o.stars, o.workers,
              static_cast<double>(bytes) / 1e6, static_cast<long long>(rows));
  std::printf("write-behind: puts returned in %.0f ms (%.0f puts/s), all stored in %.0f ms (%.0f rows/s)\n", putMs,
              o.frames / putMs * 1000, storeMs, o.frames / storeMs * 1000);
  // Wall time divided by frames, not the length of one lookup: 500 ms for 10000 frames prints 50.0
  // us, however many workers shared them.
  std::printf("rescan, %d workers: %.0f ms (%.1f us a frame), %d hits\n", o.workers, rescanMs,
              rescanMs * 1000 / o.frames, hits);
  std::printf("rescan, 1 worker:  %.0f ms (%.1f us a frame)\n", singleMs, singleMs * 1000 / o.frames);

  if (!o.skipPeer) {
    const fs::path list = dir / "paths.txt";
    {
      // The inner block closes the list, writing it out in full before the script is started.
      std::ofstream out(list);
      for (const auto& p : paths) out << p << '\n';
    }
    const fs::path script = fs::path(CORVANE_SOURCE_DIR) / "bench" / "sqlite_lookup_peer.py";
    const std::string command = o.python + " '" + script.string() + "' '" + db + "' '" + list.string() + "' " +
                                std::to_string(o.repeat);
    FILE* pipe = popen(command.c_str(), "r");
    double peerMs = 0;
    // Standard output of the script must begin with its time in milliseconds. A failure here is
    // only reported; the exit code stays 0.
    if (pipe == nullptr || std::fscanf(pipe, "%lf", &peerMs) != 1) {
      std::fprintf(stderr, "scan_cache_bench: the Python peer failed\n");
    } else {
      std::printf("peer: Python sqlite3, one connection per lookup, 1 thread: %.0f ms (%.1f us a lookup)\n", peerMs,
                  peerMs * 1000 / o.frames);
      // Compares the rescan on all workers with the single-threaded peer: 300 ms against 200 ms
      // prints 1.50.
      std::printf("rescan / peer: %.2f (target: at most 2)\n", rescanMs / peerMs);
    }
    if (pipe != nullptr) pclose(pipe);
  }
  // A folder given with --dir stays, with its database and frames.
  if (ownDir) fs::remove_all(dir);
  return 0;
}
