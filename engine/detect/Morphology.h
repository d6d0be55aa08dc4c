#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/image/PixelBuffer.h"

namespace Brannic::Engine {

// A frame-sized mask, one byte a pixel (0 or 1), row-major like the pixel
// plane. Uses the pixel allocator, so a new mask is not zero-filled.
using MaskBuffer = std::vector<std::uint8_t, PixelAllocator<std::uint8_t>>;

// Binary morphology on detection masks. Static members, no state, any thread.
class Morphology {
 public:
  // Replaces `mask` (width x height bytes, each 0 or 1) by its opening with a
  // 2 x 2 square: a pixel stays set exactly when it belongs to a fully set
  // 2 x 2 block inside the frame, so isolated pixels and lines one pixel wide
  // disappear. Two data-parallel passes over rows (erosion into a scratch
  // mask, then dilation back); the result does not depend on scheduling.
  // Throws std::invalid_argument when the mask holds fewer than width x height
  // bytes. Detection opens bit masks row by row (below); this byte form is
  // their plain reference, kept for the tests that hold them to it.
  static void OpenInPlace(std::span<std::uint8_t> mask, int width, int height);

  // The two halves of the same opening for one row of `words` words of a
  // BitMask (bits past the width 0), 64 pixels a step, for passes that open
  // rows as they make them.
  // ErodeRow: the erosion of a row below row 0 from the row (`cur`) and the
  // one above (`up`). DilateRow: the opened row from the erosions of the row
  // (`cur`) and of the one below (`down`; null for the last row).
  static void ErodeRow(const std::uint64_t* cur, const std::uint64_t* up, std::uint64_t* out, std::size_t words);
  static void DilateRow(const std::uint64_t* cur, const std::uint64_t* down, std::uint64_t* out, std::size_t words);
};

}  // namespace Brannic::Engine
