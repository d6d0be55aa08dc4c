#include "engine/artefacts/Ghost.h"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>

#include "engine/artefacts/SelectionNetwork.h"
#include "engine/base/Numbers.h"
#include "engine/stats/Stats.h"

namespace Brannic::Engine {
namespace {

// Stack elements handed to one task: a few rows of each cut-out, or fewer
// elements when many stars would make the block's keys outgrow the first-level
// cache, through which the selection network runs once per compare-exchange.
constexpr std::size_t kElementsPerRange = 512;
constexpr std::size_t kKeysPerBlock = 6144;
constexpr std::size_t kKeyAlignment = 16;  // keys per 64-byte cache line
constexpr std::size_t kFloatsPerLine = 16;

// Stars of the artefact stack, and the fainter ones that must confirm a ghost.
constexpr int kStackStars = 60;
constexpr int kConfirmStars = 300;
constexpr int kStreakStars = 40;

// The ghost search stays one pixel inside the stack, so that every 3 x 3 box
// around a searched offset is inside it.
constexpr int kSearchRadius = Ghost::kRadius - 1;

constexpr std::int32_t kNaNKey = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kNegativeZeroBits = std::numeric_limits<std::int32_t>::min();

// An order-preserving integer key of a float, ordered as Stats orders
// numbers: NaN below everything, -0 equal to +0.
inline std::int32_t OrderKey(float v) {
  auto bits = std::bit_cast<std::int32_t>(v + 0.0f);  // -0 + 0 is +0
  bits ^= (bits >> 31) & 0x7FFFFFFF;                  // negative: larger magnitudes lower
  return v != v ? kNaNKey : bits;
}

// The float of a key other than NaN's: +0 for the key of zero, which also
// stands for -0; every other key stands for one float.
inline float KeyValue(std::int32_t key) { return std::bit_cast<float>(key ^ ((key >> 31) & 0x7FFFFFFF)); }

// Up to this many values, an answer of zero or NaN whose equal values all
// have the same bits is taken as it is; beyond it (and where equal values
// differ in their bits: +0 beside -0, NaNs of different payloads) the
// selection's choice decides, so Stats::UpperMedian itself answers, as the
// stacks always did.
constexpr std::size_t kMaxCountedValues = 64;

// Working memory of one thread's stack medians.
struct MedianScratch {
  std::vector<std::int32_t> storage;       // the keys, with room to align them
  std::int32_t* keys = nullptr;            // key k of element j of the block at k * block + j
  std::vector<std::int32_t> negativeZero;  // per element of the block: whether a value is -0
  std::vector<float> values;               // one element's values, in star order
  std::vector<double> column;

  void Resize(std::size_t n, std::size_t block) {
    // Rows of keys start on cache lines (block is a multiple of kKeyAlignment
    // keys), so that no vector of keys straddles two lines.
    storage.resize(block * n + kKeyAlignment);
    const auto address = reinterpret_cast<std::uintptr_t>(storage.data());
    const std::size_t skip = (kKeyAlignment - address / sizeof(std::int32_t) % kKeyAlignment) % kKeyAlignment;
    keys = storage.data() + skip;
    negativeZero.resize(block);
    values.resize(n);
    column.resize(n);
  }
};

// Stats::UpperMedian of values[0 .. n), as float, when the key at its rank
// is zero or NaN: the key alone does not say which bits the answer has.
float UpperMedianOfTies(MedianScratch& s, const float* values, std::size_t n, std::int32_t key) {
  if (n <= kMaxCountedValues) {
    // When all the values equal to the answer have the same bits, any of
    // them is it.
    const float* first = nullptr;
    bool alike = true;
    for (std::size_t j = 0; j < n; ++j) {
      if (OrderKey(values[j]) != key) continue;
      if (first == nullptr) first = values + j;
      alike = alike && std::bit_cast<std::uint32_t>(values[j]) == std::bit_cast<std::uint32_t>(*first);
    }
    if (first != nullptr && alike) return *first;
  }
  for (std::size_t i = 0; i < n; ++i) s.column[i] = values[i];
  return static_cast<float>(Stats::UpperMedian(s.column.data(), n));
}

// a > b for a sort by brightness, largest first, NaN last.
bool Brighter(double a, double b) { return a > b || (a == a && b != b); }

// Ring (the rounded distance) of every squared distance 0 .. 2 r^2. No
// distance of whole offsets lies halfway between two whole numbers ((k + 1/2)^2
// is no whole number), so the ring is k exactly for k^2 - k < d2 <= k^2 + k,
// and 0 for 0: the very rings Ghost::Ring gives, without a square root.
std::vector<int> RingsBySquaredDistance(int r) {
  const std::size_t last = 2 * static_cast<std::size_t>(r) * static_cast<std::size_t>(r);
  std::vector<int> rings(last + 1, 0);
  std::size_t k = 1;
  for (std::size_t d2 = 1; d2 <= last; ++d2) {
    if (d2 > k * k + k) ++k;
    rings[d2] = static_cast<int>(k);
  }
  return rings;
}

}  // namespace

int Ghost::Ring(int dx, int dy) {
  return static_cast<int>(RoundHalfEven(std::sqrt(static_cast<double>(dx * dx + dy * dy))));
}

namespace {

// Ghost::Stack; with `ringsOnly` only the elements whose ring is at most the
// radius are taken (the others stay 0), which saves the corners, a fifth of
// the square. Only a stack whose measures never read a corner may leave them
// out: the confirmation's (Radial, LeftoverAt and SmoothedNoise keep to ring
// <= radius) and the streak's (its rays end 1.5 pixels inside the radius, so
// the four pixels of every bilinear sample lie within the radius, and its
// noise keeps to r <= radius). The artefact stack's shape measures work
// around the stack's own peak, which may sit pixels off the centre, and
// reach corners then: that stack is built whole.
std::optional<StarStack> MedianStack(const FitsImage& image, std::span<const Star> stars, int radius, int take,
                                     int skip, bool ringsOnly) {
  const std::span<const float> plane = image.Plane();
  if (radius < 0 || take <= 0) return std::nullopt;
  // 1. Qualifying stars: unsaturated, with the whole cut-out inside the frame
  // (the negated tests also leave out a NaN position).
  const double xMax = static_cast<double>(image.Width) - radius - 1;
  const double yMax = static_cast<double>(image.Height) - radius - 1;
  std::vector<const Star*> order;
  for (const Star& s : stars)
    if (!s.Saturated && s.X > radius && s.X < xMax && s.Y > radius && s.Y < yMax) order.push_back(&s);
  // 2. Brightest first; equal fluxes keep the list order (the stars lie in
  // one array, so their addresses follow it). Only the places up to the last
  // taken one are sorted.
  const std::size_t first = std::min(order.size(), static_cast<std::size_t>(std::max(skip, 0)));
  const std::size_t last = std::min(order.size(), first + static_cast<std::size_t>(take));
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(last), order.end(),
                    [](const Star* a, const Star* b) {
                      if (Brighter(a->Flux, b->Flux)) return true;
                      if (Brighter(b->Flux, a->Flux)) return false;
                      return a < b;
                    });

  // 3. Cut-outs, normalised to the star's central amplitude above its
  // background, all in float. A star that is not above its background has no
  // amplitude to normalise by (a NaN amplitude neither).
  std::vector<const Star*> taken;
  std::vector<float> amplitude;
  const auto width = static_cast<std::size_t>(image.Width);
  for (std::size_t i = first; i < last; ++i) {
    const Star& s = *order[i];
    const auto cx = static_cast<std::size_t>(RoundHalfEven(s.X));
    const auto cy = static_cast<std::size_t>(RoundHalfEven(s.Y));
    const float a = plane[cy * width + cx] - static_cast<float>(s.Background);
    if (!(a > 0)) continue;
    taken.push_back(&s);
    amplitude.push_back(a);
  }
  // 4. Too few stars for a median that means anything.
  const std::size_t n = taken.size();
  if (n < static_cast<std::size_t>(Ghost::kMinCutouts)) return std::nullopt;
  // A qualifying star has its whole cut-out inside the frame, so the cut-out
  // is no wider than the frame.
  const int size = 2 * radius + 1;
  const auto side = static_cast<std::size_t>(size);
  // The elements taken, row by row: row r holds the columns from column[r]
  // on, as elements start[r] .. start[r + 1] - 1; place[e] is element e's
  // index in the stack.
  std::vector<std::size_t> start(side + 1, 0);
  std::vector<std::size_t> column(side, 0);
  for (int dy = -radius; dy <= radius; ++dy) {
    int reach = radius;
    const long long limit = static_cast<long long>(radius) * radius + radius;  // ring <= radius
    if (ringsOnly)
      while (static_cast<long long>(reach) * reach + static_cast<long long>(dy) * dy > limit) --reach;
    const auto row = static_cast<std::size_t>(dy + radius);
    column[row] = static_cast<std::size_t>(radius - reach);
    start[row + 1] = start[row] + static_cast<std::size_t>(2 * reach + 1);
  }
  const std::size_t elements = start[side];
  std::vector<std::uint32_t> place(elements);
  for (std::size_t row = 0; row < side; ++row)
    for (std::size_t e = start[row]; e < start[row + 1]; ++e)
      place[e] = static_cast<std::uint32_t>(row * side + column[row] + (e - start[row]));
  // The row of element e, found from the row of an earlier element.
  auto rowOf = [&](std::size_t e, std::size_t row) {
    while (start[row + 1] <= e) ++row;
    return row;
  };

  // Where each cut-out starts in the plane, and its background as a float.
  std::vector<const float*> origin(n);
  std::vector<float> background(n);
  for (std::size_t k = 0; k < n; ++k) {
    const Star& s = *taken[k];
    const auto cx = static_cast<std::size_t>(RoundHalfEven(s.X));
    const auto cy = static_cast<std::size_t>(RoundHalfEven(s.Y));
    origin[k] = plane.data() + (cy - static_cast<std::size_t>(radius)) * width + (cx - static_cast<std::size_t>(radius));
    background[k] = static_cast<float>(s.Background);
  }

  // 5. Element-wise upper median, a block of elements at a time: each star's
  // values of the block (a few rows of its cut-out) are made in one pass over
  // its rows and kept as order keys, one row of keys per star, so that no
  // frame-sized array of cut-outs is ever kept and the selection network runs
  // over whole rows of keys. The key at the median's rank is the answer's key
  // whatever the order of the stars; only a NaN answer, or a zero one beside
  // a -0, looks at the values in star order again.
  StarStack stack;
  stack.Radius = radius;
  stack.Values.resize(side * side);
  const SelectionNetwork network(n, n / 2);
  constexpr std::size_t L = SelectionNetwork::kLanes;
  const std::size_t block =
      std::max(kKeyAlignment, std::min(kElementsPerRange, kKeysPerBlock / n) / kKeyAlignment * kKeyAlignment);
  tbb::enumerable_thread_specific<MedianScratch> buffers;
  const std::size_t blocks = (elements + block - 1) / block;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, blocks, 1), [&](const tbb::blocked_range<std::size_t>& r) {
    MedianScratch& local = buffers.local();
    local.Resize(n, block);
    for (std::size_t b = r.begin(); b != r.end(); ++b) {
      const std::size_t first = b * block;
      const std::size_t end = std::min(elements, first + block);
      const std::size_t count = end - first;
      // The network runs on whole groups of L elements; the keys after the
      // last element are sorted along and never read.
      const std::size_t lanes = (count + L - 1) / L * L;
      std::fill(local.negativeZero.begin(), local.negativeZero.end(), 0);
      const std::size_t firstRow = rowOf(first, 0);
      const std::size_t nextRow = rowOf(std::min(end, elements - 1), firstRow);
      for (std::size_t k = 0; k < n; ++k) {
        const float bk = background[k];
        const float ak = amplitude[k];
        std::int32_t* keys = local.keys + k * block;
        std::int32_t* negativeZero = local.negativeZero.data();
        for (std::size_t e = first, row = firstRow; e < end;) {
          row = rowOf(e, row);
          const std::size_t stop = std::min(end, start[row + 1]);
          const float* in = origin[k] + row * width + column[row] + (e - start[row]);
          const std::size_t m = stop - e;
          for (std::size_t i = 0; i < m; ++i) {
            const float v = (in[i] - bk) / ak;
            keys[i] = OrderKey(v);
            negativeZero[i] |= std::bit_cast<std::int32_t>(v) == kNegativeZeroBits ? 1 : 0;
          }
          keys += m;
          negativeZero += m;
          e = stop;
        }
        std::fill(keys, local.keys + k * block + lanes, 0);
        // The star's rows of the next block lie far apart in the plane, where
        // the processor does not look ahead by itself: asking for them now
        // lets them arrive while this block's medians are taken.
        const std::size_t nextEnd = std::min(elements, end + block);
        for (std::size_t e = end, row = nextRow; e < nextEnd;) {
          row = rowOf(e, row);
          const std::size_t stop = std::min(nextEnd, start[row + 1]);
          const float* in = origin[k] + row * width + column[row] + (e - start[row]);
          for (std::size_t i = 0; i < stop - e; i += kFloatsPerLine) __builtin_prefetch(in + i);
          __builtin_prefetch(in + (stop - e - 1));
          e = stop;
        }
      }
      network.Run(local.keys, block, lanes);
      const std::int32_t* answers = local.keys + network.Rank() * block;
      for (std::size_t j = 0; j < count; ++j) {
        const std::int32_t key = answers[j];
        // A zero answer is +0 when no value is -0: every value equal to it
        // then has its bits.
        const std::size_t at = place[first + j];
        if (key != kNaNKey && (key != 0 || local.negativeZero[j] == 0)) {
          stack.Values[at] = KeyValue(key);
          continue;
        }
        const std::size_t offset = (at / side) * width + at % side;
        for (std::size_t k = 0; k < n; ++k) local.values[k] = (origin[k][offset] - background[k]) / amplitude[k];
        stack.Values[at] = UpperMedianOfTies(local, local.values.data(), n, key);
      }
    }
  });
  return stack;
}

}  // namespace

std::optional<StarStack> Ghost::Stack(const FitsImage& image, std::span<const Star> stars, int radius, int take,
                                      int skip) {
  return MedianStack(image, stars, radius, take, skip, false);
}

std::vector<float> Ghost::Radial(const StarStack& stack) {
  const int R = stack.Radius;
  const std::vector<int> ringOf = RingsBySquaredDistance(R);
  auto ring = [&](int dx, int dy) { return ringOf[static_cast<std::size_t>(dx * dx + dy * dy)]; };
  // Bucket the values by ring (a counting sort), then take each ring's upper
  // median from its bucket: by the values' order keys, whose k-th smallest
  // is the answer's key; a NaN answer, or a zero one in a ring with a -0,
  // is left to the selection over the values in bucket order, whose choice
  // among equal values decides their bits.
  std::vector<std::size_t> start(static_cast<std::size_t>(R) + 2, 0);
  for (int dy = -R; dy <= R; ++dy)
    for (int dx = -R; dx <= R; ++dx)
      if (const int k = ring(dx, dy); k <= R) ++start[static_cast<std::size_t>(k) + 1];
  for (std::size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
  std::vector<float> buckets(start.back());
  std::vector<std::int32_t> keys(start.back());
  std::vector<std::uint8_t> negativeZero(static_cast<std::size_t>(R) + 1, 0);
  std::vector<std::size_t> fill(start.begin(), start.end() - 1);
  for (int dy = -R; dy <= R; ++dy) {
    for (int dx = -R; dx <= R; ++dx) {
      const int k = ring(dx, dy);
      if (k > R) continue;
      const float v = stack.At(dx, dy);
      const std::size_t at = fill[static_cast<std::size_t>(k)]++;
      buckets[at] = v;
      keys[at] = OrderKey(v);
      negativeZero[static_cast<std::size_t>(k)] |= std::bit_cast<std::int32_t>(v) == kNegativeZeroBits ? 1 : 0;
    }
  }
  std::vector<float> profile(static_cast<std::size_t>(R) + 1);
  std::vector<double> column;
  for (std::size_t k = 0; k < profile.size(); ++k) {
    const std::size_t m = start[k + 1] - start[k];
    if (m == 0) {
      profile[k] = 0;  // Stats::UpperMedian of no values
      continue;
    }
    const auto first = keys.begin() + static_cast<std::ptrdiff_t>(start[k]);
    const auto middle = first + static_cast<std::ptrdiff_t>(m / 2);
    std::nth_element(first, middle, first + static_cast<std::ptrdiff_t>(m));
    if (*middle != kNaNKey && (*middle != 0 || negativeZero[k] == 0)) {
      profile[k] = KeyValue(*middle);
      continue;
    }
    column.assign(buckets.begin() + static_cast<std::ptrdiff_t>(start[k]),
                  buckets.begin() + static_cast<std::ptrdiff_t>(start[k + 1]));
    profile[k] = static_cast<float>(Stats::UpperMedian(column.data(), m));
  }
  return profile;
}

double Ghost::LeftoverAt(const StarStack& stack, int dx, int dy, std::span<const float> profile) {
  const int R = stack.Radius;
  double sum = 0;
  int count = 0;
  for (int j = -1; j <= 1; ++j) {
    for (int i = -1; i <= 1; ++i) {
      const int x = dx + i;
      const int y = dy + j;
      if (std::abs(x) > R || std::abs(y) > R) continue;
      const int k = Ring(x, y);
      if (k > R || static_cast<std::size_t>(k) >= profile.size()) continue;
      const float residual = stack.At(x, y) - profile[static_cast<std::size_t>(k)];
      sum += residual;
      ++count;
    }
  }
  return count == 0 ? 0 : sum / count;
}

double Ghost::SmoothedNoise(const StarStack& stack) {
  const std::vector<float> profile = Radial(stack);
  const int reach = stack.Radius - 1;
  std::vector<double> values;
  for (int dy = -reach; dy <= reach; dy += 2) {
    for (int dx = -reach; dx <= reach; dx += 2) {
      const double r = std::sqrt(static_cast<double>(dx * dx + dy * dy));
      if (r < 4 || r > reach) continue;
      values.push_back(std::abs(LeftoverAt(stack, dx, dy, profile)));
    }
  }
  return Stats::kRobustSigma * Stats::UpperMedian(values.data(), values.size());
}

double Ghost::StackNoise(const StarStack& stack, double fwhm) {
  const std::vector<float> profile = Radial(stack);
  const int R = stack.Radius;
  // The core and the inner wing are star, not noise.
  const double inner = std::min(3 * fwhm, 35.0);
  std::vector<double> values;
  for (int dy = -R; dy <= R; ++dy) {
    for (int dx = -R; dx <= R; ++dx) {
      const double r = std::sqrt(static_cast<double>(dx * dx + dy * dy));
      if (!(r >= inner && r <= R)) continue;
      values.push_back(std::abs(stack.At(dx, dy) - profile[static_cast<std::size_t>(Ring(dx, dy))]));
    }
  }
  return Stats::kRobustSigma * Stats::UpperMedian(values.data(), values.size());
}

std::optional<GhostCandidate> Ghost::Measure(const StarStack& stack, double fwhm) {
  if (stack.Radius != kRadius) return std::nullopt;
  constexpr int R = kRadius;
  constexpr int size = 2 * R + 1;
  // 1. Residual after the radial profile, 0 outside the circle of radius R.
  const std::vector<float> profile = Radial(stack);
  std::vector<float> residual(static_cast<std::size_t>(size) * size, 0.0f);
  auto D = [&](int dx, int dy) -> float& {
    return residual[static_cast<std::size_t>(dy + R) * size + static_cast<std::size_t>(dx + R)];
  };
  for (int dy = -R; dy <= R; ++dy)
    for (int dx = -R; dx <= R; ++dx)
      if (dx * dx + dy * dy <= R * R) D(dx, dy) = stack.At(dx, dy) - profile[static_cast<std::size_t>(Ring(dx, dy))];

  // 2, 3. Box means of the residual over the search annulus: outside the
  // star's core, and one pixel inside the stack.
  struct Box {
    float mean;
    int dx, dy;
  };
  const double inner = std::max(2.5 * fwhm, 4.0);
  std::vector<Box> boxes;
  for (int dy = -kSearchRadius; dy <= kSearchRadius; ++dy) {
    for (int dx = -kSearchRadius; dx <= kSearchRadius; ++dx) {
      const double r = std::sqrt(static_cast<double>(dx * dx + dy * dy));
      if (!(r >= inner && r <= kSearchRadius)) continue;
      float sum = 0;
      for (int y = dy - 1; y <= dy + 1; ++y)
        for (int x = dx - 1; x <= dx + 1; ++x) sum += D(x, y);
      boxes.push_back({sum / 9.0f, dx, dy});
    }
  }
  if (boxes.empty()) return std::nullopt;

  // 4. Robust spread of the box means.
  std::vector<double> spread(boxes.size());
  for (std::size_t i = 0; i < boxes.size(); ++i) spread[i] = std::abs(static_cast<double>(boxes[i].mean));
  const double sigma = Stats::kRobustSigma * Stats::UpperMedian(spread.data(), spread.size());

  // 5. The strongest box, the first among equals (NaN lowest).
  std::size_t best = 0;
  for (std::size_t i = 1; i < boxes.size(); ++i)
    if (Brighter(boxes[i].mean, boxes[best].mean)) best = i;
  const double strongest = boxes[best].mean;
  if (strongest <= 0 || strongest < 5 * sigma) return std::nullopt;

  // 6. The brightest single residual of that box.
  double peak = 0;
  int gx = boxes[best].dx;
  int gy = boxes[best].dy;
  for (int y = boxes[best].dy - 1; y <= boxes[best].dy + 1; ++y) {
    for (int x = boxes[best].dx - 1; x <= boxes[best].dx + 1; ++x) {
      if (D(x, y) > peak) {
        peak = D(x, y);
        gx = x;
        gy = y;
      }
    }
  }
  if (peak <= 0) return std::nullopt;

  // 7. A ghost is separate from the star: the stack dips between them. A
  // candidate on a wing that runs out from the star does not. The fractions
  // are stepped in double, as they always were, so 0.80 itself falls out.
  const double g = stack.At(gx, gy);
  double lowest = std::numeric_limits<double>::infinity();
  for (double s = 0.35; s <= 0.8; s += 0.05) {
    const double v = stack.At(static_cast<int>(RoundHalfEven(gx * s)), static_cast<int>(RoundHalfEven(gy * s)));
    if (v < lowest) lowest = v;
  }
  if (g <= 1.3 * lowest) return std::nullopt;

  // 8. The candidate: its peak at the stored precision and its offset.
  return GhostCandidate{RoundTo(peak, 4), gx, gy};
}

bool Ghost::Confirmed(const FitsImage& image, std::span<const Star> stars, const StarStack& stack,
                      const GhostCandidate& candidate) {
  const double first = LeftoverAt(stack, candidate.Dx, candidate.Dy, Radial(stack));
  if (first <= 0) return false;
  // A ghost of the optics scales with every star, so the fainter stars show
  // it at the same relative strength; a feature of one bright star does not.
  const std::optional<StarStack> fainter = MedianStack(image, stars, kRadius, kConfirmStars, kStackStars, true);
  if (!fainter) return true;
  const double second = LeftoverAt(*fainter, candidate.Dx, candidate.Dy, Radial(*fainter));
  const double half = 0.5 * first;
  if (second >= half) return true;
  return 3 * SmoothedNoise(*fainter) > half;
}

void Ghost::MeasureArtefacts(const FitsImage& image, std::span<const Star> stars, FrameResult& result) {
  const double fwhm = result.StarFwhm();
  if (const std::optional<StarStack> stack = Stack(image, stars, kRadius, kStackStars, 0)) {
    if (const auto ghost = Measure(*stack, fwhm); ghost && Confirmed(image, stars, *stack, *ghost)) {
      result.GhostStrength = ghost->Strength;
      result.GhostDx = ghost->Dx;
      result.GhostDy = ghost->Dy;
    }
    if (const auto smear = Smear(*stack, fwhm)) {
      result.SmearEllip = smear->Ellipticity;
      result.SmearAngle = smear->Angle;
      result.SmearNoise = smear->Noise;
    }
    result.ShapeSignature = Signature(*stack, fwhm);
    result.ShapeNoise = SignatureNoise(*stack, fwhm);
    result.WingShare = WingShare(*stack, fwhm);
    if (const auto tail = Tail(*stack, fwhm)) {
      result.TailShift = tail->Shift;
      result.TailDx = RoundTo(tail->Dx, 2);
      result.TailDy = RoundTo(tail->Dy, 2);
    }
  }
}

void Ghost::MeasureStreak(const FitsImage& image, std::span<const Star> stars, FrameResult& result) {
  if (const std::optional<StarStack> wide = MedianStack(image, stars, kStreakRadius, kStreakStars, 0, true)) {
    if (const auto streak = Streak(*wide, kStreakRadius, result.StarFwhm())) {
      result.StreakExcess = streak->Excess;
      result.StreakZ = streak->Z;
      result.StreakDx = streak->Dx;
      result.StreakDy = streak->Dy;
      result.StreakLength = streak->Length;
    }
  }
}

}  // namespace Brannic::Engine
