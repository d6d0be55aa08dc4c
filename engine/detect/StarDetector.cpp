#include "engine/detect/StarDetector.h"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/detect/BitMask.h"
#include "engine/detect/ConnectedComponents.h"
#include "engine/detect/Moments.h"
#include "engine/detect/Morphology.h"
#include "engine/stats/RadixMedian.h"
#include "engine/stats/Stats.h"
#include "engine/stats/WholeNumberHistogram.h"

namespace Brannic::Engine {
namespace {

// The smallest tile noise, so that a flat frame (noise 0) still has a
// threshold strictly above its level.
constexpr double kMinNoise = 0.000001;

// Rows ahead of the tile background's pass that are fetched early, and the
// cache line the fetches step by.
constexpr int kPrefetchRows = 4;
constexpr std::size_t kCacheLine = 64;

// Rows of the candidate mask one task makes: enough to amortise the two rows
// each band thresholds for its neighbours' sake.
constexpr int kBandRows = 32;

// Full-scale values of 8-, 12-, 14- and 16-bit data, smallest first.
constexpr double kFullScales[] = {255, 4095, 16383, 65535};

// Normalised data (0 .. 1, with some headroom) has no integer full scale.
constexpr double kNormalisedMax = 1.5;

// The float32 limit equivalent to the double threshold t: for every float v,
// v > FloatLimit(t) exactly when double(v) > t. It is t rounded down to a
// float, so the comparison can run on the pixels as they are, four or eight
// to a vector instruction. NaN stays NaN (nothing passes).
float FloatLimit(double t) {
  float f = static_cast<float>(t);
  if (static_cast<double>(f) > t) f = std::nextafter(f, -std::numeric_limits<float>::infinity());
  return f;
}

// Bits of 64 pixels above one limit, pixel j in bit j; four pixels a
// comparison. NaN compares false, so NaN pixels are never set.
std::uint64_t AboveWord(const float* in, float limit) {
#if defined(__SSE2__)
  // The comparisons give all-ones or zero lanes; saturating packs keep that,
  // narrowing sixteen results into the bytes of one register in pixel order,
  // whose sign bits then come out at once.
  const __m128 l = _mm_set1_ps(limit);
  std::uint64_t bits = 0;
  for (int j = 0; j < 64; j += 16) {
    const __m128i a = _mm_castps_si128(_mm_cmpgt_ps(_mm_loadu_ps(in + j), l));
    const __m128i b = _mm_castps_si128(_mm_cmpgt_ps(_mm_loadu_ps(in + j + 4), l));
    const __m128i c = _mm_castps_si128(_mm_cmpgt_ps(_mm_loadu_ps(in + j + 8), l));
    const __m128i d = _mm_castps_si128(_mm_cmpgt_ps(_mm_loadu_ps(in + j + 12), l));
    const __m128i bytes = _mm_packs_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    bits |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(bytes))) << j;
  }
  return bits;
#else
  std::uint64_t bits = 0;
  for (int j = 0; j < 64; ++j) bits |= static_cast<std::uint64_t>(in[j] > limit ? 1 : 0) << j;
  return bits;
#endif
}

// One row of the threshold mask: each pixel against the limit of its tile
// (limits holds the row of tiles). Words whose 64 pixels share a tile go
// whole; the others (a tile edge inside the word, the row's last word)
// pixel by pixel.
void ThresholdRow(const float* in, std::uint64_t* out, int width, int tileSize, const float* limits) {
  const std::size_t words = (static_cast<std::size_t>(width) + 63) / 64;
  for (std::size_t k = 0; k < words; ++k) {
    const int x0 = static_cast<int>(k * 64);
    const int x1 = std::min(width, x0 + 64);
    if (x1 - x0 == 64 && x0 / tileSize == (x1 - 1) / tileSize) {
      out[k] = AboveWord(in + x0, limits[x0 / tileSize]);
    } else {
      std::uint64_t bits = 0;
      for (int x = x0; x < x1; ++x) bits |= static_cast<std::uint64_t>(in[x] > limits[x / tileSize] ? 1 : 0) << (x - x0);
      out[k] = bits;
    }
  }
}

// Pixels x0 .. x1 - 1 of one row against one limit into the mask row `out`,
// for x0 on a word edge: whole words, then the part word at the row's end.
void ThresholdSpan(const float* in, std::uint64_t* out, int x0, int x1, float limit) {
  int x = x0;
  for (; x + 64 <= x1; x += 64) out[x >> 6] = AboveWord(in + x, limit);
  if (x < x1) {
    std::uint64_t bits = 0;
    for (int i = x; i < x1; ++i) bits |= static_cast<std::uint64_t>(in[i] > limit ? 1 : 0) << (i - x);
    out[x >> 6] = bits;
  }
}

float TileLimit(float level, float noise, double thresholdFactor) {
  return FloatLimit(static_cast<double>(level) + thresholdFactor * static_cast<double>(noise));
}

void CheckBackground(const FitsImage& image, const TileBackground& bg) {
  const bool fits = bg.TileSize > 0 && bg.Rows == (image.Height + bg.TileSize - 1) / bg.TileSize &&
                    bg.Cols == (image.Width + bg.TileSize - 1) / bg.TileSize &&
                    bg.Level.size() == static_cast<std::size_t>(bg.Rows) * static_cast<std::size_t>(bg.Cols) &&
                    bg.Noise.size() == bg.Level.size();
  if (!fits) throw std::invalid_argument("StarDetector::Detect: tile background does not fit the image");
}

}  // namespace

TileBackground StarDetector::ComputeTileBackground(const FitsImage& image, int tileSize,
                                                   std::optional<double> candidateFactor) {
  if (tileSize < 1) throw std::invalid_argument("StarDetector::ComputeTileBackground: tile size below 1");
  const std::span<const float> plane = image.Plane();
  const int width = image.Width;
  const int height = image.Height;

  TileBackground bg;
  bg.TileSize = tileSize;
  const long long rows = (static_cast<long long>(height) + tileSize - 1) / tileSize;
  const long long cols = (static_cast<long long>(width) + tileSize - 1) / tileSize;
  if (rows * cols > std::numeric_limits<int>::max())
    throw std::invalid_argument("StarDetector::ComputeTileBackground: too many tiles");
  bg.Rows = static_cast<int>(rows);
  bg.Cols = static_cast<int>(cols);
  const int tiles = bg.Rows * bg.Cols;
  bg.Level.resize(static_cast<std::size_t>(tiles));
  bg.Noise.resize(static_cast<std::size_t>(tiles));
  // Tiles whole words wide write words of their own, so they can threshold
  // in parallel.
  const bool candidates = candidateFactor.has_value() && tileSize % 64 == 0 && width > 0 && height > 0;
  if (candidates) {
    bg.Candidates.emplace(width, height);
    bg.CandidateFactor = *candidateFactor;
  }
  // A tile's rows against its limit, into the candidate mask. Given the
  // largest value of each word's pixels (row by row), a word none of whose
  // pixels can exceed the limit is 0 without a look at them: most of the sky.
  const std::size_t groupsPerRow = (static_cast<std::size_t>(tileSize) + 63) / 64;
  auto thresholdTile = [&](int t, float limit, const std::uint32_t* groupLargest) {
    const int x0 = (t % bg.Cols) * tileSize;
    const int y0 = (t / bg.Cols) * tileSize;
    const int x1 = std::min(width, x0 + tileSize);
    const int y1 = std::min(height, y0 + tileSize);
    for (int y = y0; y < y1; ++y) {
      const float* in = plane.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
      std::uint64_t* out = bg.Candidates->Row(y);
      if (groupLargest == nullptr) {
        ThresholdSpan(in, out, x0, x1, limit);
        continue;
      }
      const std::uint32_t* largestOfRow = groupLargest + static_cast<std::size_t>(y - y0) * groupsPerRow;
      for (int x = x0; x < x1; x += 64) {
        if (static_cast<float>(largestOfRow[(x - x0) / 64]) > limit) {
          ThresholdSpan(in, out, x, std::min(x1, x + 64), limit);
        } else {
          out[x >> 6] = 0;
        }
      }
    }
  };

  // Per worker, made on the worker's first tile: a histogram for tiles of
  // whole numbers 0 .. 65535 (16-bit and smaller integer data), which gives
  // both medians from one pass over the pixels, and a scratch tile of
  // order-preserving keys for RadixMedian, for any other data. Both give the
  // medians Stats::Median gives.
  struct Scratch {
    WholeNumberHistogram histogram;
    std::vector<std::uint64_t> keys;
    std::vector<double> values;  // for the rare tiles that selection must decide
    std::vector<std::uint32_t> groupLargest;  // of the histogram's tiles, for the candidates
  };
  const std::size_t tileArea = static_cast<std::size_t>(tileSize) * static_cast<std::size_t>(tileSize);
  tbb::enumerable_thread_specific<Scratch> scratch;
  // Each tile's largest value (0 when none is above 0), from the histogram or
  // from the tile's own walk; the frame's is the largest of them.
  std::vector<float> largest(static_cast<std::size_t>(tiles));

  // Each iteration writes only its own tile's level and noise.
  tbb::parallel_for(tbb::blocked_range<int>(0, tiles, 1), [&](const tbb::blocked_range<int>& range) {
    Scratch& local = scratch.local();
    for (int t = range.begin(); t != range.end(); ++t) {
      const int x0 = (t % bg.Cols) * tileSize;
      const int y0 = (t / bg.Cols) * tileSize;
      const int x1 = std::min(width, x0 + tileSize);
      const int y1 = std::min(height, y0 + tileSize);
      auto row = [&](int y) { return plane.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width); };
      double level;
      double noise;
      WholeNumberHistogram& histogram = local.histogram;
      if (candidates && local.groupLargest.empty())
        local.groupLargest.resize(groupsPerRow * static_cast<std::size_t>(tileSize));
      std::uint32_t* const groupLargest = local.groupLargest.data();
      bool whole = true;
      for (int y = y0; y < y1 && whole; ++y) {
        // A tile's rows are short runs a frame's width apart, which the
        // processor's own prefetching does not foresee; asking for the run a
        // few rows ahead keeps the pass from waiting on memory.
        if (y + kPrefetchRows < y1) {
          const char* ahead = reinterpret_cast<const char*>(row(y + kPrefetchRows) + x0);
          const std::size_t bytes = static_cast<std::size_t>(x1 - x0) * sizeof(float);
          for (std::size_t offset = 0; offset < bytes; offset += kCacheLine) __builtin_prefetch(ahead + offset);
        }
        whole = histogram.AddAll({row(y) + x0, static_cast<std::size_t>(x1 - x0)},
                                 candidates ? groupLargest + static_cast<std::size_t>(y - y0) * groupsPerRow : nullptr);
      }
      if (whole) {
        level = histogram.Median();
        noise = Stats::kRobustSigma * histogram.DeviationMedian(level);
        largest[static_cast<std::size_t>(t)] = static_cast<float>(histogram.Largest());
        histogram.Clear();
      } else {
        histogram.Clear();
        // NaN compares false, so it never raises the running maximum.
        float tileLargest = 0;
        for (int y = y0; y < y1; ++y) {
          const float* in = row(y);
          for (int x = x0; x < x1; ++x) tileLargest = in[x] > tileLargest ? in[x] : tileLargest;
        }
        largest[static_cast<std::size_t>(t)] = tileLargest;
        if (local.keys.empty()) local.keys.resize(tileArea);
        std::vector<std::uint64_t>& keys = local.keys;
        // Keys of the pixels, then keys of their distances from the level;
        // each pass also notes the smallest and largest key for the median.
        auto median = [&](auto value) {
          std::size_t n = 0;
          std::uint64_t lo = std::numeric_limits<std::uint64_t>::max();
          std::uint64_t hi = 0;
          for (int y = y0; y < y1; ++y) {
            const float* in = row(y);
            for (int x = x0; x < x1; ++x) {
              const std::uint64_t key = RadixMedian::Key(value(in[x]));
              keys[n++] = key;
              lo = std::min(lo, key);
              hi = std::max(hi, key);
            }
          }
          return RadixMedian::Median(keys.data(), n, lo, hi);
        };
        level = median([](float v) { return static_cast<double>(v); });
        noise = Stats::kRobustSigma * median([level](float v) { return std::fabs(v - level); });
      }
      // Both forms answer a zero level with +0 and a NaN level with the
      // default NaN, where selection gives the bits of the tile's own zero or
      // NaN that it lands on; the background map keeps a level's bits, so
      // those must match. Only a tile holding a zero or NaN of other bits
      // (-0, another payload) can tell the two apart, and for such a tile the
      // selection itself decides. The noise is the same for either zero and
      // NaN for any NaN level.
      if (level == 0 || level != level) {
        const auto plain = std::bit_cast<std::uint32_t>(static_cast<float>(level));
        bool other = false;
        for (int y = y0; y < y1; ++y) {
          const float* in = row(y);
          for (int x = x0; x < x1; ++x)
            other = other || ((in[x] == 0 || in[x] != in[x]) && std::bit_cast<std::uint32_t>(in[x]) != plain);
        }
        if (other) {
          std::vector<double>& values = local.values;
          values.clear();
          for (int y = y0; y < y1; ++y) values.insert(values.end(), row(y) + x0, row(y) + x1);
          level = Stats::Median(values.data(), values.size());
        }
      }
      bg.Level[static_cast<std::size_t>(t)] = static_cast<float>(level);
      bg.Noise[static_cast<std::size_t>(t)] = static_cast<float>(noise);
      // The candidates of the tile while its pixels are still in the cache,
      // against the limit of its own noise; the few tiles that the frame's
      // noise floor raises are thresholded again below.
      if (candidates)
        thresholdTile(t,
                      TileLimit(bg.Level[static_cast<std::size_t>(t)], bg.Noise[static_cast<std::size_t>(t)],
                                *candidateFactor),
                      whole ? groupLargest : nullptr);
    }
  });

  float frameLargest = 0;
  for (const float v : largest) frameLargest = v > frameLargest ? v : frameLargest;
  bg.Largest = frameLargest;

  // Tiles of a perfectly flat region (or a clipped one) report no noise; half
  // the typical noise of the frame keeps their threshold meaningful.
  std::vector<double> positive;
  for (float v : bg.Noise)
    if (v > 0) positive.push_back(v);
  const double floor = positive.empty() ? kMinNoise : std::max(kMinNoise, Stats::Median(positive.data(), positive.size()) / 2);
  std::vector<int> raised;
  for (std::size_t t = 0; t < bg.Noise.size(); ++t) {
    const float own = bg.Noise[t];
    bg.Noise[t] = static_cast<float>(std::max(static_cast<double>(own), floor));
    if (std::bit_cast<std::uint32_t>(bg.Noise[t]) != std::bit_cast<std::uint32_t>(own)) raised.push_back(static_cast<int>(t));
  }
  if (candidates) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, raised.size(), 1), [&](const tbb::blocked_range<std::size_t>& r) {
      for (std::size_t i = r.begin(); i != r.end(); ++i) {
        const auto t = static_cast<std::size_t>(raised[i]);
        thresholdTile(raised[i], TileLimit(bg.Level[t], bg.Noise[t], *candidateFactor), nullptr);
      }
    });
  }
  return bg;
}

double StarDetector::SaturationLevel(const FitsImage& image, double maxValue) {
  const std::optional<double> saturate = image.GetDouble({"SATURATE"});
  if (saturate && *saturate > 0) return 0.95 * *saturate;
  if (maxValue <= kNormalisedMax) return std::numeric_limits<double>::infinity();
  for (double fullScale : kFullScales)
    if (fullScale >= maxValue) return 0.9 * fullScale;
  return 0.9 * maxValue;
}

BitMask StarDetector::CandidateMask(const FitsImage& image, const TileBackground& background, double thresholdFactor) {
  // Outline:
  //   1. The threshold of each tile, formed once in double from the stored
  //      float32 level and noise and held as the equivalent float limit.
  //   2. Bands of rows in parallel; each band thresholds its rows and the one
  //      above and below it into row buffers and opens them as it goes, so
  //      the plane is read once and the mask written once, with no
  //      frame-sized scratch mask. A row's opening needs the erosions of the
  //      row and the one below, and an erosion needs the thresholded row and
  //      the one above: the band carries two thresholded rows and two eroded
  //      rows down.
  BitMask mask(image.Width, image.Height);
  const int width = image.Width;
  const int height = image.Height;
  if (width == 0 || height == 0) return mask;
  CheckBackground(image, background);
  const std::span<const float> plane = image.Plane();
  const auto w = static_cast<std::size_t>(width);
  const int tileSize = background.TileSize;
  const std::size_t words = mask.WordsPerRow;

  // 1. Limits; the tile pass may have thresholded already.
  const BitMask* made = background.Candidates && background.CandidateFactor == thresholdFactor &&
                                background.Candidates->Width == width && background.Candidates->Height == height
                            ? &*background.Candidates
                            : nullptr;
  std::vector<float> limits(made != nullptr ? 0 : background.Level.size());
  for (std::size_t t = 0; t < limits.size(); ++t)
    limits[t] = TileLimit(background.Level[t], background.Noise[t], thresholdFactor);
  auto threshold = [&](int y, std::uint64_t* out) {
    if (made != nullptr) {
      std::copy_n(made->Row(y), words, out);
      return;
    }
    const int r = std::min(y / tileSize, background.Rows - 1);
    ThresholdRow(plane.data() + static_cast<std::size_t>(y) * w, out, width, tileSize,
                 limits.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(background.Cols));
  };

  // 2. Bands.
  const int bands = (height + kBandRows - 1) / kBandRows;
  tbb::parallel_for(tbb::blocked_range<int>(0, bands), [&](const tbb::blocked_range<int>& range) {
    std::vector<std::uint64_t> buffers(4 * words);
    std::uint64_t* above = buffers.data();        // thresholded row y - 1, then y
    std::uint64_t* below = above + words;         // thresholded row y + 1
    std::uint64_t* erodedHere = below + words;    // erosion of row y
    std::uint64_t* erodedBelow = erodedHere + words;  // erosion of row y + 1
    for (int b = range.begin(); b != range.end(); ++b) {
      const int first = b * kBandRows;
      const int end = std::min(height, first + kBandRows);
      // Row `first`, thresholded into `above` and eroded (row 0 has no
      // erosion); `above` then holds the thresholded current row.
      if (first == 0) {
        threshold(first, above);
        std::fill_n(erodedHere, words, std::uint64_t{0});
      } else {
        threshold(first - 1, below);
        threshold(first, above);
        Morphology::ErodeRow(above, below, erodedHere, words);
      }
      for (int y = first; y < end; ++y) {
        if (y + 1 < height) {
          threshold(y + 1, below);
          Morphology::ErodeRow(below, above, erodedBelow, words);
          Morphology::DilateRow(erodedHere, erodedBelow, mask.Row(y), words);
        } else {
          Morphology::DilateRow(erodedHere, nullptr, mask.Row(y), words);
        }
        std::swap(above, below);
        std::swap(erodedHere, erodedBelow);
      }
    }
  });
  return mask;
}

std::vector<Star> StarDetector::Detect(const FitsImage& image, const TileBackground& background, int minArea,
                                       int maxArea, double saturationLevel, double thresholdFactor) {
  // Outline:
  //   1. threshold mask against each tile's level + k x noise and
  //   2. opening with a 2 x 2 square, in one pass of parallel bands;
  //   3. 4-connected regions in index order;
  //   4. per region: area limits, local level, stamp, flux, moments, Star.
  const std::span<const float> plane = image.Plane();
  std::vector<Star> stars;
  const int width = image.Width;
  const int height = image.Height;
  if (width == 0 || height == 0) return stars;
  CheckBackground(image, background);
  const auto w = static_cast<std::size_t>(width);

  // 1-2. Candidates, opened; 3. regions (consumes the mask).
  BitMask mask = CandidateMask(image, background, thresholdFactor);
  const std::vector<Region> regions = ConnectedComponents::Regions(mask, maxArea);

  // 4. Stars, in region order.
  std::vector<double> stamp;
  // The plane's pixels of a box: fetched while the region before is
  // measured, as the first touch of a star's pixels since the threshold pass
  // otherwise waits on memory.
  auto fetchBox = [&](const Region& region) {
    for (int y = region.MinY; y < region.EndY; ++y) {
      const char* first = reinterpret_cast<const char*>(plane.data() + static_cast<std::size_t>(y) * w + region.MinX);
      const char* last = reinterpret_cast<const char*>(plane.data() + static_cast<std::size_t>(y) * w + region.EndX);
      for (const char* line = first; line < last; line += kCacheLine) __builtin_prefetch(line);
      __builtin_prefetch(last - 1);
    }
  };
  for (std::size_t index = 0; index < regions.size(); ++index) {
    const Region& region = regions[index];
    if (index + 1 < regions.size() && regions[index + 1].Pixels) fetchBox(regions[index + 1]);
    if (region.Area < minArea || region.Area > maxArea || !region.Pixels) continue;
    const int boxW = region.EndX - region.MinX;
    const int boxH = region.EndY - region.MinY;
    // Local level: the tile that holds the box centre.
    const int centreX = region.MinX + boxW / 2;
    const int centreY = region.MinY + boxH / 2;
    const double level = background.Level[static_cast<std::size_t>(background.TileIndexAt(centreX, centreY))];

    // Stamp: the region's own pixels above the local level, zero elsewhere.
    stamp.assign(static_cast<std::size_t>(boxW) * static_cast<std::size_t>(boxH), 0.0);
    for (const std::int64_t p : *region.Pixels) {
      const auto x = static_cast<int>(p % static_cast<std::int64_t>(width));
      const auto y = static_cast<int>(p / static_cast<std::int64_t>(width));
      stamp[static_cast<std::size_t>(y - region.MinY) * static_cast<std::size_t>(boxW) +
            static_cast<std::size_t>(x - region.MinX)] = static_cast<double>(plane[static_cast<std::size_t>(p)]) - level;
    }
    // Flux and centroid sums over the stamp, row by row.
    double flux = 0;
    double sumX = 0;
    double sumY = 0;
    for (int i = 0; i < boxH; ++i) {
      for (int j = 0; j < boxW; ++j) {
        const double s = stamp[static_cast<std::size_t>(i) * static_cast<std::size_t>(boxW) + static_cast<std::size_t>(j)];
        flux += s;
        sumX += j * s;
        sumY += i * s;
      }
    }
    if (!(flux > 0)) continue;
    // The peak looks at the whole box: a saturated core next to the region
    // (cut off by the opening) still marks the star as saturated.
    // Taken in float, which every pixel converts to double exactly; NaN never
    // raises it.
    float peakValue = -std::numeric_limits<float>::infinity();
    for (int y = region.MinY; y < region.EndY; ++y) {
      const float* row = plane.data() + static_cast<std::size_t>(y) * w;
      for (int x = region.MinX; x < region.EndX; ++x) peakValue = row[x] > peakValue ? row[x] : peakValue;
    }
    const double peak = peakValue;
    const StampMoments shape = Moments::Measure(stamp, boxW, boxH);

    Star star;
    star.X = region.MinX + sumX / flux;
    star.Y = region.MinY + sumY / flux;
    star.Flux = flux;
    star.A = shape.A;
    star.B = shape.B;
    star.Elongation = 1 - shape.B / shape.A;
    star.Diameter = 2 * std::sqrt(region.Area / std::numbers::pi);
    star.Background = level;
    star.Saturated = peak > saturationLevel;
    stars.push_back(star);
  }
  return stars;
}

}  // namespace Brannic::Engine
