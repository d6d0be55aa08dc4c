#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/detect/BitMask.h"

namespace Brannic::Engine {

// One 4-connected group of set mask pixels.
struct Region {
  // Pixel indices (y * width + x) in the order the search reached them; absent
  // when the area exceeded the largest area given to the search.
  std::optional<std::vector<std::int64_t>> Pixels;
  int MinX = 0;  // smallest column
  int MinY = 0;  // smallest row
  int EndX = 0;  // largest column + 1
  int EndY = 0;  // largest row + 1
  int Area = 0;  // number of pixels
};

// Connected-region search over detection masks. Static, no state, any thread.
class ConnectedComponents {
 public:
  // The 4-connected regions of `mask` (width x height bytes, non-zero = set),
  // in the index order of their first pixel (top row, leftmost pixel of that
  // row); diagonal neighbours do not connect. Each region is grown depth-first
  // from its first pixel, taking neighbours in the order left, right, up, down.
  // A region larger than maxArea keeps its area and box but no pixel list.
  // Consumes the mask: every byte is 0 afterwards. Runs on the calling thread.
  // Throws std::invalid_argument when the mask holds fewer than width x height
  // bytes. Detection takes the bit form below; this one is its plain
  // reference.
  static std::vector<Region> Regions(std::span<std::uint8_t> mask, int width, int height, int maxArea);

  // The same regions, in the same order and with the same areas and boxes,
  // from a bit mask; whole words of unset pixels are skipped at once. A pixel
  // list holds the same pixels (when all fit), listed run by run in the order
  // the search took the runs. Consumes the mask likewise.
  static std::vector<Region> Regions(BitMask& mask, int maxArea);
};

}  // namespace Brannic::Engine
