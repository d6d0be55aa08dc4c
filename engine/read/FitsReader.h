#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/read/FileStream.h"
#include "engine/image/FitsImage.h"
#include "engine/image/HeaderMap.h"
#include "engine/image/PixelBuffer.h"

namespace Brannic::Engine {

// The engine's single entry for reading frames. Paths ending in ".xisf" (any
// case) go to the XISF reader; every other file is read as FITS, with
// tile-compressed images handed to the tile decoder. All operations are
// stateless and safe on any thread. Failures are Error values with the kind and
// message the scan stores.
class FitsReader {
 public:
  static constexpr int kBlockSize = 2880;  // FITS header and data block, bytes
  static constexpr int kCardSize = 80;     // one header card, bytes
  static constexpr std::int64_t kMaxPixels = 2147483647;  // largest frame we read

  // Analysis-plane pixels from the header alone (64-bit); 0 on any failure.
  static std::int64_t PeekPixelCount(const std::string& path);
  // The most bytes of frame-sized storage (PixelAllocator) a full read of the
  // file holds at once, from the header alone; 0 on any failure. A thread's
  // read scratch (at most a few MiB a thread) is not included.
  static std::int64_t PeekReadBytes(const std::string& path);
  // Header, Width and Height; Pixels empty. Reads only the header blocks.
  static FitsImage ReadHeaderOnly(const std::string& path);
  // The complete image.
  static FitsImage Read(const std::string& path);

  // 2 for a Bayer mosaic measured on its 2 x 2 mean plane, else 1.
  static int AnalysisBin(const FitsImage& image);
  // The header names a colour filter array ("BAYERPAT" or "COLORTYP", any value).
  static bool IsBayer(const HeaderMap& header);
  // A Bayer frame with a single plane: NAXIS 2, or NAXIS 3 with NAXIS3 = 1.
  // This one test decides the halving in every read and the analysis bin, so
  // the bin always matches the plane that was measured.
  static bool IsBayerMosaic(const HeaderMap& header);
  // Three planes (NAXIS 3 or more, NAXIS3 = 3): a colour image, measured on
  // its luminance.
  static bool IsRgbCube(const HeaderMap& header);

  struct HeaderUnit {
    std::shared_ptr<HeaderMap> Header;
    std::int64_t DataPosition = 0;  // stream position where the unit's data begin
  };
  // The header of the image (the first extension when the primary unit holds
  // none), and where its data begin.
  static HeaderUnit ReadImageHeader(FileStream& stream);
  // One header unit from the current position.
  static HeaderUnit ReadHeader(FileStream& stream);

  // The value of a card's value field: a quoted text up to the next quote, or
  // the text before a "/" comment; trimmed.
  static std::string CleanValue(std::string_view field);

  // The keyword's value as an int. Throws KeyNotFoundException when missing,
  // FormatException when not an integer, OverflowException out of range.
  static int IntKey(const HeaderMap& header, std::string_view key);

  // Reads `count` big-endian samples from the stream's position and returns the
  // physical values (bscale * stored + bzero in double, narrowed to float).
  static PixelBuffer ReadPixels(FileStream& stream, int bitpix, std::int64_t count, double bzero,
                                       double bscale);
  // Reads an RGB cube of `count` samples (three planes one after another)
  // from the stream's position as ReadPixels does, and returns its luminance
  // (Rec. 709 weights in double, narrowed to float), one value a pixel; the
  // planes are never held whole. Fails as ReadPixels fails.
  static PixelBuffer ReadLuminance(FileStream& stream, int bitpix, std::int64_t count, double bzero, double bscale);

  static bool IsXisfPath(std::string_view path);
  // The header describes a tile-compressed image ("ZIMAGE" = "T").
  static bool IsTileCompressed(const HeaderMap& header);
};

}  // namespace Brannic::Engine
