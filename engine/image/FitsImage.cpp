/*
 * Header lookups try keywords in the caller's order, while the pixel side halves a mosaic into the
 * analysis plane and checks a plane's size before lending it out as a view.
 */
#include "engine/image/FitsImage.h"

#include <cstddef>
#include <utility>

#include "engine/base/Error.h"
#include "engine/base/Numbers.h"

namespace Brannic::Engine {

std::optional<std::string> FitsImage::Get(std::initializer_list<std::string_view> keys) const {
  for (std::string_view key : keys) {
    const std::string* value = Header->Find(key);
    if (value != nullptr && !value->empty()) return *value;
  }
  return std::nullopt;
}

std::optional<double> FitsImage::GetDouble(std::initializer_list<std::string_view> keys) const {
  const auto text = Get(keys);
  if (!text) return std::nullopt;
  return ParseDouble(*text);
}

FitsImage::BinnedPlane FitsImage::Bin2x2(const float* pixels, int width, int height) {
  BinnedPlane out;
  // Integer division drops the odd edge: a 5 x 3 plane gives 2 x 1.
  out.Width = width / 2;
  out.Height = height / 2;
  // The resize leaves the floats unset; the loops below write each one.
  out.Pixels.resize(static_cast<std::size_t>(out.Width) * static_cast<std::size_t>(out.Height));
  const auto stride = static_cast<std::size_t>(width);
  for (int y = 0; y < out.Height; ++y) {
    const float* top = pixels + static_cast<std::size_t>(2 * y) * stride;
    const float* bottom = top + stride;
    float* row = out.Pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(out.Width);
    for (int x = 0; x < out.Width; ++x) {
      // Summed in float32 in this order; the quarter is taken in double.
      const float sum = top[2 * x] + top[2 * x + 1] + bottom[2 * x] + bottom[2 * x + 1];
      row[x] = static_cast<float>(static_cast<double>(sum) * 0.25);
    }
  }
  return out;
}

void FitsImage::BinMosaic(int width, int height) {
  // Binning must read Pixels before the move below hands its storage to Mosaic without copying.
  BinnedPlane binned = Bin2x2(Pixels.data(), width, height);
  Mosaic = std::move(Pixels);
  MosaicWidth = width;
  Pixels = std::move(binned.Pixels);
  Width = binned.Width;
  Height = binned.Height;
}

std::span<const float> FitsImage::Plane() const {
  // Negative sizes are tested first, since the cast to size_t would turn them into huge values. A
  // longer buffer passes, but the span covers just Width x Height values.
  if (Width < 0 || Height < 0 ||
      Pixels.size() < static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height))
    ThrowInvalidData("The pixel plane does not match the image size.");
  return {Pixels.data(), static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height)};
}

}  // namespace Brannic::Engine
