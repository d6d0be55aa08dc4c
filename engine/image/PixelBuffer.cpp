#include "engine/image/PixelBuffer.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>

namespace Brannic::Engine {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this a plain allocation is cheaper than rounding up to huge pages.
constexpr std::size_t kHugeThreshold = std::size_t{4} << 20;

// A few frame-sized blocks are allocated per frame, so counting them costs
// nothing measurable.
std::atomic<std::size_t> g_inUse{0};
std::atomic<std::size_t> g_peak{0};

void Count(std::size_t bytes) noexcept {
  const std::size_t now = g_inUse.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  std::size_t peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

}  // namespace

void* AllocatePixelBytes(std::size_t bytes) {
  if (bytes < kHugeThreshold) {
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (p == nullptr) throw std::bad_alloc();
    Count(bytes);
    return p;
  }
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = std::aligned_alloc(kHugePage, rounded);
  if (p == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  ::madvise(p, rounded, MADV_HUGEPAGE);  // a hint; failure only costs speed
#endif
  Count(bytes);
  return p;
}

void FreePixelBytes(void* p, std::size_t bytes) noexcept {
  std::free(p);
  if (p != nullptr) g_inUse.fetch_sub(bytes, std::memory_order_relaxed);
}

std::size_t PixelBytesInUse() noexcept { return g_inUse.load(std::memory_order_relaxed); }

std::size_t PixelBytesPeak() noexcept { return g_peak.load(std::memory_order_relaxed); }

void ResetPixelBytesPeak() noexcept { g_peak.store(g_inUse.load(std::memory_order_relaxed), std::memory_order_relaxed); }

}  // namespace Brannic::Engine
