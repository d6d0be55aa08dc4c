/*
 * Packs a mask of one byte per pixel into bits, row by row, after checking that the input covers
 * the whole area.
 */
#include "engine/detect/BitMask.h"

#include <stdexcept>

namespace Brannic::Engine {

BitMask BitMask::FromBytes(std::span<const std::uint8_t> bytes, int width, int height) {
  if (width < 0 || height < 0 || bytes.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
    throw std::invalid_argument("BitMask::FromBytes: fewer bytes than width x height");
  BitMask mask(width, height);
  for (int y = 0; y < height; ++y) {
    std::uint64_t* row = mask.Row(y);
    // The ORs below need zeroed words, and pixels past the width stay 0. Pixel 70 lands in word 1,
    // bit 6.
    for (std::size_t k = 0; k < mask.WordsPerRow; ++k) row[k] = 0;
    const std::uint8_t* in = bytes.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    for (int x = 0; x < width; ++x)
      if (in[x] != 0) row[static_cast<std::size_t>(x) >> 6] |= std::uint64_t{1} << (x & 63);
  }
  return mask;
}

}  // namespace Brannic::Engine
