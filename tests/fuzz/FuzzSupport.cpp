/*
 * Gives fuzz targets their scratch files, a guarded run through the image readers and a way to
 * report findings. An input is written under a path that carries the process id, and that path is
 * then handed to the readers. The header is read first, because its declared size decides whether
 * the pixels are read too. File trouble and findings both end in an abort, so a run cannot carry
 * on with a stale or partial input.
 */
#include "FuzzSupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "engine/base/Error.h"
#include "engine/read/FitsReader.h"

namespace Corvane::Fuzz {
namespace {

// Frames above this many samples are legitimate but need gigabytes; the
// fuzzer's memory limit would report them as findings, so they are only
// described, not read.
constexpr std::int64_t kMaxFuzzSamples = std::int64_t{1} << 24;

// Multiplies the axis lengths, so 7 x 5 x 3 gives 105. A missing NAXIS, or a missing or
// non-positive length reached before the limit is passed, gives 0. Past the limit the product
// stops growing, as the caller only compares it.
std::int64_t DeclaredSamples(const Brannic::Engine::HeaderMap& header) {
  const std::string* naxis = header.Find("NAXIS");
  if (naxis == nullptr) return 0;
  const int n = std::atoi(naxis->c_str());
  std::int64_t samples = 1;
  for (int i = 1; i <= n && i <= 16; ++i) {
    const std::string* axis = header.Find("NAXIS" + std::to_string(i));
    const long long length = axis == nullptr ? 0 : std::atoll(axis->c_str());
    if (length <= 0) return 0;
    if (samples > kMaxFuzzSamples) break;
    samples *= length;
  }
  return samples;
}

}  // namespace

const std::string& WriteInput(const std::uint8_t* data, std::size_t size, const std::string& extension) {
  static std::map<std::string, std::string> paths;
  // Map nodes stay put, so the returned reference survives later calls with other extensions.
  std::string& path = paths[extension];
  if (path.empty())
    path = (std::filesystem::temp_directory_path() /
            ("corvane-fuzz-" + std::to_string(getpid()) + extension))
               .string();
  WriteFile(path, data, size);
  return path;
}

const std::string& ScratchFolder() {
  // Never destroyed: the removal at exit runs after the statics are gone.
  static const std::string* const folder = [] {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path base = fs::is_directory("/dev/shm", error) && ::access("/dev/shm", W_OK) == 0
                              ? fs::path("/dev/shm")
                              : fs::temp_directory_path();
    const fs::path path = base / ("corvane-fuzz-" + std::to_string(getpid()));
    // A folder left under a reused process id must not leak into this run.
    fs::remove_all(path, error);
    fs::create_directories(path);
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(*folder, ignored);
    });
    return new std::string(path.string());
  }();
  return *folder;
}

void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  // An empty input skips the write but still leaves an empty file.
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
}

void ExerciseReaders(const std::string& path) {
  using namespace Brannic::Engine;
  (void)FitsReader::PeekPixelCount(path);
  std::int64_t samples = 0;
  try {
    const FitsImage header = FitsReader::ReadHeaderOnly(path);
    samples = DeclaredSamples(*header.Header);
  } catch (const Error&) {
  }
  // A refused header leaves 0 here, so Read still runs on that file.
  if (samples > kMaxFuzzSamples) return;
  try {
    const FitsImage image = FitsReader::Read(path);
    // Touch the result so that a wrong size shows up under the sanitizers.
    volatile float sink = 0;
    if (!image.Pixels.empty()) sink = image.Pixels.back();
    if (!image.Mosaic.empty()) sink = image.Mosaic.back();
    (void)sink;
  } catch (const Error&) {
  }
}

void Fail(const char* target, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", target, what.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace Corvane::Fuzz
