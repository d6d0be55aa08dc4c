#include "engine/Morphology.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstddef>
#include <stdexcept>

namespace Brannic::Engine {
namespace {

// Row kernels with unaliased pointers, so that the compiler turns them into
// vector code (a frame is tens of millions of mask bytes).
void ErodeRow(const std::uint8_t* __restrict cur, const std::uint8_t* __restrict up, std::uint8_t* __restrict out,
              std::size_t w) {
  out[0] = 0;
  for (std::size_t x = 1; x < w; ++x) out[x] = cur[x] & cur[x - 1] & up[x] & up[x - 1];
}

void DilateRow(const std::uint8_t* __restrict cur, const std::uint8_t* __restrict down, std::uint8_t* __restrict out,
               std::size_t w) {
  for (std::size_t x = 0; x + 1 < w; ++x) out[x] = cur[x] | cur[x + 1] | down[x] | down[x + 1];
  out[w - 1] = cur[w - 1] | down[w - 1];
}

void DilateLastRow(const std::uint8_t* __restrict cur, std::uint8_t* __restrict out, std::size_t w) {
  for (std::size_t x = 0; x + 1 < w; ++x) out[x] = cur[x] | cur[x + 1];
  out[w - 1] = cur[w - 1];
}

}  // namespace

void Morphology::OpenInPlace(std::span<std::uint8_t> mask, int width, int height) {
  if (width <= 0 || height <= 0) return;
  const auto w = static_cast<std::size_t>(width);
  if (mask.size() < w * static_cast<std::size_t>(height))
    throw std::invalid_argument("Morphology::OpenInPlace: mask smaller than width x height");
  MaskBuffer scratch(w * static_cast<std::size_t>(height));
  std::uint8_t* const m = mask.data();
  std::uint8_t* const s = scratch.data();

  // 1. Erosion: scratch(x, y) is set when the 2 x 2 block with (x, y) as its
  //    lower-right corner is fully set. Row 0 and column 0 have no such block.
  tbb::parallel_for(tbb::blocked_range<int>(0, height), [&](const tbb::blocked_range<int>& rows) {
    for (int y = rows.begin(); y != rows.end(); ++y) {
      std::uint8_t* out = s + static_cast<std::size_t>(y) * w;
      if (y == 0) {
        std::fill(out, out + w, std::uint8_t{0});
      } else {
        const std::uint8_t* cur = m + static_cast<std::size_t>(y) * w;
        ErodeRow(cur, cur - w, out, w);
      }
    }
  });

  // 2. Dilation: a pixel is set when any 2 x 2 block it belongs to survived,
  //    that is when the block's lower-right corner (x or x + 1, y or y + 1)
  //    is set in the scratch mask; corners beyond the frame count as unset.
  tbb::parallel_for(tbb::blocked_range<int>(0, height), [&](const tbb::blocked_range<int>& rows) {
    for (int y = rows.begin(); y != rows.end(); ++y) {
      std::uint8_t* out = m + static_cast<std::size_t>(y) * w;
      const std::uint8_t* cur = s + static_cast<std::size_t>(y) * w;
      if (y + 1 < height) {
        DilateRow(cur, cur + w, out, w);
      } else {
        DilateLastRow(cur, out, w);
      }
    }
  });
}

}  // namespace Brannic::Engine
