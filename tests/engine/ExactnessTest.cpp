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
#include <vector>

#include "engine/measure/PixelNoise.h"
#include "engine/measure/Hfr.h"
#include "engine/measure/MoffatPsf.h"
#include "engine/base/Numbers.h"
#include "engine/measure/Photometry.h"
#include "engine/PlaneImage.h"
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
