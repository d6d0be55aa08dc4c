#include "engine/image/PixelBuffer.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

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

// Freed large blocks kept for the next frame's block of the same size. The
// kernel clears every fresh page before handing it out, and for a frame's
// plane and detection mask that clearing costs about as much memory traffic as
// a pass over the plane; a block used again needs none. Blocks are kept only
// while other pixel storage is in use (frames are being measured) or a
// KeepPixelBlocks scope is open: the free that leaves nothing in use outside
// such a scope (of a block of any size), or the end of the last scope with
// nothing in use, returns them all, so an idle program holds none.
//
// Why that holds with frees on many threads: the count in use changes outside
// the lock, but whether to keep a block is decided under it, from the count
// as it is then, and every free that takes the count to 0 then takes the lock
// and returns what is kept. Whichever of a keeping free and a last free takes
// the lock second, nothing stays kept: either the keeping free sees the count
// at 0 and keeps nothing, or the last free finds the block and returns it.
constexpr std::size_t kMaxCachedBlocks = 4;
constexpr std::size_t kMaxCachedBytes = std::size_t{256} << 20;

struct BlockCache {
  struct Block {
    void* p = nullptr;
    std::size_t bytes = 0;  // rounded size
  };
  std::mutex lock;
  Block blocks[kMaxCachedBlocks];
  std::size_t count = 0;
  std::size_t bytes = 0;
  int keepers = 0;  // open KeepPixelBlocks scopes

  // A kept block of exactly `rounded` bytes, or nullptr. Without one, the
  // kept blocks (of other sizes) are returned before a fresh block is made,
  // so that kept memory never adds to what frames of another size take.
  void* Take(std::size_t rounded) {
    Block release[kMaxCachedBlocks];
    std::size_t released = 0;
    {
      const std::lock_guard<std::mutex> guard(lock);
      for (std::size_t i = count; i-- > 0;) {
        if (blocks[i].bytes != rounded) continue;
        void* p = blocks[i].p;
        bytes -= rounded;
        blocks[i] = blocks[--count];
        return p;
      }
      released = TakeAll(release);
    }
    for (std::size_t i = 0; i < released; ++i) std::free(release[i].p);
    return nullptr;
  }

  // Keeps `p` (already counted out of use) when there is room and storage is
  // still in use or a scope keeps blocks; frees it, and every kept block when
  // neither holds, otherwise.
  void Give(void* p, std::size_t rounded) {
    Block release[kMaxCachedBlocks];
    std::size_t released = 0;
    {
      const std::lock_guard<std::mutex> guard(lock);
      const bool inUse = g_inUse.load(std::memory_order_relaxed) > 0 || keepers > 0;
      if (inUse && count < kMaxCachedBlocks && bytes + rounded <= kMaxCachedBytes) {
        blocks[count++] = {p, rounded};
        bytes += rounded;
        return;
      }
      if (!inUse) released = TakeAll(release);
    }
    std::free(p);
    for (std::size_t i = 0; i < released; ++i) std::free(release[i].p);
  }

  // After a free that left no storage in use: returns every kept block unless
  // a scope keeps them or storage came into use again meanwhile.
  void Flush() {
    Block release[kMaxCachedBlocks];
    std::size_t released = 0;
    {
      const std::lock_guard<std::mutex> guard(lock);
      if (keepers > 0 || g_inUse.load(std::memory_order_relaxed) > 0) return;
      released = TakeAll(release);
    }
    for (std::size_t i = 0; i < released; ++i) std::free(release[i].p);
  }

  std::size_t Kept() {
    const std::lock_guard<std::mutex> guard(lock);
    return bytes;
  }

  void Open() {
    const std::lock_guard<std::mutex> guard(lock);
    ++keepers;
  }

  // Ends a scope; the last one returns every kept block when no storage is
  // in use (else the free that leaves none in use does).
  void Close() {
    Block release[kMaxCachedBlocks];
    std::size_t released = 0;
    {
      const std::lock_guard<std::mutex> guard(lock);
      if (--keepers > 0 || g_inUse.load(std::memory_order_relaxed) > 0) return;
      released = TakeAll(release);
    }
    for (std::size_t i = 0; i < released; ++i) std::free(release[i].p);
  }

 private:
  // Moves every kept block to `release` (under the lock); returns how many.
  std::size_t TakeAll(Block (&release)[kMaxCachedBlocks]) {
    const std::size_t taken = count;
    for (std::size_t i = 0; i < count; ++i) release[i] = blocks[i];
    count = 0;
    bytes = 0;
    return taken;
  }
};

BlockCache& Cache() {
  static BlockCache cache;
  return cache;
}

std::size_t Rounded(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

}  // namespace

void* AllocatePixelBytes(std::size_t bytes) {
  if (bytes < kHugeThreshold) {
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (p == nullptr) throw std::bad_alloc();
    Count(bytes);
    return p;
  }
  const std::size_t rounded = Rounded(bytes);
  if (void* kept = Cache().Take(rounded)) {
    Count(bytes);
    return kept;
  }
  void* p = std::aligned_alloc(kHugePage, rounded);
  if (p == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  ::madvise(p, rounded, MADV_HUGEPAGE);  // a hint; failure only costs speed
#endif
  Count(bytes);
  return p;
}

void FreePixelBytes(void* p, std::size_t bytes) noexcept {
  if (p == nullptr) return;
  const std::size_t left = g_inUse.fetch_sub(bytes, std::memory_order_relaxed) - bytes;
  if (bytes >= kHugeThreshold) {
    Cache().Give(p, Rounded(bytes));
    return;
  }
  std::free(p);
  // A block kept by a free on another thread that still saw this one in use
  // is returned here.
  if (left == 0) Cache().Flush();
}

KeepPixelBlocks::KeepPixelBlocks() { Cache().Open(); }

KeepPixelBlocks::~KeepPixelBlocks() { Cache().Close(); }

std::size_t PixelBytesInUse() noexcept { return g_inUse.load(std::memory_order_relaxed); }

std::size_t KeptPixelBytes() noexcept { return Cache().Kept(); }

std::size_t PixelBytesPeak() noexcept { return g_peak.load(std::memory_order_relaxed); }

void ResetPixelBytesPeak() noexcept { g_peak.store(g_inUse.load(std::memory_order_relaxed), std::memory_order_relaxed); }

}  // namespace Brannic::Engine
