// The cost of the upload records of many frames on disk, one thread, page
// cache warm (every pass is run once before it is timed).
//
//   bench/make_upload_frames.py DIR        (once: frames, session file, 200 MB frames)
//   build/bin/upload_record_bench DIR [--repeat R]
//
// Prints, per frame, the best of R passes over DIR/frames: the whole record
// without and with a N.I.N.A. session index, the checksum alone (open, read
// the first 51,200 bytes, SHA-256) with its bytes per second; then the
// checksum of each DIR/large frame (200 MB) and the peak resident memory
// before and after them.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/read/FitsReader.h"
#include "engine/FrameDescription.h"
#include "sessions/FrameRow.h"
#include "sessions/NinaSessionFiles.h"
#include "sessions/UploadPayloadBuilder.h"

using namespace Brannic::App;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double BestSeconds(int repeat, const std::function<void()>& pass) {
  pass();  // warms the page cache and the allocator
  double best = 1e300;
  for (int i = 0; i < repeat; ++i) {
    const auto start = Clock::now();
    pass();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: upload_record_bench DIR [--repeat R]\n");
    return 2;
  }
  const fs::path dir = argv[1];
  int repeat = 5;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::atoi(argv[i + 1]);
  }
  const std::vector<std::string> files = FilesIn(dir / "frames");
  if (files.empty()) {
    std::fprintf(stderr, "no frames in %s/frames\n", dir.c_str());
    return 1;
  }
  std::vector<std::unique_ptr<FrameRow>> rows;
  std::int64_t hashedBytes = 0;
  for (const std::string& path : files) {
    const auto image = Brannic::Engine::FitsReader::ReadHeaderOnly(path);
    rows.push_back(std::make_unique<FrameRow>(Brannic::Engine::FrameDescription::Describe(image, path)));
    hashedBytes += std::min<std::int64_t>(rows.back()->Result().FileSize, UploadPayloadBuilder::kChecksumBytes);
  }
  const NinaSessionFiles index = NinaSessionFiles::Load({(dir / "session").string()});
  const double n = static_cast<double>(rows.size());
  std::size_t sink = 0;

  const double checksum = BestSeconds(repeat, [&] {
    for (const auto& row : rows) {
      sink += UploadPayloadBuilder::CalculateFileChecksum(QString::fromStdString(row->Result().Path))->size();
    }
  });
  const double plain = BestSeconds(repeat, [&] {
    for (const auto& row : rows) sink += UploadPayloadBuilder::Build(row.get(), {}, nullptr).Checksum->size();
  });
  const double withIndex = BestSeconds(repeat, [&] {
    for (const auto& row : rows) sink += UploadPayloadBuilder::Build(row.get(), {}, &index).Checksum->size();
  });
  std::printf("frames %zu, %lld bytes hashed per pass, best of %d\n", rows.size(),
              static_cast<long long>(hashedBytes), repeat);
  std::printf("record without session index  %8.2f us/frame\n", plain / n * 1e6);
  std::printf("record with session index     %8.2f us/frame\n", withIndex / n * 1e6);
  std::printf("checksum alone                %8.2f us/frame  %7.1f MB/s  (%.0f %% of a record)\n",
              checksum / n * 1e6, hashedBytes / checksum / 1e6, 100 * checksum / plain);

  const long peakBefore = PeakKilobytes();
  for (const std::string& path : FilesIn(dir / "large")) {
    const QString name = QString::fromStdString(path);
    const double seconds = BestSeconds(repeat, [&] { sink += UploadPayloadBuilder::CalculateFileChecksum(name)->size(); });
    std::printf("checksum of %s (%lld bytes)  %8.2f us\n", fs::path(path).filename().c_str(),
                static_cast<long long>(fs::file_size(path)), seconds * 1e6);
  }
  std::printf("peak resident memory  %ld kB before the large frames, %ld kB after\n", peakBefore, PeakKilobytes());
  return sink == 0 ? 1 : 0;
}
