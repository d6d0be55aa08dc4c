#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/image/HeaderMap.h"
#include "engine/image/PixelBuffer.h"
#include "engine/read/FileStream.h"

namespace Brannic::Engine {

// Tile-compressed images: RICE_1 tiles in a binary table extension, which
// FitsReader hands over when the header says "ZIMAGE" = "T". Static members,
// no state, safe on any thread.
class TileCompressed {
 public:
  // The binary table that stores a tile-compressed image.
  struct CompressedTable {
    int RowBytes = 0;           // bytes per table row (the table's NAXIS1)
    int Rows = 0;               // table rows, one per tile (the table's NAXIS2)
    std::int64_t HeapSize = 0;  // bytes after the table (PCOUNT; 0 when missing)
    friend bool operator==(const CompressedTable&, const CompressedTable&) = default;
  };

  // Rewrites "BITPIX", "NAXIS" and the axis keywords from their Z keywords so
  // that the header describes the image, not the table, and returns the table's
  // size (read before anything changes). Throws KeyNotFoundException or
  // FormatException for missing or malformed keywords, InvalidDataException for
  // negative sizes.
  static CompressedTable DescribeImageFromZKeys(HeaderMap& header);

  // Reads the table and its heap from the stream's position (the table data)
  // and decodes every tile. `axes` are the image's axis lengths; the result
  // holds all their pixels, axis 1 fastest, as bzero + value * bscale (double,
  // narrowed to float). Tiles are decoded in parallel; the result does not
  // depend on the number of threads, and a failure reports the lowest failing
  // table row.
  static PixelBuffer Read(FileStream& stream, const HeaderMap& header, const CompressedTable& table,
                          const std::vector<int>& axes, double bzero, double bscale);

  // Byte width of a binary-table column from its TFORM ("1PB(2880)" is 8).
  // Throws NotSupportedException for an unknown type letter.
  static std::int64_t FieldWidth(std::string_view tform);

  // Decodes one RICE_1 tile of `pixels` values into `output` (which must hold
  // them). Values are the pixel type's (0..255 for 1-byte pixels, signed for 2
  // and 4). Every read of `compressed` is bounds-checked: a stream that ends
  // early throws IndexOutOfRangeException.
  static void RiceDecode(std::span<const unsigned char> compressed, std::int32_t* output, std::int64_t pixels,
                         int blockSize, int bytePix);
};

}  // namespace Brannic::Engine
