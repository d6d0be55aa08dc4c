#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/image/PixelBuffer.h"

namespace Brannic::Engine {

// A detection mask of one bit a pixel: row y holds WordsPerRow 64-bit words,
// pixel x in bit x % 64 of word x / 64. The bits past Width in a row's last
// word are always 0. A frame's mask is an eighth of a byte mask, so the
// passes that make, open and search it touch an eighth of the memory, and
// whole words of empty sky are skipped at once.
struct BitMask {
  // A width x height mask whose words are left unset (the pixel allocator does
  // not clear them); the maker writes every word.
  BitMask(int width, int height)
      : Width(width),
        Height(height),
        WordsPerRow((static_cast<std::size_t>(width) + 63) / 64),
        Words(WordsPerRow * static_cast<std::size_t>(height)) {}

  std::uint64_t* Row(int y) { return Words.data() + static_cast<std::size_t>(y) * WordsPerRow; }
  const std::uint64_t* Row(int y) const { return Words.data() + static_cast<std::size_t>(y) * WordsPerRow; }
  bool Test(int x, int y) const { return ((Row(y)[static_cast<std::size_t>(x) >> 6] >> (x & 63)) & 1u) != 0; }

  // The mask of a byte mask (width x height bytes, non-zero = set).
  static BitMask FromBytes(std::span<const std::uint8_t> bytes, int width, int height);

  int Width;
  int Height;
  std::size_t WordsPerRow;
  std::vector<std::uint64_t, PixelAllocator<std::uint64_t>> Words;
};

}  // namespace Brannic::Engine
