#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace Brannic::Engine {

// Raw storage for PixelAllocator: huge-page aligned and advised from 4 MiB on.
// `bytes` of FreePixelBytes is the size that was allocated.
void* AllocatePixelBytes(std::size_t bytes);
void FreePixelBytes(void* p, std::size_t bytes) noexcept;

// Bytes of PixelAllocator storage in use in the whole process, and the most in
// use at once since the process started or since the last ResetPixelBytesPeak.
// For benchmarks that check a frame's memory against the worker planning's
// assumption; any thread.
std::size_t PixelBytesInUse() noexcept;
// Bytes of freed blocks kept for the next frame (see KeepPixelBlocks); 0 when
// no storage is in use and no scope is open.
std::size_t KeptPixelBytes() noexcept;
std::size_t PixelBytesPeak() noexcept;
void ResetPixelBytesPeak() noexcept;

// While one of these lives, freed frame-sized blocks are kept for the next
// frame even when no frame is in flight. A run that measures frames one after
// another (one worker, or frame after frame on one thread) would otherwise
// return every block at the end of each frame and have the kernel clear fresh
// pages for the next one, which costs about a fifth of a frame's time. The
// last one to go returns the kept blocks, so an idle program holds none.
class KeepPixelBlocks {
 public:
  KeepPixelBlocks();
  ~KeepPixelBlocks();
  KeepPixelBlocks(const KeepPixelBlocks&) = delete;
  KeepPixelBlocks& operator=(const KeepPixelBlocks&) = delete;
};

// Allocator for frame-sized arrays. Two things make a 100 MB plane cheap:
// elements are left uninitialised on resize (every reader and stage writes
// each element anyway, and zero-filling costs as much as the read itself), and
// large blocks are aligned to 2 MiB and offered to the kernel as transparent
// huge pages, which cuts the page faults of first touch by a factor of 512.
template <typename T>
class PixelAllocator {
 public:
  using value_type = T;

  PixelAllocator() noexcept = default;
  template <typename U>
  PixelAllocator(const PixelAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(AllocatePixelBytes(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { FreePixelBytes(p, n * sizeof(T)); }

  // Default-initialise (leave trivially constructible values unset) when no
  // value is given; construct normally otherwise.
  template <typename U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  template <typename U>
  friend bool operator==(const PixelAllocator&, const PixelAllocator<U>&) noexcept {
    return true;
  }
};

// A frame-sized float plane. Unlike std::vector<float>, resize() leaves new
// elements unset.
using PixelBuffer = std::vector<float, PixelAllocator<float>>;

}  // namespace Brannic::Engine
