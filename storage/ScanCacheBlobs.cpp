// The binary forms in which the scan cache keeps a result's stars and its
// background map. All numbers are little-endian, written byte by byte so the
// files are the same on every platform.

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

#include "engine/base/Error.h"
#include "storage/ScanCache.h"

namespace Brannic::App {
namespace {

// Size of the star count at the front of a star blob. The layout has no version mark, so a change
// to these sizes or to the field order makes blobs already stored read wrongly.
constexpr std::size_t kCountBytes = 4;
constexpr std::size_t kStarBytes = 49;  // twelve floats and one flag byte
constexpr std::size_t kGridHeaderBytes = 8;

// Each cast keeps the low eight bits of the shifted value, so 1000 (0x3E8) becomes the bytes E8 03
// 00 00.
void PutU32(std::vector<unsigned char>& out, std::uint32_t v) {
  out.push_back(static_cast<unsigned char>(v));
  out.push_back(static_cast<unsigned char>(v >> 8));
  out.push_back(static_cast<unsigned char>(v >> 16));
  out.push_back(static_cast<unsigned char>(v >> 24));
}

void PutFloat(std::vector<unsigned char>& out, double v) {
  // Rounded to the nearest single-precision value (the default rounding mode).
  PutU32(out, std::bit_cast<std::uint32_t>(static_cast<float>(v)));
}

// Reads four bytes without a bounds check; callers compare the blob's length first. Each byte is
// widened before its shift, since a byte of 0x80 or more shifted by 24 as a plain int would reach
// the sign bit.
std::uint32_t GetU32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The bytes FF FF FF FF come back as -1, which lets the readers reject a negative count or size.
std::int32_t GetI32(const unsigned char* p) { return static_cast<std::int32_t>(GetU32(p)); }
double GetFloat(const unsigned char* p) { return std::bit_cast<float>(GetU32(p)); }

// Brighter first; NaN counts as the faintest of all, so the order is total.
bool Brighter(double a, double b) {
  // Testing `a` first makes two NaNs compare false both ways, so they count as equal.
  // std::stable_sort needs such a consistent order.
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a > b;
}

}  // namespace

// Sorts indexes rather than the stars, so the caller's list is neither changed nor copied. Up to
// 1000 stars keep their list order; with 1500, the sort runs, 500 are dropped and the blob takes 4
// + 49 * 1000 = 49004 bytes.
std::vector<unsigned char> ScanCache::WriteStars(const std::vector<Engine::Star>& stars) {
  std::vector<std::size_t> order(stars.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  if (stars.size() > static_cast<std::size_t>(kMaxStoredStars)) {
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return Brighter(stars[a].Flux, stars[b].Flux); });
    order.resize(static_cast<std::size_t>(kMaxStoredStars));
  }
  std::vector<unsigned char> blob;
  blob.reserve(kCountBytes + kStarBytes * order.size());
  PutU32(blob, static_cast<std::uint32_t>(order.size()));
  for (std::size_t i : order) {
    const Engine::Star& s = stars[i];
    // This order is the format: ReadStars must list the same twelve fields in the same sequence.
    for (double v : {s.X, s.Y, s.Flux, s.A, s.B, s.Elongation, s.Diameter, s.Background, s.WEllip, s.Angle, s.Fwhm,
                     s.ApFlux})
      PutFloat(blob, v);
    blob.push_back(s.Saturated ? 1 : 0);
  }
  return blob;
}

std::vector<Engine::Star> ScanCache::ReadStars(std::span<const unsigned char> blob) {
  if (blob.size() < kCountBytes) Engine::ThrowInvalidData("The star blob is too short.");
  const std::int64_t count = GetI32(blob.data());
  if (count < 0) Engine::ThrowInvalidData("The star blob has a negative count.");
  // Computed in 64 bits, where even the largest count times 49 fits. Two stars need 4 + 98 = 102
  // bytes; bytes beyond that are ignored. The check comes before the allocation, so a damaged
  // count can't ask for more stars than the blob holds.
  const std::int64_t needed = static_cast<std::int64_t>(kCountBytes) + static_cast<std::int64_t>(kStarBytes) * count;
  if (needed > static_cast<std::int64_t>(blob.size())) Engine::ThrowInvalidData("The star blob ends early.");
  std::vector<Engine::Star> stars(static_cast<std::size_t>(count));
  const unsigned char* p = blob.data() + kCountBytes;
  for (Engine::Star& s : stars) {
    double* fields[] = {&s.X,          &s.Y,          &s.Flux,   &s.A,     &s.B,    &s.Elongation,
                        &s.Diameter,   &s.Background, &s.WEllip, &s.Angle, &s.Fwhm, &s.ApFlux};
    for (double* field : fields) {
      *field = GetFloat(p);
      p += 4;
    }
    // The flag byte ends the record, and the increment leaves `p` at the next star. Nonzero values
    // all read as saturated.
    s.Saturated = *p++ != 0;
  }
  return stars;
}

// The number of values isn't stored: ReadGrid derives it from rows times columns, so `Values` must
// hold exactly that many.
std::vector<unsigned char> ScanCache::WriteGrid(const Engine::Grid& grid) {
  std::vector<unsigned char> blob;
  blob.reserve(kGridHeaderBytes + 4 * grid.Values.size());
  PutU32(blob, static_cast<std::uint32_t>(grid.Rows));
  PutU32(blob, static_cast<std::uint32_t>(grid.Cols));
  for (float v : grid.Values) PutU32(blob, std::bit_cast<std::uint32_t>(v));
  return blob;
}

Engine::Grid ScanCache::ReadGrid(std::span<const unsigned char> blob) {
  if (blob.size() < kGridHeaderBytes) Engine::ThrowInvalidData("The background map blob is too short.");
  const std::int64_t rows = GetI32(blob.data());
  const std::int64_t cols = GetI32(blob.data() + 4);
  if (rows < 0 || cols < 0) Engine::ThrowInvalidData("The background map blob has a negative size.");
  // rows * cols fits in 64 bits (each is below 2^31); the byte count might
  // not, so the comparison is made in values, not bytes.
  const std::int64_t count = rows * cols;
  // The length check above keeps this from going negative, and the division drops a partial value.
  // A 2 by 3 grid needs 32 bytes; with 31, (31 - 8) / 4 gives 5, less than 6, and the blob is
  // refused.
  const std::int64_t available = (static_cast<std::int64_t>(blob.size()) - static_cast<std::int64_t>(kGridHeaderBytes)) / 4;
  if (count > available) Engine::ThrowInvalidData("The background map blob ends early.");
  std::vector<float> values(static_cast<std::size_t>(count));
  const unsigned char* p = blob.data() + kGridHeaderBytes;
  for (float& v : values) {
    v = std::bit_cast<float>(GetU32(p));
    p += 4;
  }
  return Engine::Grid::FromArray(std::move(values), static_cast<int>(rows), static_cast<int>(cols));
}

}  // namespace Brannic::App
