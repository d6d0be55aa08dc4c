#include "engine/detect/Morphology.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <vector>

namespace Brannic::Engine {
namespace {

// Row kernels with unaliased pointers, so that the compiler turns them into
// vector code (a frame is tens of millions of mask bytes).
void ErodeBytes(const std::uint8_t* __restrict cur, const std::uint8_t* __restrict up, std::uint8_t* __restrict out,
              std::size_t w) {
  out[0] = 0;
  for (std::size_t x = 1; x < w; ++x) out[x] = cur[x] & cur[x - 1] & up[x] & up[x - 1];
}

void DilateBytes(const std::uint8_t* __restrict cur, const std::uint8_t* __restrict down, std::uint8_t* __restrict out,
               std::size_t w) {
  for (std::size_t x = 0; x + 1 < w; ++x) out[x] = cur[x] | cur[x + 1] | down[x] | down[x + 1];
  out[w - 1] = cur[w - 1] | down[w - 1];
}

void DilateLastBytes(const std::uint8_t* __restrict cur, std::uint8_t* __restrict out, std::size_t w) {
  for (std::size_t x = 0; x + 1 < w; ++x) out[x] = cur[x] | cur[x + 1];
  out[w - 1] = cur[w - 1];
}

// Rows of the mask one task opens: enough to amortise the two boundary rows
// each band keeps aside.
constexpr int kBandRows = 32;

}  // namespace

void Morphology::OpenInPlace(std::span<std::uint8_t> mask, int width, int height) {
  // Outline:
  //   1. Split the rows into bands; keep aside each band's first and last
  //      original rows, which the neighbouring bands read while this band may
  //      already have overwritten them.
  //   2. Each band, top to bottom: erosion of a row needs the original row
  //      and the one above, dilation of a row needs the erosion of the row
  //      and of the one below; the original rows above and below the current
  //      one are held in small row buffers, so the band opens in place
  //      without a frame-sized scratch mask.
  if (width <= 0 || height <= 0) return;
  const auto w = static_cast<std::size_t>(width);
  if (mask.size() < w * static_cast<std::size_t>(height))
    throw std::invalid_argument("Morphology::OpenInPlace: mask smaller than width x height");
  std::uint8_t* const m = mask.data();
  auto row = [m, w](int y) { return m + static_cast<std::size_t>(y) * w; };
  const int bands = (height + kBandRows - 1) / kBandRows;

  // 1. Each band's first and last original rows, kept aside.
  std::vector<std::uint8_t> firstRows(static_cast<std::size_t>(bands) * w);
  std::vector<std::uint8_t> lastRows(static_cast<std::size_t>(bands) * w);
  tbb::parallel_for(tbb::blocked_range<int>(0, bands), [&](const tbb::blocked_range<int>& r) {
    for (int b = r.begin(); b != r.end(); ++b) {
      const int first = b * kBandRows;
      const int last = std::min(height, first + kBandRows) - 1;
      std::copy(row(first), row(first) + w, firstRows.data() + static_cast<std::size_t>(b) * w);
      std::copy(row(last), row(last) + w, lastRows.data() + static_cast<std::size_t>(b) * w);
    }
  });

  // 2. Each band opened in place, top to bottom.
  tbb::parallel_for(tbb::blocked_range<int>(0, bands), [&](const tbb::blocked_range<int>& r) {
    std::vector<std::uint8_t> buffers(5 * w);
    std::uint8_t* above = buffers.data();     // original row y - 1
    std::uint8_t* current = above + w;        // original row y
    std::uint8_t* below = current + w;        // original row y + 1
    std::uint8_t* erodedHere = below + w;     // erosion of row y
    std::uint8_t* erodedBelow = erodedHere + w;  // erosion of row y + 1
    for (int b = r.begin(); b != r.end(); ++b) {
      const int first = b * kBandRows;
      const int end = std::min(height, first + kBandRows);
      if (first > 0) std::copy_n(lastRows.data() + static_cast<std::size_t>(b - 1) * w, w, above);
      std::copy_n(firstRows.data() + static_cast<std::size_t>(b) * w, w, current);
      // Erosion of row y: the 2 x 2 block with (x, y) as its lower-right
      // corner is fully set. Row 0 and column 0 have no such block.
      if (first == 0) {
        std::fill_n(erodedHere, w, std::uint8_t{0});
      } else {
        ErodeBytes(current, above, erodedHere, w);
      }
      for (int y = first; y < end; ++y) {
        std::uint8_t* out = row(y);
        if (y + 1 < height) {
          // Row y + 1 is still original inside the band; the next band's
          // first row may already be opened, so it comes from the copy.
          const std::uint8_t* next =
              y + 1 < end ? row(y + 1) : firstRows.data() + static_cast<std::size_t>(b + 1) * w;
          std::copy_n(next, w, below);
          ErodeBytes(below, current, erodedBelow, w);
          // Dilation: a pixel is set when any 2 x 2 block it belongs to
          // survived, that is when the block's lower-right corner (x or
          // x + 1, y or y + 1) is set in the erosion.
          DilateBytes(erodedHere, erodedBelow, out, w);
        } else {
          DilateLastBytes(erodedHere, out, w);
        }
        std::swap(above, current);
        std::swap(current, below);
        std::swap(erodedHere, erodedBelow);
      }
    }
  });
}

void Morphology::ErodeRow(const std::uint64_t* cur, const std::uint64_t* up, std::uint64_t* out, std::size_t words) {
  // Bit x survives when the row and the one above are both set at x and at
  // x - 1; shifting left by one bit (carrying the top bit of the word before)
  // moves the pixel at x - 1 to x, and column 0 gets nothing.
  std::uint64_t carry = 0;
  for (std::size_t k = 0; k < words; ++k) {
    const std::uint64_t both = cur[k] & up[k];
    out[k] = both & ((both << 1) | carry);
    carry = both >> 63;
  }
}

void Morphology::DilateRow(const std::uint64_t* cur, const std::uint64_t* down, std::uint64_t* out,
                           std::size_t words) {
  // Bit x is set when the erosion is set at x or x + 1 of the row or the one
  // below; shifting right by one bit (carrying the low bit of the word after)
  // moves the pixel at x + 1 to x. Past the last pixel the erosion holds no
  // bits, so the last column sees nothing to its right.
  auto either = [cur, down](std::size_t k) { return down != nullptr ? cur[k] | down[k] : cur[k]; };
  for (std::size_t k = 0; k < words; ++k) {
    const std::uint64_t here = either(k);
    const std::uint64_t next = k + 1 < words ? either(k + 1) : 0;
    out[k] = here | (here >> 1) | (next << 63);
  }
}

}  // namespace Brannic::Engine
