#include "engine/detect/ConnectedComponents.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace Brannic::Engine {
namespace {

// Index of the first non-zero byte at or after `from`, or `end`. A detection
// mask is almost all zeros, so whole 8-byte words are skipped at once.
std::size_t NextSet(const std::uint8_t* mask, std::size_t from, std::size_t end) {
  std::size_t i = from;
  while (i < end && (i & 7) != 0) {
    if (mask[i] != 0) return i;
    ++i;
  }
  while (i + 8 <= end) {
    std::uint64_t word;
    std::memcpy(&word, mask + i, sizeof word);
    if (word != 0) break;
    i += 8;
  }
  while (i < end && mask[i] == 0) ++i;
  return i;
}

}  // namespace

std::vector<Region> ConnectedComponents::Regions(std::span<std::uint8_t> mask, int width, int height,
                                                 int maxArea) {
  std::vector<Region> regions;
  if (width <= 0 || height <= 0) return regions;
  const auto w = static_cast<std::int64_t>(width);
  const auto n = static_cast<std::size_t>(w * height);
  if (mask.size() < n) throw std::invalid_argument("ConnectedComponents::Regions: mask smaller than width x height");
  std::uint8_t* const m = mask.data();
  // The pixel list may reach maxArea + 1 entries before the region is known
  // to be too large; a negative limit keeps no pixels at all.
  const std::size_t listLimit = maxArea < 0 ? 0 : static_cast<std::size_t>(maxArea) + 1;

  std::vector<std::int64_t> stack;
  for (std::size_t start = NextSet(m, 0, n); start < n; start = NextSet(m, start + 1, n)) {
    Region region;
    region.MinX = static_cast<int>(static_cast<std::int64_t>(start) % w);
    region.MinY = static_cast<int>(static_cast<std::int64_t>(start) / w);
    region.EndX = region.MinX + 1;
    region.EndY = region.MinY + 1;
    std::vector<std::int64_t> pixels;
    m[start] = 0;
    stack.push_back(static_cast<std::int64_t>(start));
    while (!stack.empty()) {
      const std::int64_t p = stack.back();
      stack.pop_back();
      ++region.Area;
      if (pixels.size() < listLimit) pixels.push_back(p);
      const auto x = static_cast<int>(p % w);
      const auto y = static_cast<int>(p / w);
      region.MinX = std::min(region.MinX, x);
      region.MinY = std::min(region.MinY, y);
      region.EndX = std::max(region.EndX, x + 1);
      region.EndY = std::max(region.EndY, y + 1);
      // Left, right, up, down: the order fixes the order of the pixel list.
      if (x > 0 && m[p - 1] != 0) {
        m[p - 1] = 0;
        stack.push_back(p - 1);
      }
      if (x + 1 < width && m[p + 1] != 0) {
        m[p + 1] = 0;
        stack.push_back(p + 1);
      }
      if (y > 0 && m[p - w] != 0) {
        m[p - w] = 0;
        stack.push_back(p - w);
      }
      if (y + 1 < height && m[p + w] != 0) {
        m[p + w] = 0;
        stack.push_back(p + w);
      }
    }
    if (region.Area <= maxArea) region.Pixels = std::move(pixels);
    regions.push_back(std::move(region));
  }
  return regions;
}

}  // namespace Brannic::Engine
