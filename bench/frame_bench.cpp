// frame_bench: reads (and, once the pipeline exists, analyses) frames and
// prints one JSON object per file. A developer tool; see bench/README.md.

#include <tbb/global_control.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ResultJson.h"
#include "engine/Error.h"
#include "engine/FitsReader.h"
#include "engine/FrameAnalyzer.h"
#include "engine/Hfr.h"
#include "engine/Numbers.h"
#include "engine/Photometry.h"
#include "engine/StarDetector.h"
#include "engine/Stats.h"

namespace {

using namespace Brannic::Engine;
using Clock = std::chrono::steady_clock;

struct Options {
  bool headerOnly = false;
  bool stages = false;
  int threads = 0;  // 0: all
  int repeat = 1;
  std::string dumpDir;
  bool plan = false;
  std::optional<int> cpus;
  std::optional<std::int64_t> mem;
  std::vector<std::string> files;
};

[[noreturn]] void Usage(const char* why) {
  std::fprintf(stderr,
               "frame_bench: %s\n"
               "usage: frame_bench [--header-only] [--stages] [--threads N] [--repeat R] [--dump-plane DIR]\n"
               "                   [--plan [--cpus N --mem BYTES]] FILE...\n",
               why);
  std::exit(2);
}

std::int64_t PositiveNumber(const char* flag, const char* text) {
  const auto value = ParseInt64(text == nullptr ? "" : text);
  if (!value || *value < 1) Usage((std::string(flag) + " needs a positive whole number").c_str());
  return *value;
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--header-only") {
      o.headerOnly = true;
    } else if (arg == "--stages") {
      o.stages = true;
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
      Usage(("unknown option " + arg).c_str());
    } else {
      o.files.push_back(arg);
    }
  }
  if (o.files.empty()) Usage("no file given");
  if (o.stages && o.headerOnly) Usage("--stages needs the pixels; drop --header-only");
  return o;
}

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Writes the analysis plane as little-endian float32, row-major.
void DumpPlane(const std::string& dir, const std::string& path, const FitsImage& image) {
  std::filesystem::create_directories(dir);
  const auto out = std::filesystem::path(dir) / (std::filesystem::path(path).filename().string() + ".f32");
  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(image.Pixels.data()),
             static_cast<std::streamsize>(image.Pixels.size() * sizeof(float)));
}

// The measuring stages that exist so far, in the order the analysis runs
// them, each timed on its own; the best time of each over the repeats.
struct StageTimes {
  static constexpr const char* kNames[] = {"max", "background", "saturation", "detect", "hfr", "photometry"};
  static constexpr std::size_t kCount = std::size(kNames);
  double best[kCount];
  int stars = 0;
  int unsaturated = 0;

  StageTimes() { std::fill(std::begin(best), std::end(best), std::numeric_limits<double>::infinity()); }
};

void RunStages(const FitsImage& image, StageTimes& times) {
  std::size_t stage = 0;
  auto lap = [&](Clock::time_point& start) {
    const auto now = Clock::now();
    times.best[stage] = std::min(times.best[stage], Milliseconds(now - start));
    ++stage;
    start = now;
  };
  auto start = Clock::now();
  const double maxValue = Stats::MaxOrZero(image.Plane());
  lap(start);
  const TileBackground background = StarDetector::ComputeTileBackground(image, 256);
  lap(start);
  const double saturation = StarDetector::SaturationLevel(image, maxValue);
  lap(start);
  std::vector<Star> stars = StarDetector::Detect(image, background, 5, 5000, saturation, 5);
  lap(start);
  std::vector<double> diameters;
  for (const Star& s : stars) diameters.push_back(s.Diameter);
  const double medianDiameter = Stats::Median(diameters);
  Hfr::Measure(image, stars, Stats::Median(background.Level), medianDiameter);
  lap(start);
  // Without the later stages there is no PSF FWHM yet: the frame's star FWHM
  // is then the median diameter to 2 decimals, as in the full analysis.
  Photometry::Measure(image, stars, RoundTo(medianDiameter, 2));
  lap(start);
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
  return json;
}

void RunFile(const Options& o, const std::string& path) {
  double bestRead = std::numeric_limits<double>::infinity();
  std::optional<FrameResult> result;
  std::optional<std::string> error;
  StageTimes stages;
  for (int run = 0; run < o.repeat; ++run) {
    try {
      const auto start = Clock::now();
      FitsImage image = o.headerOnly ? FitsReader::ReadHeaderOnly(path) : FitsReader::Read(path);
      bestRead = std::min(bestRead, Milliseconds(Clock::now() - start));
      result = FrameAnalyzer::Describe(image, path);
      if (run == 0 && !o.dumpDir.empty() && !o.headerOnly) DumpPlane(o.dumpDir, path, image);
      if (o.stages) RunStages(image, stages);
    } catch (const std::exception& e) {
      error = DescribeException(e);
      result.reset();
      break;
    }
  }
  std::string line = "{\"path\":" + Corvane::Bench::JsonString(path);
  line += ",\"error\":" + (error ? Corvane::Bench::JsonString(*error) : std::string("null"));
  line += ",\"read_ms\":" + (error ? std::string("null") : Corvane::Bench::JsonNumber(RoundTo(bestRead, 3)));
  line += ",\"analyze_ms\":null";
  if (o.stages && !error) line += StagesJson(stages);
  line += ",\"result\":" + (result ? Corvane::Bench::ResultToJson(*result) : std::string("null"));
  line += "}\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  std::unique_ptr<tbb::global_control> limit;
  if (o.threads > 0)
    limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                  static_cast<std::size_t>(o.threads));

  if (o.plan) {
    SystemResources resources = SystemResources::Current();
    if (o.cpus) resources.Processors = *o.cpus;
    if (o.mem) resources.AvailableMemory = *o.mem;
    const int workers = FrameAnalyzer::PlanWorkers(o.files.front(), 1, resources);
    std::printf("{\"path\":%s,\"cpus\":%d,\"mem\":%lld,\"workers\":%d}\n",
                Corvane::Bench::JsonString(o.files.front()).c_str(), resources.Processors,
                static_cast<long long>(resources.AvailableMemory), workers);
    return 0;
  }
  for (const auto& path : o.files) RunFile(o, path);
  return 0;
}
