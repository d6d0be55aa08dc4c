#pragma once

#include <cstddef>

#include "engine/image/FitsImage.h"

namespace Corvane::Test {

// A frame with a flat analysis plane, for the measuring stages: small planes
// with hand-placed pixels show a rule more plainly than any file could.
inline Brannic::Engine::FitsImage FlatImage(int width, int height, float value) {
  Brannic::Engine::FitsImage image;
  image.Width = width;
  image.Height = height;
  image.Pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), value);
  return image;
}

inline float& PixelAt(Brannic::Engine::FitsImage& image, int x, int y) {
  return image.Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.Width) + static_cast<std::size_t>(x)];
}

// Sets the w x h block whose top-left pixel is (x, y).
inline void FillBlock(Brannic::Engine::FitsImage& image, int x, int y, int w, int h, float value) {
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i) PixelAt(image, i, j) = value;
}

}  // namespace Corvane::Test
