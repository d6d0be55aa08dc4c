#include "engine/detect/ConnectedComponents.h"

#include <algorithm>
#include <bit>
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

// Rows between the scan and the row it fetches ahead.
constexpr int kAheadRows = 24;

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

std::vector<Region> ConnectedComponents::Regions(BitMask& mask, int maxArea) {
  // Outline:
  //   1. Scan the words in row order; the lowest set bit of the first non-zero
  //      word starts a region.
  //   2. Grow the region run by run: a seed pixel is widened to the run of set
  //      pixels of its row, the run is cleared and listed, and every run of
  //      set pixels in the rows above and below that touches it gets a seed.
  //      Growing by runs reads each word a few times and writes it once per
  //      run, where growing pixel by pixel clears and re-reads the same word
  //      for every neighbour.
  std::vector<Region> regions;
  const int width = mask.Width;
  const int height = mask.Height;
  if (width <= 0 || height <= 0) return regions;
  const auto w = static_cast<std::int64_t>(width);
  const std::size_t listLimit = maxArea < 0 ? 0 : static_cast<std::size_t>(maxArea) + 1;
  auto set = [&mask](int x, int y) { return mask.Test(x, y); };
  // Clears the pixels x0 .. x1 - 1 of row y, a word at a time.
  auto clear = [&mask](int x0, int x1, int y) {
    std::uint64_t* row = mask.Row(y);
    while (x0 < x1) {
      const int k = x0 >> 6;
      const int end = std::min(x1, (k + 1) * 64);
      const int bits = end - x0;
      const std::uint64_t run = (bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1) << (x0 & 63);
      row[k] &= ~run;
      x0 = end;
    }
  };

  struct Pixel {
    int X;
    int Y;
  };
  std::vector<Pixel> seeds;
  // One list for every region's pixels, copied out at the region's end: one
  // allocation a region instead of one per doubling.
  std::vector<std::int64_t> pixels;
  for (int startY = 0; startY < height; ++startY) {
    const std::uint64_t* row = mask.Row(startY);
    // Regions grow downward from their first pixels into rows the scan has
    // not reached yet; fetching the row kAheadRows below as the scan enters a
    // row keeps those rows in the cache when the growth gets there.
    if (startY + kAheadRows < height) {
      const auto* ahead = reinterpret_cast<const char*>(mask.Row(startY + kAheadRows));
      for (std::size_t offset = 0; offset < mask.WordsPerRow * sizeof(std::uint64_t); offset += 64)
        __builtin_prefetch(ahead + offset);
    }
    const std::size_t words = mask.WordsPerRow;
    for (std::size_t k = 0; k < words; ++k) {
      // Empty sky: eight words (a cache line) a step.
      while (k + 8 <= words && (row[k] | row[k + 1] | row[k + 2] | row[k + 3] | row[k + 4] | row[k + 5] | row[k + 6] |
                                row[k + 7]) == 0)
        k += 8;
      if (k >= words) break;
      // 1. The region grown from the lowest set bit clears that bit (and maybe
      //    others of the word), so the word is read again until it is empty.
      while (row[k] != 0) {
        const int startX = static_cast<int>(k * 64 + static_cast<std::size_t>(std::countr_zero(row[k])));
        Region region;
        region.MinX = startX;
        region.MinY = startY;
        region.EndX = startX + 1;
        region.EndY = startY + 1;
        pixels.clear();
        seeds.push_back({startX, startY});
        // 2. Runs, from seeds; a seed whose run an earlier seed took is spent.
        while (!seeds.empty()) {
          const auto [x, y] = seeds.back();
          seeds.pop_back();
          if (!set(x, y)) continue;
          int x0 = x;
          int x1 = x + 1;
          while (x0 > 0 && set(x0 - 1, y)) --x0;
          while (x1 < width && set(x1, y)) ++x1;
          clear(x0, x1, y);
          region.Area += x1 - x0;
          for (int i = x0; i < x1 && pixels.size() < listLimit; ++i) pixels.push_back(static_cast<std::int64_t>(y) * w + i);
          region.MinX = std::min(region.MinX, x0);
          region.MinY = std::min(region.MinY, y);
          region.EndX = std::max(region.EndX, x1);
          region.EndY = std::max(region.EndY, y + 1);
          // The runs of the rows above and below that share a column with
          // this one: one seed each, at its first pixel inside x0 .. x1 - 1.
          for (const int ny : {y - 1, y + 1}) {
            if (ny < 0 || ny >= height) continue;
            bool inRun = false;
            for (int i = x0; i < x1; ++i) {
              const bool here = set(i, ny);
              if (here && !inRun) seeds.push_back({i, ny});
              inRun = here;
            }
          }
        }
        if (region.Area <= maxArea) region.Pixels.emplace(pixels.begin(), pixels.end());
        regions.push_back(std::move(region));
      }
    }
  }
  return regions;
}

}  // namespace Brannic::Engine
