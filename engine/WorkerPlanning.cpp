// How many frames the scan analyses at once, and what the machine offers.

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "engine/read/FitsReader.h"
#include "engine/WorkerPlanning.h"
#include "engine/base/Numbers.h"

namespace Brannic::Engine {
namespace {

constexpr std::int64_t kMaxBudget = 671088640;  // 640 MiB for the pixel buffers of frames in flight
constexpr std::int64_t kBytesPerPixel = 8;        // analysis plane and the stages' scratch
constexpr std::int64_t kBytesPerBayerPixel = 24;  // the mosaic (4 sensor pixels) comes on top

int AffinityProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

// A control group's memory limit, when one is set (cgroup v2, then v1).
std::optional<std::int64_t> CgroupMemoryLimit() {
  for (const char* file : {"/sys/fs/cgroup/memory.max", "/sys/fs/cgroup/memory/memory.limit_in_bytes"}) {
    std::ifstream in(file);
    std::string text;
    if (!(in >> text) || text == "max") continue;
    const auto limit = ParseInt64(text);
    // cgroup v1 reports "no limit" as a huge page-aligned number.
    if (limit && *limit > 0 && *limit < (std::int64_t{1} << 60)) return limit;
  }
  return std::nullopt;
}

std::int64_t PhysicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<std::int64_t>(pages) * pageSize;
}

}  // namespace

SystemResources SystemResources::Current() {
  SystemResources resources;
  resources.Processors = AffinityProcessors();
  resources.AvailableMemory = PhysicalMemory();
  if (const auto limit = CgroupMemoryLimit())
    resources.AvailableMemory =
        resources.AvailableMemory > 0 ? std::min(resources.AvailableMemory, *limit) : *limit;
  return resources;
}

int WorkerPlanning::PlanWorkers(const std::string& firstPath, int keepFree) {
  return PlanWorkers(firstPath, keepFree, SystemResources::Current());
}

int WorkerPlanning::PlanWorkers(const std::string& firstPath, int keepFree, const SystemResources& resources) {
  const int cpu = std::max(1, resources.Processors - keepFree);
  const std::int64_t pixels = FitsReader::PeekPixelCount(firstPath);
  if (pixels <= 0) return cpu;

  bool bayer = false;
  bool colour = false;
  try {
    const FitsImage header = FitsReader::ReadHeaderOnly(firstPath);
    bayer = FitsReader::AnalysisBin(header) == 2;
    colour = FitsReader::IsRgbCube(*header.Header);
  } catch (const std::exception&) {
    bayer = false;
  }
  std::int64_t bytesPerFrame = pixels * (bayer ? kBytesPerBayerPixel : kBytesPerPixel);
  // A colour frame's read can hold more than that: a tile-compressed cube is
  // decoded whole (the table beside its three planes) before its luminance is
  // made, and an XISF data block is held whole beside the luminance.
  if (colour) bytesPerFrame = std::max(bytesPerFrame, FitsReader::PeekReadBytes(firstPath));
  const std::int64_t budget = std::min(resources.AvailableMemory / 4, kMaxBudget);
  if (budget <= 0) return cpu;
  const std::int64_t n = budget / bytesPerFrame;
  return static_cast<int>(std::clamp<std::int64_t>(n, 1, cpu));
}

}  // namespace Brannic::Engine
