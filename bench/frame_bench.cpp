// frame_bench: reads and analyses frames and prints one JSON object per file
// (or, with --frames-in-flight, one for the whole run). A developer tool; see
// bench/README.md.

#include <sys/resource.h>
#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ResultJson.h"
#include "engine/base/Error.h"
#include "engine/measure/FieldMapper.h"
#include "engine/read/FitsReader.h"
#include "engine/FrameAnalyzer.h"
#include "engine/FrameDescription.h"
#include "engine/WorkerPlanning.h"
#include "engine/measure/PixelNoise.h"
#include "engine/measure/WeightedShapes.h"
#include "engine/artefacts/Ghost.h"
#include "engine/artefacts/Halo.h"
#include "engine/measure/Hfr.h"
#include "engine/measure/MoffatPsf.h"
#include "engine/base/Numbers.h"
#include "engine/measure/Photometry.h"
#include "engine/image/PixelBuffer.h"
#include "engine/detect/StarDetector.h"
#include "engine/stats/Stats.h"

namespace {

using namespace Brannic::Engine;
using Clock = std::chrono::steady_clock;

// The settings of one run, filled by Parse and only read afterwards. An optional stays empty when
// its option was not given, which keeps "not asked for" apart from a stored 0.
struct Options {
  bool headerOnly = false;
  bool readOnly = false;
  bool stages = false;
  bool checkThreads = false;
  // Doubles as the mode switch: main runs the in-flight mode whenever this holds a value, and a
  // held 0 counts as one.
  std::optional<int> framesInFlight;  // 0: the planned worker count
  std::optional<int> frames;
  int threads = 0;  // 0: all
  int repeat = 1;
  std::string dumpDir;
  bool plan = false;
  // Stand in for the machine's own figures in --plan only; no other mode reads them.
  std::optional<int> cpus;
  std::optional<std::int64_t> mem;
  std::vector<std::string> files;
};

// Never returns, ending the program with status 2. Parse relies on that: after a call here it goes
// on without a check, as when it stores the folder of --dump-plane from a pointer that was null.
[[noreturn]] void Usage(const char* why) {
  std::fprintf(stderr,
               "frame_bench: %s\n"
               "usage: frame_bench [--header-only | --read-only | --stages] [--check-threads] [--threads N]\n"
               "                   [--repeat R] [--dump-plane DIR] FILE...\n"
               "       frame_bench --frames-in-flight N|plan [--frames M] [--threads N] FILE...\n"
               "       frame_bench --plan [--cpus N --mem BYTES] FILE\n",
               why);
  std::exit(2);
}

// Text that is no number, zero and negative values all end the program through Usage, so callers
// get at least 1. Parse passes a null text when the option is the last argument; it is replaced by
// an empty text before parsing. Since 0 is refused here, the 0 that stands for "all" threads comes
// only from leaving --threads out.
std::int64_t PositiveNumber(const char* flag, const char* text) {
  const auto value = ParseInt64(text == nullptr ? "" : text);
  if (!value || *value < 1) Usage((std::string(flag) + " needs a positive whole number").c_str());
  return *value;
}

// Walks the arguments once, an option with a value taking the next argument too by stepping `i` a
// second time. Whatever is not an option counts as a file, in the order given. Combinations are
// checked after the loop, so the order of the options doesn't matter.
Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--header-only") {
      o.headerOnly = true;
    } else if (arg == "--read-only") {
      o.readOnly = true;
    } else if (arg == "--stages") {
      o.stages = true;
    } else if (arg == "--check-threads") {
      o.checkThreads = true;
    } else if (arg == "--frames-in-flight") {
      // The word "plan" is stored as 0, which cannot clash with a typed number because
      // PositiveNumber refuses 0. RunInFlight turns the 0 into the planned worker count.
      o.framesInFlight = next != nullptr && std::string(next) == "plan"
                             ? 0
                             : static_cast<int>(PositiveNumber("--frames-in-flight", next));
      ++i;
    } else if (arg == "--frames") {
      o.frames = static_cast<int>(PositiveNumber("--frames", next));
      ++i;
    } else if (arg == "--threads") {
      o.threads = static_cast<int>(PositiveNumber("--threads", next));
      ++i;
    } else if (arg == "--repeat") {
      o.repeat = static_cast<int>(PositiveNumber("--repeat", next));
      ++i;
    } else if (arg == "--dump-plane") {
      if (next == nullptr) Usage("--dump-plane needs a folder");
      o.dumpDir = next;
      ++i;
    } else if (arg == "--plan") {
      o.plan = true;
    } else if (arg == "--cpus") {
      o.cpus = static_cast<int>(PositiveNumber("--cpus", next));
      ++i;
    } else if (arg == "--mem") {
      o.mem = PositiveNumber("--mem", next);
      ++i;
    } else if (arg.rfind("--", 0) == 0) {
      // Only a leading "--" marks an option, so a name with a single dash in front is still taken
      // as a file.
      Usage(("unknown option " + arg).c_str());
    } else {
      o.files.push_back(arg);
    }
  }
  // The planning and the in-flight mode read files.front(), and RunInFlight divides by the number
  // of files, so the list must not be empty past this point.
  if (o.files.empty()) Usage("no file given");
  // The header-only and read-only modes skip the work these three options measure. The test on
  // framesInFlight asks whether it holds a value, so "plan", stored as 0, is caught too.
  if ((o.stages || o.checkThreads || o.framesInFlight) && (o.headerOnly || o.readOnly))
    Usage("--stages, --check-threads and --frames-in-flight analyse; drop --header-only and --read-only");
  if (o.headerOnly && o.readOnly) Usage("--header-only already reads no pixels");
  if (o.frames && !o.framesInFlight) Usage("--frames goes with --frames-in-flight");
  return o;
}

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Writes the analysis plane as little-endian float32, row-major.
void DumpPlane(const std::string& dir, const std::string& path, const FitsImage& image) {
  std::filesystem::create_directories(dir);
  // The whole file name is kept and the suffix added: "night/a.fits" becomes "a.fits.f32" in the
  // dump folder.
  const auto out = std::filesystem::path(dir) / (std::filesystem::path(path).filename().string() + ".f32");
  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  // The floats go out just as they lie in memory, without a header, so the byte order is the
  // host's and a reader has to know the width and height from elsewhere.
  file.write(reinterpret_cast<const char*>(image.Pixels.data()),
             static_cast<std::streamsize>(image.Pixels.size() * sizeof(float)));
}

// The measuring stages that exist so far, in the order the analysis runs
// them, each timed on its own; the best time of each over the repeats.
struct StageTimes {
  // The position of a name is the index of its time in `best`, and RunStages fills `best` by
  // counting its laps. A new stage therefore needs its name here and its lap call there at the
  // same place in the order.
  static constexpr const char* kNames[] = {"max",    "background", "saturation", "detect", "halo",
                                           "hfr",    "shapes",     "photometry", "moffat", "artefacts",
                                           "streak", "field",      "pixel_noise"};
  static constexpr std::size_t kCount = std::size(kNames);
  double best[kCount];
  int stars = 0;
  int unsaturated = 0;
  int shapeStars = 0;
  int moffatFits = 0;

  // Starting at infinity lets the first measured time win the minimum, whatever it is.
  StageTimes() { std::fill(std::begin(best), std::end(best), std::numeric_limits<double>::infinity()); }
};

// Fills the fields of `result` that the stages measure (the artefact, streak
// and halo figures and the star counts).
void RunStages(const FitsImage& image, StageTimes& times, FrameResult& result) {
  std::size_t stage = 0;
  // Closes the current stage and opens the next. The new start is the same clock reading that
  // ended the old stage, so no time falls between two stages, and the bookkeeping here counts
  // towards the following one. With repeats of 12 ms, 9 ms and 10 ms a stage keeps 9 ms. There
  // must be exactly kCount calls per run, since `stage` indexes `best` without a check.
  auto lap = [&](Clock::time_point& start) {
    const auto now = Clock::now();
    times.best[stage] = std::min(times.best[stage], Milliseconds(now - start));
    ++stage;
    start = now;
  };
  auto start = Clock::now();
  // The largest value comes with the tile background, as in the analysis;
  // "max" stays in the list (about 0 ms).
  lap(start);
  const TileBackground background = StarDetector::ComputeTileBackground(image, 256, 5);
  const double maxValue = background.Largest;
  lap(start);
  const double saturation = StarDetector::SaturationLevel(image, maxValue);
  lap(start);
  std::vector<Star> stars = StarDetector::Detect(image, background, 5, 5000, saturation, 5);
  lap(start);
  // The halo runs on the sky figures, before anything that needs stars.
  result.SkyLevel = RoundTo(Stats::Median(background.Level), 1);
  result.BackgroundNoise = Stats::Median(background.Noise);
  // The pixel scale is read from `result` and not set in this function, so the caller has to pass
  // a result that is already described.
  const HaloResult halo = Halo::Measure(image, result.PixelScale, result.SkyLevel, result.BackgroundNoise);
  result.HaloSpread = halo.Spread;
  result.HaloGlow = halo.Glow;
  lap(start);
  // The median diameter is worked out inside the "hfr" lap, though the shapes and the fallback
  // FWHM use it as well.
  std::vector<double> diameters;
  for (const Star& s : stars) diameters.push_back(s.Diameter);
  const double medianDiameter = Stats::Median(diameters);
  Hfr::Measure(image, stars, Stats::Median(background.Level), medianDiameter);
  lap(start);
  const auto shapes = WeightedShapes::Measure(image, stars, 300, medianDiameter);
  lap(start);
  // The frame's star FWHM as the analysis takes it: the median adaptive FWHM
  // of at least 5 shaped stars, else the median diameter (2 decimals each).
  std::vector<double> fwhms;
  for (const Star& s : stars)
    if (!std::isnan(s.WEllip) && !std::isnan(s.Fwhm)) fwhms.push_back(s.Fwhm);
  // Both widths are stored before result.StarFwhm() is called for the photometry. With 4 usable
  // stars only the median diameter is set here; from 5 on the adaptive width is set too.
  result.MedianFwhm = RoundTo(medianDiameter, 2);
  if (fwhms.size() >= 5) result.PsfFwhm = RoundTo(Stats::Median(fwhms), 2);
  Photometry::Measure(image, stars, result.StarFwhm());
  lap(start);
  const auto moffat = MoffatPsf::Measure(image, stars, saturation);
  lap(start);
  // The analysis stops before these for a frame without stars; they then
  // find no stack and take no time.
  Ghost::MeasureArtefacts(image, stars, result);
  lap(start);
  Ghost::MeasureStreak(image, stars, result);
  lap(start);
  FieldMapper::ShapeOf(stars, image.Width, image.Height, FieldMapper::kColumns);
  lap(start);
  result.SkyNoise = RoundTo(PixelNoise::Measure(image), 2);
  lap(start);
  // The counts are overwritten on each repeat, unlike the times, which keep their best. An empty
  // Moffat result counts as 0 fits.
  times.shapeStars = static_cast<int>(shapes.size());
  times.moffatFits = moffat ? moffat->Count : 0;
  times.stars = static_cast<int>(stars.size());
  times.unsaturated = static_cast<int>(std::count_if(stars.begin(), stars.end(), [](const Star& s) { return !s.Saturated; }));
}

std::string StagesJson(const StageTimes& times) {
  std::string json = ",\"stages_ms\":{";
  for (std::size_t i = 0; i < StageTimes::kCount; ++i) {
    if (i > 0) json += ",";
    json += Corvane::Bench::JsonString(StageTimes::kNames[i]);
    json += ":";
    json += Corvane::Bench::JsonNumber(RoundTo(times.best[i], 3));
  }
  json += "},\"stars\":" + std::to_string(times.stars) + ",\"unsaturated_stars\":" + std::to_string(times.unsaturated);
  json += ",\"shape_stars\":" + std::to_string(times.shapeStars) + ",\"moffat_fits\":" + std::to_string(times.moffatFits);
  return json;
}

// Peak resident memory of the whole process so far (getrusage), in MiB.
double PeakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

double Mb(std::size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// Whether the analysis gives the same result, star list and every other
// number to the bit, on one thread and on all threads of the engine's pool
// (the JSON writes the shortest text that reads back, so equal texts mean
// equal bits).
bool SameOnOneAndAllThreads(const FitsImage& image, const std::string& path) {
  std::string one;
  std::string all;
  // An arena of one slot leaves the calling thread alone with the parallel loops. The second arena
  // takes the default size, which a --threads limit caps as well, so the comparison is then with
  // that many threads.
  tbb::task_arena(1).execute([&] { one = Corvane::Bench::ResultToJson(FrameAnalyzer::Analyze(image, path)); });
  tbb::task_arena(tbb::task_arena::automatic).execute([&] {
    all = Corvane::Bench::ResultToJson(FrameAnalyzer::Analyze(image, path));
  });
  return one == all;
}

// Reads one file `repeat` times and prints one line with the best times. The first failure ends
// the repeats and drops the result, yet the line is still printed with the error text, so one bad
// file doesn't stop the run over the others.
void RunFile(const Options& o, const std::string& path) {
  const bool analyze = !o.headerOnly && !o.readOnly && !o.stages;
  double bestRead = std::numeric_limits<double>::infinity();
  double bestAnalyze = std::numeric_limits<double>::infinity();
  std::optional<FrameResult> result;
  std::optional<std::string> error;
  std::optional<bool> identical;
  std::size_t framePeak = 0;  // the engine's frame-sized allocations, read and analysis
  double pixels = 0;
  StageTimes stages;
  for (int run = 0; run < o.repeat; ++run) {
    try {
      // The baseline is taken and the peak reset on each repeat, so pixel memory already in use
      // before the read is not charged to this frame.
      const std::size_t before = PixelBytesInUse();
      ResetPixelBytesPeak();
      auto start = Clock::now();
      FitsImage image = o.headerOnly ? FitsReader::ReadHeaderOnly(path) : FitsReader::Read(path);
      bestRead = std::min(bestRead, Milliseconds(Clock::now() - start));
      if (run == 0 && !o.dumpDir.empty() && !o.headerOnly) DumpPlane(o.dumpDir, path, image);
      if (analyze) {
        start = Clock::now();
        result = FrameAnalyzer::Analyze(image, path);
        bestAnalyze = std::min(bestAnalyze, Milliseconds(Clock::now() - start));
      } else {
        // The description comes first because RunStages adds its figures to this result and needs
        // the pixel scale in it.
        result = FrameDescription::Describe(image, path);
        if (o.stages) RunStages(image, stages, *result);
      }
      // Taken before the thread comparison below, whose two extra analyses would otherwise count
      // towards the frame's peak.
      framePeak = std::max(framePeak, PixelBytesPeak() - before);
      pixels = static_cast<double>(image.Width) * static_cast<double>(image.Height);
      if (run == 0 && o.checkThreads) identical = SameOnOneAndAllThreads(image, path);
    } catch (const std::exception& e) {
      error = DescribeException(e);
      result.reset();
      break;
    }
  }
  using Corvane::Bench::JsonNumber;
  std::string line = "{\"path\":" + Corvane::Bench::JsonString(path);
  line += ",\"error\":" + (error ? Corvane::Bench::JsonString(*error) : std::string("null"));
  // After an error the times are null even if earlier repeats succeeded; without one the minimum
  // is finite, because at least one repeat has run.
  line += ",\"read_ms\":" + (error ? std::string("null") : JsonNumber(RoundTo(bestRead, 3)));
  line += ",\"analyze_ms\":" + (error || !analyze ? std::string("null") : JsonNumber(RoundTo(bestAnalyze, 3)));
  // This is a high-water mark of the whole process, so with several files a later line is never
  // lower than an earlier one. The pixel peak is counted per file.
  line += ",\"peak_rss_mb\":" + JsonNumber(RoundTo(PeakRssMb(), 1));
  line += ",\"pixel_peak_mb\":" + JsonNumber(RoundTo(Mb(framePeak), 1));
  // For a frame of 4000 x 3000 pixels and a peak of 96,000,000 bytes this gives 8, and the pixel
  // peak above reads 91.6 MiB.
  line += ",\"pixel_bytes_per_pixel\":" +
          (error || pixels <= 0 ? std::string("null") : JsonNumber(RoundTo(static_cast<double>(framePeak) / pixels, 2)));
  if (o.checkThreads) line += ",\"threads_identical\":" + (identical ? std::string(*identical ? "true" : "false") : "null");
  if (o.stages && !error) line += StagesJson(stages);
  line += ",\"result\":" + (result ? Corvane::Bench::ResultToJson(*result) : std::string("null"));
  line += "}\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
}

// The scan's way of using the machine: `workers` threads, each reading and
// analysing one frame after another (the files in turn, `frames` in all),
// while every analysis also runs its data-parallel loops on the shared pool.
void RunInFlight(const Options& o) {
  const int workers = *o.framesInFlight > 0 ? *o.framesInFlight : WorkerPlanning::PlanWorkers(o.files.front(), 1);
  // Without --frames each worker gets four frames on average: 3 workers make 12 frames.
  const int frames = o.frames.value_or(4 * workers);
  std::atomic<int> next{0};
  std::atomic<long long> stars{0};
  std::mutex errorLock;
  std::optional<std::string> error;
  const std::size_t before = PixelBytesInUse();
  ResetPixelBytesPeak();
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back([&] {
      // The atomic counter gives each frame number to one worker only, and a quick worker simply
      // takes more of them. Two files and 5 frames are read as first, second, first, second,
      // first.
      for (int i = next++; i < frames; i = next++) {
        const std::string& path = o.files[static_cast<std::size_t>(i) % o.files.size()];
        try {
          const FitsImage image = FitsReader::Read(path);
          stars += FrameAnalyzer::Analyze(image, path).NStars;
        } catch (const std::exception& e) {
          // Nothing may leave the thread function, as an escaping exception would end the program.
          // Only the first error is kept, and the worker goes on with the next frame.
          const std::lock_guard<std::mutex> guard(errorLock);
          if (!error) error = DescribeException(e);
        }
      }
    });
  }
  // The threads use the locals of this function by reference, so they must be joined before those
  // are read or go out of scope.
  for (std::thread& t : threads) t.join();
  const double wall = Milliseconds(Clock::now() - start);
  using Corvane::Bench::JsonNumber;
  std::string line = "{\"paths\":[";
  for (std::size_t i = 0; i < o.files.size(); ++i) {
    if (i > 0) line += ',';
    line += Corvane::Bench::JsonString(o.files[i]);
  }
  line += "],\"error\":" + (error ? Corvane::Bench::JsonString(*error) : std::string("null"));
  line += ",\"frames_in_flight\":" + std::to_string(workers) + ",\"frames\":" + std::to_string(frames);
  line += ",\"wall_ms\":" + JsonNumber(RoundTo(wall, 3));
  // Frames that failed count here too. 12 frames in 3000 ms give 4 per second.
  line += ",\"frames_per_s\":" + JsonNumber(RoundTo(frames * 1000.0 / wall, 3));
  line += ",\"stars\":" + std::to_string(stars.load());
  line += ",\"peak_rss_mb\":" + JsonNumber(RoundTo(PeakRssMb(), 1));
  line += ",\"pixel_peak_mb\":" + JsonNumber(RoundTo(Mb(PixelBytesPeak() - before), 1));
  line += "}\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  // The limit holds only while this object lives, so it is kept until main returns. It bounds the
  // TBB threads, not the worker threads RunInFlight starts itself.
  std::unique_ptr<tbb::global_control> limit;
  if (o.threads > 0)
    limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                  static_cast<std::size_t>(o.threads));

  // Planning prints the worker count for the first file and ends, even when --frames-in-flight was
  // given too. Either figure can be replaced alone; the other stays the machine's own.
  if (o.plan) {
    SystemResources resources = SystemResources::Current();
    if (o.cpus) resources.Processors = *o.cpus;
    if (o.mem) resources.AvailableMemory = *o.mem;
    const int workers = WorkerPlanning::PlanWorkers(o.files.front(), 1, resources);
    std::printf("{\"path\":%s,\"cpus\":%d,\"mem\":%lld,\"workers\":%d}\n",
                Corvane::Bench::JsonString(o.files.front()).c_str(), resources.Processors,
                static_cast<long long>(resources.AvailableMemory), workers);
    return 0;
  }
  // Frames follow one another as in a scan, which keeps freed frame blocks
  // for the next frame.
  const KeepPixelBlocks keep;
  if (o.framesInFlight) {
    RunInFlight(o);
    return 0;
  }
  for (const auto& path : o.files) RunFile(o, path);
  return 0;
}
