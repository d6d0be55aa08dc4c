#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/image/FitsImage.h"
#include "engine/PlaneImage.h"

namespace Corvane::Test {

// Noiseless stars sampled at pixel centres, for stages whose answer is known
// in closed form. The major axis points at `angle` degrees from the columns
// towards the rows (rows grow downward); pixels farther than `reach` major
// scales from the centre are left alone.
template <typename Profile>
void AddStar(Brannic::Engine::FitsImage& image, double x0, double y0, double major, double minor, double angle,
             double reach, Profile profile) {
  const double a = angle * std::numbers::pi / 180;
  const double r = reach * major;
  for (int y = std::max(0, static_cast<int>(y0 - r)); y <= std::min(image.Height - 1, static_cast<int>(y0 + r)); ++y) {
    for (int x = std::max(0, static_cast<int>(x0 - r)); x <= std::min(image.Width - 1, static_cast<int>(x0 + r)); ++x) {
      const double dx = x - x0;
      const double dy = y - y0;
      const double u = (dx * std::cos(a) + dy * std::sin(a)) / major;
      const double v = (-dx * std::sin(a) + dy * std::cos(a)) / minor;
      PixelAt(image, x, y) += static_cast<float>(profile(u * u + v * v));
    }
  }
}

// A Gaussian of peak `amplitude` with sigmas `major` and `minor` (pixels).
inline void AddGaussian(Brannic::Engine::FitsImage& image, double x0, double y0, double amplitude, double major,
                        double minor, double angle = 0) {
  AddStar(image, x0, y0, major, minor, angle, 8, [amplitude](double q) { return amplitude * std::exp(-q / 2); });
}

// A Moffat profile of exponent 4 and peak `amplitude` with scales `alpha1`
// and `alpha2` (pixels; FWHM = 0.869959 alpha).
inline void AddMoffat4(Brannic::Engine::FitsImage& image, double x0, double y0, double amplitude, double alpha1,
                       double alpha2, double angle = 0) {
  AddStar(image, x0, y0, alpha1, alpha2, angle, 12, [amplitude](double q) { return amplitude * std::pow(1 + q, -4); });
}

}  // namespace Corvane::Test
