#include "engine/PixelBuffer.h"

#include <sys/mman.h>

#include <cstdlib>

namespace Brannic::Engine {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this a plain allocation is cheaper than rounding up to huge pages.
constexpr std::size_t kHugeThreshold = std::size_t{4} << 20;

}  // namespace

void* AllocatePixelBytes(std::size_t bytes) {
  if (bytes < kHugeThreshold) {
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (p == nullptr) throw std::bad_alloc();
    return p;
  }
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = std::aligned_alloc(kHugePage, rounded);
  if (p == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  ::madvise(p, rounded, MADV_HUGEPAGE);  // a hint; failure only costs speed
#endif
  return p;
}

void FreePixelBytes(void* p) noexcept { std::free(p); }

}  // namespace Brannic::Engine
