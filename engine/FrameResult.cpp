/*
 * Computes a frame's derived values from its stored fields on each call and caches nothing, so a
 * changed field shows up in the next call; the arcsecond FWHM builds on the pixel FWHM chosen by
 * StarFwhm.
 */
#include "engine/FrameResult.h"

#include <cmath>

#include "engine/base/Numbers.h"

namespace Brannic::Engine {
namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoreCase(const std::string& a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

}  // namespace

Grid Grid::FromArray(std::vector<float> values, int rows, int cols) {
  Grid grid;
  grid.Values = std::move(values);
  grid.Rows = rows;
  grid.Cols = cols;
  return grid;
}

double FrameResult::StarFwhm() const {
  // A NaN PsfFwhm fails the comparison too, so it falls back to the median.
  if (PsfFwhm && *PsfFwhm > 0) return *PsfFwhm;
  return MedianFwhm;
}

std::optional<double> FrameResult::FwhmArcsec() const {
  const double fwhm = StarFwhm();
  // Negated tests, so that a NaN scale or FWHM also gives no value.
  if (!PixelScale || !(*PixelScale > 0) || !(fwhm > 0)) return std::nullopt;
  return RoundTo(fwhm * *PixelScale, 2);
}

std::optional<double> FrameResult::SkyBrightness() const {
  if (!SkyRatio && !SkyNoiseRatio) return std::nullopt;
  const double a = SkyRatio.value_or(0.0);
  const double b = SkyNoiseRatio.value_or(0.0);
  // Without this test a NaN SkyRatio beside 1.2 would yield 1.2, since a > b is false for NaN.
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  return a > b ? a : b;
}

bool FrameResult::IsLightFrame() const {
  if (!ImageType.empty()) {
    constexpr std::string_view kLight = "light";
    if (ImageType.size() < kLight.size()) return false;
    for (std::size_t i = 0; i < kLight.size(); ++i)
      if (LowerAscii(ImageType[i]) != kLight[i]) return false;
  }
  // Reached with an empty type as well as a light one, so "Snapshot" overrules even "Light Frame".
  return !EqualsIgnoreCase(Object, "Snapshot");
}

}  // namespace Brannic::Engine
