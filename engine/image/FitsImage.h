#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/image/HeaderMap.h"
#include "engine/image/PixelBuffer.h"

namespace Brannic::Engine {

// A loaded frame: the analysis plane the measuring stages work on, the header,
// and for a Bayer mosaic the full-resolution plane beside the half-resolution
// analysis plane. Pixel values are physical values (BZERO and BSCALE applied).
struct FitsImage {
  // Row-major analysis plane; pixel (x, y) at y * Width + x. Empty after a
  // header-only read.
  PixelBuffer Pixels;
  int Width = 0;   // columns of the analysis plane (half the sensor for a mosaic)
  int Height = 0;  // rows of the analysis plane
  // Shared with the FrameResult described from this image; not changed after
  // the reader returns.
  std::shared_ptr<HeaderMap> Header = std::make_shared<HeaderMap>();
  // For a Bayer mosaic, the full-resolution plane as read; otherwise empty.
  PixelBuffer Mosaic;
  int MosaicWidth = 0;  // columns of Mosaic; 0 when there is none

  bool HasMosaic() const { return MosaicWidth > 0; }

  // The 2 x 2 mean plane of a width x height plane; an odd last column or
  // row is dropped.
  struct BinnedPlane {
    PixelBuffer Pixels;
    int Width = 0;
    int Height = 0;
  };
  static BinnedPlane Bin2x2(const float* pixels, int width, int height);

  // Makes a Bayer mosaic's analysis plane, as every reader does after reading
  // one: the full-resolution plane in Pixels (width x height, as read) becomes
  // the Mosaic, and Pixels, Width and Height its 2 x 2 mean plane.
  void BinMosaic(int width, int height);

  // The analysis plane as Width * Height values, for the measuring stages.
  // Throws InvalidDataException when the sizes do not fit Pixels, so that a
  // stage never indexes past the plane of an image that no reader made.
  std::span<const float> Plane() const;

  // The value of the first keyword present with a non-empty value.
  std::optional<std::string> Get(std::initializer_list<std::string_view> keys) const;
  // That value parsed as a culture-neutral number; nullopt when nothing was
  // found or it does not parse (later keywords are then not tried).
  std::optional<double> GetDouble(std::initializer_list<std::string_view> keys) const;
};

}  // namespace Brannic::Engine
