// The stages that take short cuts for speed (counting whole numbers instead
// of selecting, skipping pixels that cannot count, vectorised passes) against
// plain walks through the same rules, bit for bit, on data that takes every
// way through them: whole numbers of 16 bits, fractions, values beyond 16
// bits, negative values, NaN of several payloads, infinities and signed zeros.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/measure/PixelNoise.h"
#include "engine/measure/Hfr.h"
#include "engine/measure/MoffatKernels.h"
#include "engine/measure/MoffatPsf.h"
#include "engine/base/Numbers.h"
#include "engine/measure/Photometry.h"
#include "engine/PlaneImage.h"
#include "engine/detect/ConnectedComponents.h"
#include "engine/detect/Morphology.h"
#include "engine/detect/StarDetector.h"
#include "engine/stats/Stats.h"

using namespace Brannic::Engine;
using Corvane::Test::FlatImage;
using Corvane::Test::PixelAt;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// NaNs of other bits than the default one: all bits set (as some writers
// store a blank float pixel), and a signalling NaN.
const float kNaNAllBits = std::bit_cast<float>(0xFFFFFFFFu);
const float kSignallingNaN = std::bit_cast<float>(0x7F800001u);

bool SameBits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }
bool SameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

std::string Bits(float v) { return testing::PrintToString(std::bit_cast<std::uint32_t>(v)); }

// --- Plain walks ---

// Each tile's values copied row by row, the level their median, the noise
// 1.4826 x the median distance from it; then the floor of half the median
// positive noise.
TileBackground PlainTileBackground(const FitsImage& image, int tileSize) {
  TileBackground bg;
  bg.TileSize = tileSize;
  bg.Rows = (image.Height + tileSize - 1) / tileSize;
  bg.Cols = (image.Width + tileSize - 1) / tileSize;
  for (int r = 0; r < bg.Rows; ++r) {
    for (int c = 0; c < bg.Cols; ++c) {
      std::vector<double> values;
      for (int y = r * tileSize; y < std::min(image.Height, (r + 1) * tileSize); ++y)
        for (int x = c * tileSize; x < std::min(image.Width, (c + 1) * tileSize); ++x)
          values.push_back(image.Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.Width) +
                                        static_cast<std::size_t>(x)]);
      const double level = Stats::Median(values.data(), values.size());
      for (double& v : values) v = std::fabs(v - level);
      bg.Level.push_back(static_cast<float>(level));
      bg.Noise.push_back(static_cast<float>(Stats::kRobustSigma * Stats::Median(values.data(), values.size())));
    }
  }
  std::vector<double> positive;
  for (float v : bg.Noise)
    if (v > 0) positive.push_back(v);
  const double floor = std::max(0.000001, positive.empty() ? 0.000001 : Stats::Median(positive.data(), positive.size()) / 2);
  for (float& v : bg.Noise) v = static_cast<float>(std::max(static_cast<double>(v), floor));
  return bg;
}

double PlainPixelNoise(const FitsImage& image) {
  const int w = image.Width;
  const int h = image.Height;
  if (w < 8 || h < 2) return 0;
  const std::int64_t c = (w - 2) / 3;
  const std::int64_t step = std::max<std::int64_t>(1, static_cast<std::int64_t>(h) * c / 400000);
  const auto capacity = static_cast<std::size_t>(c * ((h + step - 1) / step));
  std::vector<double> d;
  for (std::int64_t y = 0; y < h; y += step) {
    for (int x = 0; x + 2 < w; x += 3) {
      if (d.size() == capacity) break;
      const float a = image.Pixels[static_cast<std::size_t>(y * w + x)];
      const float b = image.Pixels[static_cast<std::size_t>(y * w + x + 2)];
      if (std::isfinite(a) && std::isfinite(b)) d.push_back(std::fabs(a - b));
    }
  }
  const std::size_t n = d.size();
  if (n < 100) return 0;
  double sigma = 1.4826 * Stats::Median(d.data(), n);
  if (!(sigma > 0)) {
    double sum = 0;
    for (double v : d) sum += v;
    sigma = 1.2533 * (sum / static_cast<double>(n));
  }
  if (!(sigma > 0)) return 0;
  auto clip = [&d](double limit, std::size_t& k) {
    double q = 0;
    k = 0;
    for (double v : d)
      if (v <= limit) {
        q += v * v;
        ++k;
      }
    return q;
  };
  std::size_t k1 = 0;
  const double q1 = clip(4 * sigma, k1);
  if (k1 < 100) return sigma / 1.4142135623730951;
  const double s1 = std::sqrt(q1 / static_cast<double>(k1));
  std::size_t k2 = 0;
  const double q2 = clip(4 * s1, k2);
  const double s = k2 >= 100 ? std::sqrt(q2 / static_cast<double>(k2)) : s1;
  return s / 1.4142135623730951;
}

// Every pixel of the window, in row order.
double PlainHfr(const FitsImage& image, const Star& star, double sky) {
  const double background = star.Background > 0 ? star.Background : sky;
  const double diameter = star.Diameter > 0 ? star.Diameter : 3;
  const int radius = static_cast<int>(std::clamp(std::ceil(3 * diameter), 4.0, 40.0));
  const int tx = static_cast<int>(std::trunc(star.X));
  const int ty = static_cast<int>(std::trunc(star.Y));
  std::vector<double> bins(static_cast<std::size_t>(2 * radius + 1), 0.0);
  double total = 0;
  for (int y = std::max(0, ty - radius); y <= std::min(image.Height - 1, ty + radius); ++y) {
    for (int x = std::max(0, tx - radius); x <= std::min(image.Width - 1, tx + radius); ++x) {
      const double dx = x - star.X;
      const double dy = y - star.Y;
      const double r = std::sqrt(dx * dx + dy * dy);
      if (r > radius) continue;
      const double v = PixelAt(const_cast<FitsImage&>(image), x, y) - background;
      if (v <= 0) continue;
      bins[static_cast<std::size_t>(2 * r)] += v;
      total += v;
    }
  }
  if (!(total > 0)) return 0;
  const double half = total / 2;
  double before = 0;
  for (std::size_t j = 0; j < bins.size(); ++j) {
    if (before + bins[j] >= half) return (static_cast<double>(j) + (bins[j] > 0 ? (half - before) / bins[j] : 0)) / 2;
    before += bins[j];
  }
  return 0;
}

// Every pixel of the box, in row order; NaN where the flux is not measured.
double PlainApFlux(const FitsImage& image, const Star& star, double fwhm) {
  const double none = std::numeric_limits<double>::quiet_NaN();
  const double rA = std::max(2.5 * fwhm, 3.0);
  const double rI = std::max(4 * fwhm, rA + 2);
  const double rO = std::max(6 * fwhm, rI + 3);
  const int R = static_cast<int>(std::ceil(rO));
  if (star.Saturated) return none;
  const int cx = static_cast<int>(RoundHalfEven(star.X));
  const int cy = static_cast<int>(RoundHalfEven(star.Y));
  if (cx - R < 0 || cy - R < 0 || cx + R >= image.Width || cy + R >= image.Height) return none;
  double sum = 0;
  int n = 0;
  std::vector<double> annulus;
  for (int y = cy - R; y <= cy + R; ++y) {
    for (int x = cx - R; x <= cx + R; ++x) {
      const double dx = x - star.X;
      const double dy = y - star.Y;
      const double d2 = dx * dx + dy * dy;
      const float p = PixelAt(const_cast<FitsImage&>(image), x, y);
      if (d2 <= rA * rA) {
        sum += p;
        ++n;
      } else if (rI * rI <= d2 && d2 <= rO * rO) {
        annulus.push_back(p);
      }
    }
  }
  const double flux = sum - Stats::Median(annulus.data(), annulus.size()) * n;
  return flux > 0 ? flux : none;
}

// A frame whose pixel (x, y) is f(x, y).
FitsImage PlaneOf(int width, int height, const std::function<float(int, int)>& f) {
  FitsImage image = FlatImage(width, height, 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) PixelAt(image, x, y) = f(x, y);
  return image;
}

}  // namespace

TEST(ExactnessTest, TileBackgroundKeepsTheBitsOfTheSelection) {
  // 64-pixel tiles (4096 values: enough for the radix passes), the last
  // column and row of tiles cut short (odd and even counts). Each tile is
  // filled by one kind of data; the level must have the very bits the
  // selection gives, zero signs and NaN payloads included (the background map
  // stores them). The noise must have its value; which NaN it is does not
  // show anywhere.
  struct Kind {
    const char* name;
    std::function<float(std::mt19937&)> pixel;
  };
  std::normal_distribution<double> noise(0, 10);
  std::uniform_real_distribution<double> coin(0, 1);
  const std::vector<Kind> kinds = {
      {"whole-number sky with saturated stars",
       [&](std::mt19937& g) { return coin(g) < 0.02 ? 65535.0f : static_cast<float>(std::round(1000 + noise(g))); }},
      {"fractional sky", [&](std::mt19937& g) { return static_cast<float>(1000 + noise(g)); }},
      {"sky beyond 16 bits", [&](std::mt19937& g) { return static_cast<float>(std::round(100000 + noise(g))); }},
      {"negative whole numbers", [&](std::mt19937& g) { return static_cast<float>(std::round(-50 + noise(g))); }},
      {"mostly -0 among whole numbers",
       [&](std::mt19937& g) { return coin(g) < 0.7 ? -0.0f : static_cast<float>(1 + g() % 5); }},
      {"zeros of both signs among fractions",
       [&](std::mt19937& g) { return coin(g) < 0.7 ? (g() % 2 ? -0.0f : 0.0f) : static_cast<float>(0.5 + g() % 9); }},
      {"mostly +0", [&](std::mt19937& g) { return coin(g) < 0.7 ? 0.0f : static_cast<float>(1 + g() % 5); }},
      {"mostly NaN with all bits set",
       [&](std::mt19937& g) { return coin(g) < 0.7 ? kNaNAllBits : static_cast<float>(std::round(1000 + noise(g))); }},
      {"mostly NaN of two payloads",
       [&](std::mt19937& g) { return coin(g) < 0.7 ? (g() % 2 ? kNaN : kNaNAllBits) : static_cast<float>(noise(g)); }},
      {"mostly signalling NaN", [&](std::mt19937& g) { return coin(g) < 0.7 ? kSignallingNaN : 5.0f; }},
      {"mostly default NaN", [&](std::mt19937& g) { return coin(g) < 0.7 ? kNaN : static_cast<float>(noise(g)); }},
      {"infinities of both signs", [&](std::mt19937& g) { return g() % 2 ? kInf : -kInf; }},
  };
  const int tile = 64;
  const int width = 5 * tile + 9;
  const int height = 2 * tile + 7;
  const int cols = 6;
  std::mt19937 rng(11);
  // Every kind in a full tile and in a cut one.
  for (std::size_t shift : {std::size_t{0}, std::size_t{5}}) {
    FitsImage image = FlatImage(width, height, 0);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        PixelAt(image, x, y) = kinds[(static_cast<std::size_t>((y / tile) * cols + x / tile) + shift) % kinds.size()].pixel(rng);
    const TileBackground fast = StarDetector::ComputeTileBackground(image, tile);
    const TileBackground plain = PlainTileBackground(image, tile);
    ASSERT_EQ(fast.Level.size(), plain.Level.size());
    for (std::size_t t = 0; t < fast.Level.size(); ++t) {
      SCOPED_TRACE(testing::Message() << kinds[(t + shift) % kinds.size()].name << ", tile " << t);
      EXPECT_TRUE(SameBits(fast.Level[t], plain.Level[t])) << Bits(fast.Level[t]) << " against " << Bits(plain.Level[t]);
      EXPECT_TRUE(fast.Noise[t] == plain.Noise[t] || (std::isnan(fast.Noise[t]) && std::isnan(plain.Noise[t])))
          << fast.Noise[t] << " against " << plain.Noise[t];
    }
  }
}

TEST(ExactnessTest, TileBackgroundLargestIsThePlaneMaximum) {
  // The largest value comes from each tile's histogram when the tile holds
  // whole numbers 0 .. 65535, from a walk of its pixels otherwise; either way
  // it must be Stats::MaxOrZero of the plane, to the bit. 64-pixel tiles, the
  // last column and row cut short.
  struct Row {
    const char* name;
    std::function<float(int, int)> pixel;
  };
  const std::vector<Row> rows = {
      {"whole numbers, largest in a cut tile", [](int x, int y) { return x == 330 && y == 134 ? 60001.0f : float((x * 7 + y * 3) % 2000); }},
      {"whole numbers, largest in a full tile", [](int x, int y) { return x == 3 && y == 70 ? 65535.0f : float((x + y) % 900); }},
      {"fractions beside whole numbers", [](int x, int y) { return x < 64 ? 100.5f + float(y % 7) : float(x % 50); }},
      {"all -0", [](int, int) { return -0.0f; }},
      {"negative values only", [](int x, int y) { return -1.0f - float(x + y); }},
      {"NaN beside whole numbers", [](int x, int y) { return (x + y) % 5 == 0 ? kNaN : float(y); }},
      {"whole numbers beyond 16 bits", [](int x, int y) { return 70000.0f + float(x % 3 + y % 2); }},
      {"an infinity", [](int x, int y) { return x == 200 && y == 10 ? kInf : float(x); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const FitsImage image = PlaneOf(5 * 64 + 11, 2 * 64 + 7, row.pixel);
    const TileBackground fast = StarDetector::ComputeTileBackground(image, 64);
    const double plain = Stats::MaxOrZero(image.Plane());
    EXPECT_TRUE(SameBits(fast.Largest, plain)) << fast.Largest << " against " << plain;
  }
}

TEST(ExactnessTest, PixelNoiseCountedOrSelectedGivesTheSameBits) {
  std::mt19937 rng(23);
  std::normal_distribution<double> noise(0, 10);
  std::uniform_real_distribution<double> coin(0, 1);
  auto sky = [&](int, int) { return static_cast<float>(std::round(1000 + noise(rng))); };
  struct Row {
    const char* name;
    FitsImage image;
  } rows[] = {
      {"whole-number sky", PlaneOf(302, 90, sky)},
      {"fractional sky", PlaneOf(302, 90, [&](int, int) { return static_cast<float>(1000 + noise(rng)); })},
      {"mostly equal: the median difference is 0",
       PlaneOf(302, 90, [&](int, int) { return coin(rng) < 0.1f ? 1001.0f : 1000.0f; })},
      {"differences beyond 16 bits",
       PlaneOf(302, 90, [&](int x, int y) { return coin(rng) < 0.05 ? 200000.0f : sky(x, y); })},
      {"a difference that overflows to infinity",
       PlaneOf(302, 90, [&](int x, int y) { return y == 3 && x < 3 ? (x == 0 ? 3e38f : -3e38f) : sky(x, y); })},
      {"NaN, infinities and -0 among the pixels",
       PlaneOf(302, 90,
               [&](int x, int y) {
                 const double c = coin(rng);
                 return c < 0.05 ? kNaN : c < 0.1 ? kInf : c < 0.5 ? (x % 2 ? -0.0f : 0.0f) : sky(x, y);
               })},
      // 2 pairs a row: 120 differences, 61 of them 1, the rest far beyond
      // 4 sigma, so the first clip keeps fewer than 100.
      {"first clip keeps fewer than 100",
       PlaneOf(8, 60, [](int x, int y) { return x % 3 == 2 && (y * 2 + x / 3) % 2 == 1 && y >= 1 ? 1000.0f : x % 3 == 2 ? 1.0f : 0.0f; })},
      {"the same in fractions",
       PlaneOf(8, 60, [](int x, int y) { return x % 3 == 2 && (y * 2 + x / 3) % 2 == 1 && y >= 1 ? 1000.5f : x % 3 == 2 ? 1.5f : 0.0f; })},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const double fast = PixelNoise::Measure(row.image);
    EXPECT_TRUE(SameBits(fast, PlainPixelNoise(row.image))) << fast << " against " << PlainPixelNoise(row.image);
  }
}

TEST(ExactnessTest, HfrOfEveryPixelInTheWindow) {
  // Gaussian stars on a noisy sky with a patch of NaN; centres anywhere,
  // frame edges and corners included, on whole and half pixels too (where
  // distances fall exactly on bin edges and on the radius), diameters from
  // none to beyond the largest window, backgrounds of the star's own or the
  // sky's. The sky in fractions, in whole numbers (whose sums may go in any
  // order), in whole numbers with rows of fractions among them (the order
  // then matters from that row on), and in whole numbers too large to add
  // in any order.
  std::mt19937 rng(31);
  std::normal_distribution<double> noise(0, 10);
  auto field = [&](int x, int y) {
    double v = 1000 + noise(rng);
    for (const auto& [sx, sy] : {std::pair{40.3, 50.6}, {150.5, 3.2}, {101.0, 12.0}, {2.7, 117.9}})
      v += 8000 * std::exp(-((x - sx) * (x - sx) + (y - sy) * (y - sy)) / (2 * 2.2 * 2.2));
    return v;
  };
  struct Row {
    const char* name;
    std::function<float(int, int)> sky;
  } rows[] = {
      {"fractions", [&](int x, int y) { return static_cast<float>(field(x, y)); }},
      {"whole numbers", [&](int x, int y) { return static_cast<float>(std::round(field(x, y))); }},
      {"whole numbers, some rows of fractions",
       [&](int x, int y) { return static_cast<float>(y % 9 == 4 ? field(x, y) : std::round(field(x, y))); }},
      {"whole numbers too large to add in any order",
       [&](int x, int y) { return static_cast<float>(std::round(field(x, y)) + (x % 7 == 3 ? 1e17 : 0)); }},
  };
  std::uniform_real_distribution<double> position(-3, 163);
  std::uniform_int_distribution<int> pixel(-3, 163);
  const double diameters[] = {0, 0.7, 1.3, 2.5, 4.1, 9.9, 30};
  const double backgrounds[] = {0, -5, 1000, 1003.5, 1003.1};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FitsImage image = PlaneOf(160, 120, [&](int x, int y) {
      if (x >= 100 && x < 104 && y >= 10 && y < 14) return kNaN;
      return row.sky(x, y);
    });
    for (int i = 0; i < 400; ++i) {
      Star s;
      if (i < 16) {
        s.X = std::vector<double>{40.3, 150.5, 101.0, 2.7}[static_cast<std::size_t>(i % 4)];
        s.Y = std::vector<double>{50.6, 3.2, 12.0, 117.9}[static_cast<std::size_t>(i % 4)];
      } else if (i < 100) {
        s.X = pixel(rng) + (i % 2) * 0.5;
        s.Y = pixel(rng) * 0.75 + (i % 3 == 0 ? 0.5 : 0);
      } else {
        s.X = position(rng);
        s.Y = position(rng) * 0.75;
      }
      s.Diameter = diameters[static_cast<std::size_t>(i) % std::size(diameters)];
      s.Background = backgrounds[static_cast<std::size_t>(i / 7) % std::size(backgrounds)];
      SCOPED_TRACE(testing::Message() << "star at " << s.X << ", " << s.Y << " diameter " << s.Diameter);
      const double fast = Hfr::MeasureStar(image, s, 1000.25);
      ASSERT_TRUE(SameBits(fast, PlainHfr(image, s, 1000.25))) << fast << " against " << PlainHfr(image, s, 1000.25);
    }
  }
  // Pixel (8, 4) of a star at (0.5000000000000006, 0) has a squared distance
  // one double below 8.5^2 whose rounded root is 8.5: bin 17, not 16. Most
  // of the light is there, so the bin decides the HFR; in whole numbers and
  // in fractions.
  for (const float light : {300.0f, 300.5f}) {
    FitsImage image = FlatImage(40, 20, 0);
    PixelAt(image, 0, 0) = 100;
    PixelAt(image, 8, 4) = light;
    Star s;
    s.X = 0.5000000000000006;
    s.Y = 0;
    const double fast = Hfr::MeasureStar(image, s, 0);
    EXPECT_TRUE(SameBits(fast, PlainHfr(image, s, 0))) << fast << " against " << PlainHfr(image, s, 0);
  }
}

TEST(ExactnessTest, ApertureFluxOfEveryPixelInTheBox) {
  // The annulus median counted (whole numbers of 16 bits) or selected
  // (anything else); stars anywhere, near the edges too, some saturated.
  std::normal_distribution<double> noise(0, 10);
  std::uniform_real_distribution<double> coin(0, 1);
  std::mt19937 rng(41);
  struct Row {
    const char* name;
    std::function<float(int, int)> sky;
  } rows[] = {
      {"whole-number sky", [&](int, int) { return static_cast<float>(std::round(1000 + noise(rng))); }},
      {"fractional sky", [&](int, int) { return static_cast<float>(1000 + noise(rng)); }},
      {"sky beyond 16 bits", [&](int, int) { return static_cast<float>(std::round(70000 + noise(rng))); }},
      {"sky with NaN", [&](int, int) { return coin(rng) < 0.2 ? kNaN : static_cast<float>(std::round(1000 + noise(rng))); }},
      {"sky of signed zeros", [&](int, int) { return coin(rng) < 0.6 ? (coin(rng) < 0.5 ? -0.0f : 0.0f) : 1.0f; }},
      // Whole numbers whose sum depends on its order.
      {"whole numbers too large to add exactly",
       [&](int, int) { return coin(rng) < 0.1 ? 1e17f : static_cast<float>(std::round(1000 + noise(rng))); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FitsImage image = PlaneOf(130, 90, row.sky);
    std::vector<Star> stars;
    std::uniform_real_distribution<double> x(-1, 131);
    std::uniform_real_distribution<double> y(-1, 91);
    for (int i = 0; i < 300; ++i) {
      Star s;
      s.X = i == 0 ? 64.5 : x(rng);  // a tie of the centre's rounding
      s.Y = i == 0 ? 44.5 : y(rng);
      s.Saturated = i % 17 == 0 && i > 0;
      const int px = static_cast<int>(std::clamp(s.X, 0.0, 129.0));
      const int py = static_cast<int>(std::clamp(s.Y, 0.0, 89.0));
      PixelAt(image, px, py) += 3000;
      stars.push_back(s);
    }
    for (const double fwhm : {0.4, 1.0, 2.3, 3.7}) {
      SCOPED_TRACE(testing::Message() << "FWHM " << fwhm);
      Photometry::Measure(image, stars, fwhm);
      for (const Star& s : stars)
        ASSERT_TRUE(SameBits(s.ApFlux, PlainApFlux(image, s, fwhm)))
            << "star at " << s.X << ", " << s.Y << ": " << s.ApFlux << " against " << PlainApFlux(image, s, fwhm);
    }
  }
}

TEST(ExactnessTest, MoffatCostIsTheSumOverTheModel) {
  // The cost's terms come from a vectorised pass with the power's fallback
  // applied afterwards: it must agree with the model sample by sample, also
  // where q^4 is beyond the double range (offsets far out on a narrow axis)
  // and for a NaN sample value.
  const MoffatPsf::Parameters p = {1234.5, 17.25, 0.31, -0.42, 2.2, 0.05, 0.7};
  const std::vector<MoffatPsf::Sample> samples = {
      {0, 0, 1200}, {1.3, -0.7, 400.5}, {-2.9, 2.2, 60}, {1e38, 0, 17}, {0, 1e30, 18}, {3, 3, 25}, {-1e200, 5, 17.5},
  };
  double plain = 0;
  for (const MoffatPsf::Sample& s : samples) {
    const double r = s.Value - MoffatPsf::Model(p, s.X, s.Y);
    plain += r * r;
  }
  EXPECT_TRUE(SameBits(MoffatPsf::Cost(p, samples), plain)) << MoffatPsf::Cost(p, samples) << " against " << plain;
  std::vector<MoffatPsf::Sample> withNaN = samples;
  withNaN[2].Value = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(std::isnan(MoffatPsf::Cost(p, withNaN)));
}

namespace {

// Parameter sets for the Moffat passes: a round profile, a narrow second
// axis (q far beyond 1 off its axis) and a wide, turned, faint one.
const MoffatPsf::Parameters kMoffatCases[] = {
    {3000, 100, 0.1, 0.2, 1.7, 1.3, -2.5},
    {1234.5, 17.25, 0.31, -0.42, 2.2, 0.05, 0.7},
    {50, -3, -1.5, 2, 0.3, 4.9, 12.0},
};

// Samples on a box around the centre with values near the profile, in an
// order that is neither by row nor by column.
std::vector<MoffatPsf::Sample> MoffatSamples(std::size_t count, const MoffatPsf::Parameters& p) {
  std::mt19937 random(static_cast<unsigned>(count));
  std::uniform_real_distribution<double> offset(-6, 6);
  std::uniform_real_distribution<double> noise(-20, 20);
  std::vector<MoffatPsf::Sample> samples;
  for (std::size_t i = 0; i < count; ++i) {
    const double x = offset(random);
    const double y = offset(random);
    samples.push_back({x, y, MoffatPsf::Model(p, x, y) + noise(random)});
  }
  return samples;
}

}  // namespace

TEST(ExactnessTest, MoffatCostOfManySamplesIsTheSumOverTheModel) {
  // The cost pass runs several samples at a time and, on CPUs that have it,
  // takes the profile's exact products by fused multiply-adds: every sample
  // count (full and partial vectors) against the model, sample by sample.
  for (const MoffatPsf::Parameters& p : kMoffatCases) {
    for (std::size_t count = 1; count <= 41; ++count) {
      SCOPED_TRACE(testing::Message() << "amplitude " << p[0] << ", " << count << " samples");
      const std::vector<MoffatPsf::Sample> samples = MoffatSamples(count, p);
      double plain = 0;
      for (const MoffatPsf::Sample& s : samples) {
        const double r = s.Value - MoffatPsf::Model(p, s.X, s.Y);
        plain += r * r;
      }
      ASSERT_TRUE(SameBits(MoffatPsf::Cost(p, samples), plain)) << MoffatPsf::Cost(p, samples) << " against " << plain;
    }
  }
}

TEST(ExactnessTest, MoffatNormalEquationsMatchThePlainSums) {
  // The dispatched normal equations (four samples side by side, four sums
  // per instruction on AVX2) against the plain sample-by-sample sums, for
  // every sample count up to a few chunks and a partial last vector.
  using namespace Brannic::Engine::MoffatKernels;
  for (const MoffatPsf::Parameters& p : kMoffatCases) {
    for (const std::size_t count : {1, 2, 3, 4, 5, 7, 8, 31, 32, 33, 67, 100, 144}) {
      SCOPED_TRACE(testing::Message() << "amplitude " << p[0] << ", " << count << " samples");
      Columns columns;
      columns.Assign(MoffatSamples(count, p));
      Terms terms;
      Cost(p, columns, terms);
      std::array<double, 49> matrix;
      std::array<double, 7> gradient;
      NormalEquations(p, columns, terms, matrix, gradient);
      std::array<double, 49> plainMatrix;
      std::array<double, 7> plainGradient;
      NormalEquationsPlain(p, columns, terms, plainMatrix, plainGradient);
      for (std::size_t k = 0; k < matrix.size(); ++k)
        ASSERT_TRUE(SameBits(matrix[k], plainMatrix[k])) << "entry " << k << ": " << matrix[k] << " against "
                                                         << plainMatrix[k];
      for (std::size_t k = 0; k < gradient.size(); ++k)
        ASSERT_TRUE(SameBits(gradient[k], plainGradient[k])) << "gradient " << k << ": " << gradient[k]
                                                             << " against " << plainGradient[k];
    }
  }
}

namespace {

// Gauss-Jordan elimination with partial pivoting on the damped system, each
// row update over the columns from the pivot on only.
std::optional<std::array<double, 7>> PlainSolveDamped(const std::array<double, 49>& matrix,
                                                      const std::array<double, 7>& gradient, double lambda) {
  double a[7][8];
  for (int i = 0; i < 7; ++i) {
    for (int j = 0; j < 7; ++j) a[i][j] = matrix[static_cast<std::size_t>(i * 7 + j)];
    a[i][i] += lambda * std::max(a[i][i], 1e-12);
    a[i][7] = gradient[static_cast<std::size_t>(i)];
  }
  for (int j = 0; j < 7; ++j) {
    int pivot = j;
    for (int r = j + 1; r < 7; ++r)
      if (std::fabs(a[r][j]) > std::fabs(a[pivot][j])) pivot = r;
    if (std::fabs(a[pivot][j]) < 1e-300) return std::nullopt;
    if (pivot != j)
      for (int c = 0; c < 8; ++c) std::swap(a[j][c], a[pivot][c]);
    for (int r = 0; r < 7; ++r) {
      if (r == j) continue;
      const double factor = a[r][j] / a[j][j];
      if (factor == 0) continue;
      for (int c = j; c < 8; ++c) a[r][c] -= factor * a[j][c];
    }
  }
  std::array<double, 7> step;
  for (int j = 0; j < 7; ++j) step[static_cast<std::size_t>(j)] = a[j][7] / a[j][j];
  return step;
}

}  // namespace

TEST(ExactnessTest, MoffatDampedSolveMatchesThePlainElimination) {
  // The solve updates whole rows, the columns left of the pivot included:
  // the step must not change. Normal equations of the fit's own passes, one
  // with a parameter that no sample moves (a zero row and column), and a
  // dense matrix whose pivots come from every row.
  std::vector<std::pair<std::array<double, 49>, std::array<double, 7>>> systems;
  for (const MoffatPsf::Parameters& p : kMoffatCases) {
    Brannic::Engine::MoffatKernels::Columns columns;
    columns.Assign(MoffatSamples(60, p));
    Brannic::Engine::MoffatKernels::Terms terms;
    Brannic::Engine::MoffatKernels::Cost(p, columns, terms);
    auto& system = systems.emplace_back();
    Brannic::Engine::MoffatKernels::NormalEquationsPlain(p, columns, terms, system.first, system.second);
  }
  auto uncoupled = systems[0];
  for (int k = 0; k < 7; ++k) uncoupled.first[static_cast<std::size_t>(k * 7 + 3)] = 0;
  for (int k = 0; k < 7; ++k) uncoupled.first[static_cast<std::size_t>(3 * 7 + k)] = 0;
  uncoupled.second[3] = 0;
  systems.push_back(uncoupled);
  std::mt19937 random(7);
  std::uniform_real_distribution<double> entry(-1e3, 1e3);
  auto& dense = systems.emplace_back();
  for (double& v : dense.first) v = entry(random);
  for (double& v : dense.second) v = entry(random);

  for (std::size_t s = 0; s < systems.size(); ++s) {
    for (const double lambda : {0.0, 1e-9, 1e-3, 1.0, 1e4, 1e9}) {
      SCOPED_TRACE(testing::Message() << "system " << s << ", lambda " << lambda);
      const auto fast = MoffatPsf::SolveDamped(systems[s].first, systems[s].second, lambda);
      const auto plain = PlainSolveDamped(systems[s].first, systems[s].second, lambda);
      ASSERT_EQ(fast.has_value(), plain.has_value());
      if (!fast) continue;
      for (std::size_t k = 0; k < 7; ++k)
        ASSERT_TRUE(SameBits((*fast)[k], (*plain)[k])) << "step " << k << ": " << (*fast)[k] << " against "
                                                       << (*plain)[k];
    }
  }
}

TEST(ExactnessTest, CandidateBitsAndTheirRegionsAsTheByteMaskGives) {
  // The candidate mask is thresholded 64 pixels a word, by the tile pass
  // (tiles a multiple of 64 wide) or in bands of rows, and opened in bands;
  // its regions are grown run by run. The plain walk thresholds each pixel in
  // double into a byte mask, opens it and grows its regions pixel by pixel.
  // Tile edges inside a word and on word edges, widths with and without a
  // part word, several bands and a cut last band; sky with NaN pixels and
  // blobs, at thresholds that leave sparse dots up to large tangled regions
  // (some beyond the largest area, which keep no pixel list); a flat tile
  // with faint 2 x 2 blocks, whose noise the frame's floor raises after the
  // tile pass has thresholded it.
  struct Case {
    int width;
    int height;
    int tile;
    bool whole;  // whole numbers (counted tiles), else fractions and NaN
  };
  std::mt19937 rng(5);
  std::normal_distribution<double> noise(0, 10);
  for (const Case& c : {Case{150, 70, 20, false}, Case{256, 65, 64, true}, Case{200, 40, 64, false},
                        Case{65, 33, 7, false}, Case{64, 1, 64, true}}) {
    std::vector<std::pair<int, int>> blobs;
    for (int i = 0; i < c.width * c.height / 400 + 1; ++i)
      blobs.emplace_back(static_cast<int>(rng() % static_cast<unsigned>(c.width)),
                         static_cast<int>(rng() % static_cast<unsigned>(c.height)));
    FitsImage image = PlaneOf(c.width, c.height, [&](int x, int y) {
      if (c.width > 64 && x < 64 && y < 64) return x % 8 < 2 && y % 8 < 2 ? 1001.0f : 1000.0f;
      if (!c.whole && rng() % 97 == 0) return kNaN;
      double v = 1000 + noise(rng);
      for (const auto& [bx, by] : blobs) v += 200 * std::exp(-((x - bx) * (x - bx) + (y - by) * (y - by)) / 6.0);
      return static_cast<float>(c.whole ? std::round(v) : v);
    });
    const TileBackground bg = StarDetector::ComputeTileBackground(image, c.tile);
    for (const double factor : {0.0, 1.0, 5.0}) {
      SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", tile " << c.tile << ", factor " << factor);
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height));
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
          const auto t = static_cast<std::size_t>(bg.TileIndexAt(x, y));
          const double limit = static_cast<double>(bg.Level[t]) + factor * static_cast<double>(bg.Noise[t]);
          bytes[static_cast<std::size_t>(y * c.width + x)] = static_cast<double>(PixelAt(image, x, y)) > limit ? 1 : 0;
        }
      Morphology::OpenInPlace(bytes, c.width, c.height);

      const TileBackground fused = StarDetector::ComputeTileBackground(image, c.tile, factor);
      ASSERT_EQ(fused.Candidates.has_value(), c.tile % 64 == 0);
      ASSERT_TRUE(fused.Level == bg.Level && fused.Noise == bg.Noise);
      const auto expected = BitMask::FromBytes(bytes, c.width, c.height).Words;
      ASSERT_TRUE(StarDetector::CandidateMask(image, fused, factor).Words == expected);
      BitMask bits = StarDetector::CandidateMask(image, bg, factor);
      ASSERT_TRUE(bits.Words == expected);

      const int maxArea = 40;
      const std::vector<Region> plain = ConnectedComponents::Regions(bytes, c.width, c.height, maxArea);
      const std::vector<Region> fast = ConnectedComponents::Regions(bits, maxArea);
      ASSERT_EQ(fast.size(), plain.size());
      for (std::size_t i = 0; i < fast.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "region " << i);
        EXPECT_EQ(std::tie(fast[i].MinX, fast[i].MinY, fast[i].EndX, fast[i].EndY, fast[i].Area),
                  std::tie(plain[i].MinX, plain[i].MinY, plain[i].EndX, plain[i].EndY, plain[i].Area));
        ASSERT_EQ(fast[i].Pixels.has_value(), plain[i].Pixels.has_value());
        if (!fast[i].Pixels) continue;
        std::vector<std::int64_t> a = *fast[i].Pixels;
        std::vector<std::int64_t> b = *plain[i].Pixels;
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b);
      }
      EXPECT_TRUE(std::all_of(bits.Words.begin(), bits.Words.end(), [](std::uint64_t w) { return w == 0; }));
    }
  }
}
