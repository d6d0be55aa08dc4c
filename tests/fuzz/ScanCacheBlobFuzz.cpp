// Fuzz target: the scan cache's binary blobs. The whole input is read both
// as a star blob and as a background-map blob; what reads is written and
// compared with what was read. The readers refuse with the engine's
// InvalidDataException; any other exception is a finding.
#include <bit>
#include <cmath>
#include <cstring>
#include <span>

#include "FuzzSupport.h"
#include "engine/base/Error.h"
#include "storage/ScanCache.h"

namespace {

using Brannic::App::ScanCache;
using Brannic::Engine::Star;

// Each number of a stored star, as the blob holds it (single precision).
std::vector<float> Numbers(const Star& s) {
  std::vector<float> out;
  for (double v : {s.X, s.Y, s.Flux, s.A, s.B, s.Elongation, s.Diameter, s.Background, s.WEllip, s.Angle, s.Fwhm,
                   s.ApFlux})
    out.push_back(static_cast<float>(v));
  return out;
}

// Equal as stored: the same single-precision value, any NaN equal to any NaN
// (a signalling NaN comes back quiet through double).
bool SameStar(const Star& a, const Star& b) {
  const std::vector<float> x = Numbers(a);
  const std::vector<float> y = Numbers(b);
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (std::isnan(x[i]) && std::isnan(y[i])) continue;
    if (std::bit_cast<std::uint32_t>(x[i]) != std::bit_cast<std::uint32_t>(y[i])) return false;
  }
  return a.Saturated == b.Saturated;
}

void Stars(std::span<const unsigned char> blob) {
  std::vector<Star> stars;
  try {
    stars = ScanCache::ReadStars(blob);
  } catch (const Brannic::Engine::Error&) {
    return;
  }
  const std::vector<unsigned char> written = ScanCache::WriteStars(stars);
  const std::vector<Star> back = ScanCache::ReadStars(written);
  const std::size_t kept = std::min(stars.size(), static_cast<std::size_t>(ScanCache::kMaxStoredStars));
  if (back.size() != kept) Corvane::Fuzz::Fail("stars", "the written blob holds another number of stars");
  // Up to the limit every star is kept in its place; beyond it the
  // brightest are, and only their number is checked here.
  if (stars.size() <= kept)
    for (std::size_t i = 0; i < kept; ++i)
      if (!SameStar(stars[i], back[i])) Corvane::Fuzz::Fail("stars", "star " + std::to_string(i) + " changed");
}

void Grid(std::span<const unsigned char> blob) {
  Brannic::Engine::Grid grid;
  try {
    grid = ScanCache::ReadGrid(blob);
  } catch (const Brannic::Engine::Error&) {
    return;
  }
  // The blob's own bytes come back exactly: sizes and every value's bits.
  const std::vector<unsigned char> written = ScanCache::WriteGrid(grid);
  if (written.size() > blob.size() || std::memcmp(written.data(), blob.data(), written.size()) != 0)
    Corvane::Fuzz::Fail("grid", "the written blob differs from the one read");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const unsigned char> blob(data, size);
  Stars(blob);
  Grid(blob);
  return 0;
}
