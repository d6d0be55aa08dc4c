// Guesses the target of many (OBJECT, path) cases as the frame rows and the
// grouping do (BatchTargetGuess::ObjectOrGuess), on one thread and then on
// every thread at once.
//
//   build/bin/target_guess_bench [--cases N] [--seed S] [--repeat R] [--threads T]
//
// The cases are made with a fixed seed from the families real capture trees
// show: N.I.N.A. trees, DWARF folders and files, capture-program Light_ and
// Preview_ files, mosaic panels, dated folders, generic, place, gear and
// filter folders in English and Polish, path roots, deep and relative paths.
// About a quarter carry a usable OBJECT; the rest are decided by the path.
//
// Prints one JSON line: the average time a case over all cases and over the
// path-decided ones (best of R one-thread runs), the wall time of the
// all-threads run and the share of its answers equal to the one-thread
// answers.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <thread>
#include <vector>

#include "sessions/BatchTargetGuess.h"

using Brannic::App::BatchTargetGuess;

namespace {

struct Case {
  QString object;
  QString path;
  bool pathDecided = false;
};

class CaseMaker {
 public:
  explicit CaseMaker(unsigned seed) : m_random(seed) {}

  Case Make() {
    Case c;
    c.path = Path();
    // A quarter carry a usable OBJECT; the rest carry none, "Unknown" or a
    // panel label, as headers of DWARF, older capture programs and mosaics do.
    if (Chance(0.25)) {
      c.object = Pick(kObjects);
    } else {
      c.pathDecided = true;
      c.object = Pick({QString(), QString(), QStringLiteral("Unknown"), QStringLiteral("Panel 3"),
                       QStringLiteral("pan_2"), QStringLiteral("  ")});
    }
    return c;
  }

 private:
  inline static const QStringList kDesignations = {"M 31", "M42", "NGC 7000", "ngc7000", "IC 1805", "Sh2-155",
                                                    "M 101", "NGC 2244", "IC 434 Horsehead", "B33", "Mel 15",
                                                    "vdb 142", "M 42 Orion Nebula", "NGC 891"};
  inline static const QStringList kPhrases = {"Heart Nebula", "Rosette", "Veil", "North America Nebula",
                                              "Pelican", "Soul Nebula", "Sadr region", "Cocoon Nebula",
                                              "Elephant Trunk", "Pacman"};
  inline static const QStringList kObjects = {"M31", " M 33 ", "NGC 7000", "ngc7000", "Heart Nebula",
                                              "IC 1805", "Rosette", "Sh2-155"};
  inline static const QStringList kRoots = {"/home/anna/Astro", "/Users/ann/Pictures", "/Volumes/My Book",
                                            "/mnt/d/Astrofotografia", "/srv/astro", "/media/pi/DWARF",
                                            "/home/jan/dane/astrofotografia", "Lights/.."};
  inline static const QStringList kJunk = {"LIGHT", "Lights", "Backyard", "ZWO ASI294MC Pro", "L-Pro", "Orion",
                                           "KRAKÓW", "próby", "sesja", "Ha", "OIII", "redcat51", "flats2",
                                           "December", "test", "2024-01-15", "Sierpc", "archiwum", "PixInsight"};
  inline static const QStringList kFilters = {"L", "R", "G", "B", "Ha", "OIII", "SII"};

  bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(m_random) < p; }
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_random); }
  QString Pick(const QStringList& list) { return list[Int(0, int(list.size()) - 1)]; }
  QString Target() { return Chance(0.6) ? Pick(kDesignations) : Pick(kPhrases); }
  QString Date() { return QStringLiteral("2024-%1-%2").arg(Int(1, 12), 2, 10, QChar('0')).arg(Int(1, 28), 2, 10, QChar('0')); }
  QString Counter() { return QStringLiteral("%1").arg(Int(0, 9999), 4, 10, QChar('0')); }
  QString Junk(int n) {
    QString folders;
    for (int i = 0; i < n; ++i) folders += u'/' + Pick(kJunk);
    return folders;
  }

  QString Path() {
    const QString root = Pick(kRoots);
    const QString target = Target();
    switch (Int(0, 9)) {
      case 0:  // N.I.N.A.
        return root + u'/' + target + u'/' + Date() + "/LIGHT/" + Date() + "_22-15-03_" + Pick(kFilters) +
               "_300.00s_" + Counter() + ".fits";
      case 1: {  // DWARF
        const QString t = Chance(0.2) ? QStringLiteral("Unknown") : Chance(0.3) ? QStringLiteral("Sun") : target;
        return root + "/DWARF_RAW_TELE_" + t + "_EXP_15_GAIN_80_2024-01-15-20-30-12-345/" + t +
               "_15s80_Astro_20240115-203012345_" + Counter() + "C.fits";
      }
      case 2:  // capture program
        return root + "/Autorun/Light/" + target + "/Light_" + QString(target).remove(u' ') + "_300.0s_Bin1_" +
               Pick(kFilters) + "_gain100_20231001-221503_-10.0C_" + Counter() + ".fit";
      case 3:  // preview
        return root + "/Preview/Preview_" + target + "_2.0s_Bin2_20231001-221503_" + Counter() + ".fit";
      case 4:  // panels
        return root + u'/' + target + (Chance(0.5) ? QStringLiteral("/Panel%1").arg(Int(1, 4))
                                                   : QStringLiteral("_%1").arg(Int(1, 4))) +
               "/LIGHT/frame_" + Counter() + ".fits";
      case 5:  // dated folders
        return root + u'/' + Date() + (Chance(0.5) ? QStringLiteral(" Heart Nebula") : QStringLiteral(" Backyard test")) +
               "/Light_" + Counter() + ".fits";
      case 6:  // target far up, junk folders nearer
        return root + u'/' + target + Junk(Int(1, 6)) + "/frame_" + Counter() + ".fits";
      case 7:  // nothing to find
        return root + Junk(Int(1, 4)) + "/IMG_" + Counter() + ".fits";
      case 8:  // deep trees
        return root + u'/' + target + Junk(Int(8, 12)) + "/x_" + Counter() + ".fits";
      default:  // relative with ".."
        return target + "/Lights/../" + Pick(kFilters) + "/./f_" + Counter() + ".fits";
    }
  }

  std::mt19937 m_random;
};

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double PerCase(double seconds, std::size_t cases) { return seconds * 1e6 / double(std::max<std::size_t>(1, cases)); }

}  // namespace

int main(int argc, char** argv) {
  int cases = 100000, repeat = 3;
  unsigned seed = 20240115;
  int threads = int(std::max(1u, std::thread::hardware_concurrency()));
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--cases")) cases = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--seed")) seed = unsigned(std::strtoul(argv[i + 1], nullptr, 10));
    else if (!std::strcmp(argv[i], "--repeat")) repeat = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--threads")) threads = std::atoi(argv[i + 1]);
  }

  CaseMaker maker(seed);
  std::vector<Case> all;
  all.reserve(cases);
  for (int i = 0; i < cases; ++i) all.push_back(maker.Make());
  std::vector<Case> pathDecided;
  for (const Case& c : all)
    if (c.pathDecided) pathDecided.push_back(c);

  // One thread: the best of R runs over all cases and over the path-decided ones.
  // Both the wall time and the thread's CPU time: on a machine shared with
  // other work the CPU time is the steadier figure.
  std::vector<QString> answers(all.size());
  struct Timing {
    double wall = 1e300, cpu = 1e300;
  };
  const auto run = [](const std::vector<Case>& list, std::vector<QString>* out, Timing* best) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ThreadCpuSeconds();
    for (std::size_t i = 0; i < list.size(); ++i) {
      QString answer = BatchTargetGuess::ObjectOrGuess(list[i].object, list[i].path);
      if (out) (*out)[i] = std::move(answer);
    }
    best->cpu = std::min(best->cpu, ThreadCpuSeconds() - cpuStart);
    best->wall = std::min(best->wall, Seconds(std::chrono::steady_clock::now() - start));
  };
  Timing bestAll, bestPath;
  for (int r = 0; r < repeat; ++r) {
    run(all, r == 0 ? &answers : nullptr, &bestAll);
    run(pathDecided, nullptr, &bestPath);
  }
  int empty = 0;
  for (const QString& a : answers) empty += a.isEmpty();

  // Every thread at once, each over all cases, every answer checked.
  std::atomic<long long> same{0}, checked{0};
  std::vector<std::thread> pool;
  const auto wallStart = std::chrono::steady_clock::now();
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      long long ok = 0;
      for (std::size_t k = 0; k < all.size(); ++k) {
        const std::size_t i = (k + std::size_t(t) * 7919) % all.size();  // threads start apart
        ok += BatchTargetGuess::ObjectOrGuess(all[i].object, all[i].path) == answers[i];
      }
      same += ok;
      checked += (long long)all.size();
    });
  for (auto& th : pool) th.join();
  const double wall = Seconds(std::chrono::steady_clock::now() - wallStart);

  std::printf(
      "{\"cases\": %zu, \"path_decided\": %zu, \"empty_answers\": %d, \"us_per_case\": %.3f, "
      "\"cpu_us_per_case\": %.3f, \"us_per_path_decided_case\": %.3f, \"cpu_us_per_path_decided_case\": %.3f, "
      "\"threads\": %d, \"all_threads_wall_ms\": %.1f, \"same_as_one_thread\": %.6f}\n",
      all.size(), pathDecided.size(), empty, PerCase(bestAll.wall, all.size()), PerCase(bestAll.cpu, all.size()),
      PerCase(bestPath.wall, pathDecided.size()), PerCase(bestPath.cpu, pathDecided.size()), threads, wall * 1e3,
      double(same) / double(std::max<long long>(1, checked)));
  return same == checked ? 0 : 1;
}
