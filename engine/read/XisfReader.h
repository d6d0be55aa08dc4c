#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/read/FileStream.h"
#include "engine/image/FitsImage.h"
#include "engine/image/HeaderMap.h"
#include "engine/image/PixelBuffer.h"

namespace Brannic::Engine {

// Reads the first image of a monolithic XISF 1.0 file into the engine's image
// model, with a header of FITS keywords, so that the rest of the engine treats
// it exactly like a FITS frame. Reached through FitsReader for paths ending in
// ".xisf". All operations are static, re-entrant and safe on any thread; each
// entry opens and closes the file itself. Failures are Error values
// (InvalidDataException for damaged files, NotSupportedException for features
// we do not read, the platform's kinds otherwise).
class XisfReader {
 public:
  // A data block: frame-sized, so it skips the zero fill like PixelBuffer.
  using ByteBuffer = std::vector<unsigned char, PixelAllocator<unsigned char>>;

  // What the header says about the image.
  struct ImageInfo {
    std::string SampleFormat;                 // "sampleFormat"; empty when missing
    std::string DataLocation;                 // "location"
    std::optional<std::string> Compression;   // "compression"
    std::optional<std::string> SubBlocks;     // "subblocks"
    std::optional<std::string> InlineData;    // the encoded text of an inline or embedded block
    std::string InlineEncoding = "base64";    // "base64" or "hex" (an embedded Data element's "encoding")
    std::shared_ptr<HeaderMap> Header = std::make_shared<HeaderMap>();  // becomes FitsImage::Header
    double LowerBound = 0.0;  // "bounds", for floating-point samples
    double UpperBound = 1.0;
    int Width = 0;  // "geometry"
    int Height = 0;
    int Channels = 0;
    bool BigEndian = false;    // "byteOrder" is "big"
    bool Interleaved = false;  // "pixelStorage" is "Normal"
    bool IsBayer = false;      // a single-channel colour filter array mosaic

    // Bytes of one sample. Throws NotSupportedException for an unknown format.
    int SampleBytes() const;
  };

  // Analysis-plane pixels from the header alone (64-bit); 0 on any failure.
  static std::int64_t PeekPixelCount(const std::string& path);
  // As FitsReader::PeekReadBytes: the most bytes of frame-sized storage a
  // full read holds at once (the stored data, the block, its un-shuffled copy,
  // the planes), from the header alone; 0 on any failure.
  static std::int64_t PeekReadBytes(const std::string& path);
  // Header, Width and Height; Pixels empty. No data block is touched.
  static FitsImage ReadHeaderOnly(const std::string& path);
  // The complete image.
  static FitsImage Read(const std::string& path);

  // The file's header, read from the start of the stream.
  static ImageInfo ReadHeader(FileStream& stream);
  // The raw sample bytes of the image (decoded, decompressed, un-shuffled).
  static ByteBuffer ReadBlock(FileStream& stream, const ImageInfo& info);
  // Decompresses `compressed` with the named codec into exactly `target`.
  static void Decompress(std::string_view codec, std::span<const unsigned char> compressed,
                         std::span<unsigned char> target);
  // Reverses byte shuffling with items of `itemSize` bytes.
  static ByteBuffer Unshuffle(std::span<const unsigned char> block, int itemSize);
  // One channel of the block as floats. Throws IndexOutOfRangeException when
  // the block is too short for it.
  static PixelBuffer Plane(std::span<const unsigned char> block, const ImageInfo& info, int channel);
  // A FITS keyword value as XISF stores it: trimmed, single quotes removed and
  // doubled quotes reduced.
  static std::string Unquote(std::string_view text);
};

}  // namespace Brannic::Engine
