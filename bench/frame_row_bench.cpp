// Frame rows at the size of a large scan: 20,000 frame results in memory,
// varied as a scan gives them, and N.I.N.A. session files of 20,000 image
// records over 40 nights (with weather). On one thread it times making the
// rows, finding and attaching each frame's record, and reading every row's
// status and effective values once; separately it times loading the session
// files, beside Python's json.load of the same files in the same run, and
// reports the index's memory.
//
//   build/bin/frame_row_bench [--frames N] [--nights K] [--repeat R]
//
// Prints one JSON object.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "engine/FrameResult.h"
#include "sessions/FrameRow.h"
#include "sessions/NinaSessionFiles.h"

namespace {

using Brannic::App::FrameRow;
using Brannic::App::NinaSessionFiles;
using Brannic::Engine::FrameResult;
using Clock = std::chrono::steady_clock;

// The steady clock keeps a change of the system time during a phase from distorting the result,
// and the fraction of a millisecond is kept.
double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Resident memory now, in MiB (not the peak: the index's own growth).
double ResidentMb() {
  // The first two fields of /proc/self/statm count pages, total and then resident, so the result
  // is scaled by the page size. If the file can't be opened or parsed, the function returns 0.
  long pages = 0;
  long resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// PlanFrames indexes the first six entries and MakeResults all eight, so the last two become
// object names but never folder or file names. A change of length has to be carried into both
// moduli.
const char* kTargets[] = {"M31", "M42", "NGC 7000", "IC 1396", "M101", "Sh2-129", "", ""};
const char* kFilters[] = {"L", "R", "G", "B", "Ha", "OIII", "SII"};

// One planned exposure, read by both WriteSessionFiles and MakeResults, so that a session record
// and its frame result carry the same file name and start time. Both also derive their varied
// values from the index.
struct Frame {
  std::string night;   // "2024-05-01"
  std::string folder;  // under the root
  std::string file;
  std::string start;   // ExposureStart, local wall time with seven fraction digits
  int index = 0;
};

std::string Two(int v) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", v);
  return text;
}

std::vector<Frame> PlanFrames(int frames, int nights) {
  std::vector<Frame> plan;
  plan.reserve(static_cast<std::size_t>(frames));
  // Rounded up so that the last frame still falls in a valid night: 20,000 frames over 40 nights
  // give 500 each, and frame 19,999 lands in night 39. WriteSessionFiles repeats this formula and
  // must stay in step with it.
  const int perNight = (frames + nights - 1) / nights;
  for (int i = 0; i < frames; ++i) {
    const int night = i / perNight;
    const int k = i % perNight;
    Frame f;
    f.index = i;
    // Months of 28 days keep the day valid without calendar rules: night 39 becomes month 3 + 1
    // and day 1 + 11, written 2024-04-12.
    f.night = "2024-" + Two(3 + night / 28) + "-" + Two(1 + night % 28);
    const char* target = kTargets[night % 6];
    f.folder = std::string(target) + "/" + f.night + "/LIGHT";
    const int seconds = 20 * 3600 + k * 2;  // one frame every 2 s from 20:00
    // Frame k = 499 starts 998 seconds after 20:00, so its time reads 20:16:38.1234567.
    f.start = f.night + "T" + Two(seconds / 3600 % 24) + ":" + Two(seconds / 60 % 60) + ":" + Two(seconds % 60) +
              ".1234567";
    char name[96];
    // The number restarts each night and every ninth night uses the bare word Light, so nights 0
    // and 9 both hold Light_L_00000.fits. A file name alone therefore doesn't identify a frame.
    std::snprintf(name, sizeof name, "%s_%s_%05d.fits", night % 9 == 0 ? "Light" : target, kFilters[k % 7], k);
    f.file = name;
    plan.push_back(f);
  }
  return plan;
}

// One image-metadata and one weather file per night, as N.I.N.A. writes them
// (Windows paths, numbers as numbers, a few as strings or null).
void WriteSessionFiles(const std::filesystem::path& root, const std::vector<Frame>& plan, int nights) {
  // The fixed seed gives the same session data on each run of the same build, which keeps timings
  // comparable.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<std::string> images(static_cast<std::size_t>(nights));
  std::vector<std::string> weather(static_cast<std::size_t>(nights));
  const std::size_t perNight = (plan.size() + static_cast<std::size_t>(nights) - 1) / static_cast<std::size_t>(nights);
  for (const Frame& f : plan) {
    // Must give the same night as PlanFrames. The rounded-up perNight keeps it below the size of
    // the images and weather vectors.
    const std::size_t night = static_cast<std::size_t>(f.index) / perNight;
    std::string& out = images[night];
    // The first record of a night opens the JSON array and later ones add a comma; the closing
    // bracket is added when the file is written.
    out += out.empty() ? "[\n" : ",\n";
    char record[1024];
    // Four backslashes in the source become two in the file and one once the JSON is parsed. The
    // path shares only the night and the file name with the result's path, so whole paths never
    // agree. Every 50th record has an HFR of 0 and every 13th an FWHM given as the string NaN. The
    // temporary strings behind c_str() live until the call ends.
    std::snprintf(record, sizeof record,
                  "  {\"ExposureNumber\": %d, \"FilePath\": \"C:\\\\Users\\\\obs\\\\%s\\\\%s\", "
                  "\"FilterName\": \"Ha\", \"ExposureStart\": \"%s\", \"Duration\": 300.0, \"Binning\": \"1x1\", "
                  "\"CameraTemp\": -10.0, \"Gain\": 100, \"Offset\": 50, \"ADUStDev\": %.3f, \"ADUMean\": %.3f, "
                  "\"ADUMedian\": %.1f, \"ADUMin\": 120, \"ADUMax\": 65535, \"DetectedStars\": %d, "
                  "\"HFR\": %s, \"HFRStDev\": %.4f, \"FWHM\": %s, \"Eccentricity\": %.4f, "
                  "\"GuidingRMS\": %.4f, \"GuidingRMSArcSec\": %.4f, \"GuidingRMSRA\": %.4f, "
                  "\"GuidingRMSRAArcSec\": %.4f, \"GuidingRMSDEC\": %.4f, \"GuidingRMSDECArcSec\": %.4f, "
                  "\"FocuserPosition\": %d, \"FocuserTemp\": %.2f, \"RotatorPosition\": \"NaN\", "
                  "\"PierSide\": \"West\", \"Airmass\": %.4f}",
                  f.index, f.night.c_str(), f.file.c_str(), f.start.c_str(), 40 + unit(random) * 10,
                  800 + unit(random) * 50, 790 + unit(random) * 50, static_cast<int>(500 + unit(random) * 1500),
                  f.index % 50 == 0 ? "0" : std::to_string(1.5 + unit(random)).c_str(), 0.2 + unit(random) * 0.1,
                  f.index % 13 == 0 ? "\"NaN\"" : std::to_string(2.5 + unit(random)).c_str(),
                  0.3 + unit(random) * 0.2, 0.5 + unit(random), 0.6 + unit(random), 0.4, 0.5, 0.4, 0.5,
                  10000 + f.index % 300, 8 + unit(random), 1.1 + unit(random));
    out += record;
    if (f.index % 30 == 0) {  // a weather sample every minute
      std::string& w = weather[night];
      w += w.empty() ? "[\n" : ",\n";
      // Reusing the buffer is possible because the image record has already been appended to its
      // night's text.
      std::snprintf(record, sizeof record,
                    "  {\"ExposureStart\": \"%s\", \"Temperature\": %.2f, \"DewPoint\": %.2f, \"Humidity\": %.1f, "
                    "\"Pressure\": %.1f, \"WindSpeed\": %.2f, \"WindDirection\": %.0f, \"WindGust\": null, "
                    "\"CloudCover\": %.0f, \"SkyTemperature\": %.2f, \"SkyBrightness\": %.2f, "
                    "\"SkyQuality\": %.2f}",
                    f.start.c_str(), 8 + unit(random), 2 + unit(random), 60 + unit(random) * 30, 1013.0,
                    unit(random) * 5, unit(random) * 360, unit(random) * 20, -20 + unit(random), unit(random),
                    20 + unit(random));
      w += record;
    }
  }
  for (int night = 0; night < nights; ++night) {
    const auto folder = root / ("SessionMetadata_" + std::to_string(night));
    std::filesystem::create_directories(folder);
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // anything loads it.
    std::ofstream(folder / "ImageMetaData.json") << images[static_cast<std::size_t>(night)] << "\n]\n";
    std::ofstream(folder / "WeatherData.json") << weather[static_cast<std::size_t>(night)] << "\n]\n";
  }
}

// Frame results as a scan hands them over: mostly measured lights with their
// header, some header-only, a few unreadable, flats, stacks.
std::vector<FrameResult> MakeResults(const std::filesystem::path& root, const std::vector<Frame>& plan) {
  std::vector<FrameResult> results;
  results.reserve(plan.size());
  for (const Frame& f : plan) {
    FrameResult r;
    r.Path = (root / f.folder / f.file).string();
    const int i = f.index;
    // The object changes every 500 frames, independent of the folder's target. With 500 frames a
    // night, night 8 has folder NGC 7000 but object M31, so header and path can disagree.
    const char* target = kTargets[(i / 500) % 8];
    r.Object = target;
    r.Filter = kFilters[i % 7];
    r.Instrument = "ZWO ASI2600MM Pro";
    r.ExpTime = i % 11 == 0 ? "300.0" : "120";
    // The same text as ExposureStart in the session record, which main passes to the index
    // together with the path.
    r.DateObs = f.start;
    r.ImageType = i % 97 == 0 ? "FLAT" : "LIGHT";
    r.Header->Set("SIMPLE", "T");
    // The remainders 97, 211, 173 and 499 are primes, so the rare cases overlap seldom instead of
    // always hitting the same frames.
    r.Header->Set("BITPIX", i % 211 == 0 ? "-32" : "16");
    r.Header->Set("NAXIS1", "6248");
    r.Header->Set("NAXIS2", "4176");
    r.Header->Set("IMAGETYP", r.ImageType);
    r.Header->Set("EXPTIME", r.ExpTime);
    r.Header->Set("OBJECT", r.Object);
    r.Header->Set("FILTER", r.Filter);
    r.Header->Set("DATE-OBS", r.DateObs);
    r.Header->Set("FOCALLEN", "530");
    r.Header->Set("XPIXSZ", "3.76");
    r.Width = 6248;
    r.Height = 4176;
    r.BitDepth = 16;
    r.FileSize = 52'199'040;
    r.AnalysisBin = i % 5 == 0 ? 2 : 1;
    // 206.265 x 3.76 / 530 is about 1.46 arcseconds per pixel, matching the focal length and pixel
    // size in the header. Bin 2 doubles it to 2.92.
    r.PixelScale = 1.46 * r.AnalysisBin;
    r.Altitude = 30 + (i % 600) * 0.1;
    // Every fourth frame keeps only its header values. Among the measured ones a multiple of 173
    // has zero stars, which is a different case from having no measurement.
    if (i % 4 != 0) {
      r.Measured = true;
      r.NStars = i % 173 == 0 ? 0 : 400 + i % 900;
      r.MedianHfr = 1.2 + (i % 100) * 0.01;
      r.HfrStDev = 0.3;
      r.MoffatFwhm = 2.1 + (i % 70) * 0.01;
      r.MoffatEccentricity = 0.35;
    }
    if (i % 499 == 0) r.Error = "InvalidDataException: Truncated FITS header";
    results.push_back(std::move(r));
  }
  return results;
}

// Times json.load inside the Python process, so the interpreter's start isn't counted, and takes
// the best of three passes over all files. Returns -1 if the pipe can't be opened or prints no
// number.
double PythonJsonLoadMs(const std::vector<std::string>& files) {
  const std::string listPath = (std::filesystem::temp_directory_path() / "frame_row_bench_files.txt").string();
  {
    // The inner scope closes the list, and so flushes it, before Python opens it.
    std::ofstream list(listPath);
    for (const auto& f : files) list << f << "\n";
  }
  // The shell gets the program in double quotes with real line breaks, so the Python code itself
  // must use single quotes. The doubled backslash leaves an escape for Python to read as a
  // newline.
  const std::string command =
      "/usr/bin/python3 -c \"import json,sys,time\n"
      "files=[l.rstrip('\\n') for l in open(sys.argv[1])]\n"
      "best=1e9\n"
      "for _ in range(3):\n"
      "  t=time.perf_counter()\n"
      "  for p in files:\n"
      "    with open(p,'rb') as f: json.load(f)\n"
      "  best=min(best,time.perf_counter()-t)\n"
      "print(best*1000)\" '" +
      listPath + "'";
  double ms = -1;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    if (std::fscanf(pipe, "%lf", &ms) != 1) ms = -1;
    pclose(pipe);
  }
  std::filesystem::remove(listPath);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 20000;
  int nights = 40;
  int repeat = 3;
  // Arguments are read in pairs: an unknown option is skipped with its value, and a last option
  // without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--frames") frames = std::atoi(argv[i + 1]);
    if (option == "--nights") nights = std::atoi(argv[i + 1]);
    if (option == "--repeat") repeat = std::atoi(argv[i + 1]);
  }
  frames = std::max(frames, 1);
  // Needs frames to be at least 1 already, since std::clamp requires its lower bound not to exceed
  // the upper. The result also keeps the division by nights valid.
  nights = std::clamp(nights, 1, frames);
  repeat = std::max(repeat, 1);
  QCoreApplication app(argc, argv);

  const auto root = std::filesystem::temp_directory_path() / ("frame_row_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(root);
  const std::vector<Frame> plan = PlanFrames(frames, nights);
  WriteSessionFiles(root, plan, nights);

  // Loading: best of the repeats; memory from the last one kept.
  double loadMs = 1e300;
  const double residentBefore = ResidentMb();
  NinaSessionFiles index;
  for (int r = 0; r < repeat; ++r) {
    // Replacing the previous round's index before the clock starts keeps that work out of the load
    // time.
    index = NinaSessionFiles();
    const auto start = Clock::now();
    index = NinaSessionFiles::Load({root.string()});
    loadMs = std::min(loadMs, MsSince(start));
  }
  // A difference between two readings of the whole process, so it can also include pages the
  // allocator still holds from earlier repeats.
  const double indexMb = ResidentMb() - residentBefore;
  const double pythonMs = PythonJsonLoadMs(index.Files());

  // The rows: best of the repeats for each phase, each repeat from fresh results.
  double guessMs = 1e300;
  double makeMs = 1e300;
  double makeGuessingMs = 1e300;
  double attachMs = 1e300;
  double readMs = 1e300;
  int attached = 0;
  int statusChars = 0;
  double checksum = 0;
  for (int r = 0; r < repeat; ++r) {
    // Built anew for each repeat because the rows take the results by move.
    std::vector<FrameResult> results = MakeResults(root, plan);
    std::vector<std::unique_ptr<FrameRow>> rows;
    rows.reserve(results.size());

    // The rows as the row itself guesses the target, then as the scan
    // workers hand the guess over beside the result (the guess timed apart).
    {
      // The copy is made before the clock starts, and it leaves the originals intact for the
      // phases below. The rows made from it are destroyed at the end of this block, outside any
      // measured time.
      std::vector<FrameResult> copies = results;
      std::vector<std::unique_ptr<FrameRow>> guessing;
      guessing.reserve(copies.size());
      const auto start = Clock::now();
      for (FrameResult& result : copies) guessing.push_back(std::make_unique<FrameRow>(std::move(result)));
      makeGuessingMs = std::min(makeGuessingMs, MsSince(start));
    }
    std::vector<QString> guesses;
    guesses.reserve(results.size());
    auto start = Clock::now();
    // Has to run before the next loop, which moves the results away.
    for (const FrameResult& result : results) guesses.push_back(FrameRow::GuessTarget(result));
    guessMs = std::min(guessMs, MsSince(start));

    start = Clock::now();
    for (std::size_t i = 0; i < results.size(); ++i) {
      rows.push_back(std::make_unique<FrameRow>(std::move(results[i]), std::move(guesses[i])));
    }
    makeMs = std::min(makeMs, MsSince(start));

    start = Clock::now();
    // Reset in each repeat, so the printed number is the count of one pass and not a sum over all
    // of them.
    attached = 0;
    for (auto& row : rows) {
      if (!row->IsLight()) continue;
      const FrameResult& result = row->Result();
      // An empty date is passed as no date at all. The view points into the result held by the
      // row, so no string is copied for the lookup.
      auto image = index.Find(result.Path, result.DateObs.empty() ? std::nullopt
                                                                  : std::optional<std::string_view>(result.DateObs));
      // Tested before the move on the next line, after which image may no longer hold its value. A
      // light without a record still goes through SetNina.
      if (image) ++attached;
      row->SetNina(std::move(image));
    }
    attachMs = std::min(attachMs, MsSince(start));

    start = Clock::now();
    statusChars = 0;
    checksum = 0;
    for (const auto& row : rows) {
      // The sums are printed at the end, so the compiler can't drop the reads as unused. Missing
      // values add 0.
      statusChars += static_cast<int>(row->Status().size());
      checksum += row->StatusBrush().red();
      checksum += row->EffectiveHfr().value_or(0) + row->EffectiveHfrStDev().value_or(0) +
                  row->EffectiveFwhm().value_or(0) + row->EffectiveEccentricity().value_or(0) +
                  row->GuidingRms().value_or(0) + row->Stars().value_or(0) + row->FwhmArcsec().value_or(0);
    }
    readMs = std::min(readMs, MsSince(start));
  }

  // rows_total_ms adds the best time of each phase, which may come from different repeats, and
  // leaves out guess_ms. The guessing total swaps in the rows that guess for themselves.
  std::printf(
      "{\"frames\": %d, \"nights\": %d, \"session_files\": %zu, \"attached\": %d, "
      "\"guess_ms\": %.1f, \"make_rows_ms\": %.1f, \"find_attach_ms\": %.1f, \"read_ms\": %.1f, "
      "\"rows_total_ms\": %.1f, \"make_rows_guessing_ms\": %.1f, \"rows_total_guessing_ms\": %.1f, "
      "\"load_ms\": %.1f, \"python_json_load_ms\": %.1f, \"index_resident_mb\": %.1f, "
      "\"weather_entries\": %zu, \"status_chars\": %d, \"checksum\": %.3f}\n",
      frames, nights, index.Files().size(), attached, guessMs, makeMs, attachMs, readMs, makeMs + attachMs + readMs,
      makeGuessingMs, makeGuessingMs + attachMs + readMs, loadMs,
      pythonMs, indexMb, index.WeatherCount(), statusChars, checksum);
  std::filesystem::remove_all(root);
  return 0;
}
