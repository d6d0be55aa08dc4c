#pragma once

#include <cstdint>
#include <string>

namespace Brannic::Engine {

// What the machine offers the scan: processors this process may run on and
// the memory available to it.
struct SystemResources {
  int Processors = 1;
  std::int64_t AvailableMemory = 0;  // bytes

  // Processors in the process's CPU affinity set; memory is the physical
  // memory, cut to the control group's limit where one is set.
  static SystemResources Current();
};

// How many frames the scan analyses at once. Static, no state, any thread.
class WorkerPlanning {
 public:
  // How many frames to analyse at once: the processors less `keepFree`, cut by
  // a memory budget (a quarter of the available memory, at most 640 MiB) over
  // 8 bytes an analysis pixel (24 for a Bayer frame) of the first frame, or
  // for a colour frame what its read holds when that is more
  // (FitsReader::PeekReadBytes). At least 1. Never fails.
  static int PlanWorkers(const std::string& firstPath, int keepFree);
  static int PlanWorkers(const std::string& firstPath, int keepFree, const SystemResources& resources);
};

}  // namespace Brannic::Engine
