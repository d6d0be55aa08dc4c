#include "engine/stats/Stats.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <mutex>
#include <utility>

namespace Brannic::Engine {
namespace {

// Chunk of the largest-value search: large enough that scheduling costs
// nothing next to the scan, small enough to spread a frame over every core.
constexpr std::size_t kMaxChunk = 65536;

// a < b with NaN below every number and equal to NaN.
inline bool Less(double a, double b) { return a < b || (a != a && b == b); }

}  // namespace

double Stats::MedianOf3(double a, double b, double c) {
  if (Less(b, a)) std::swap(a, b);  // a <= b
  if (Less(c, b)) b = c;            // b = min(b, c)
  return Less(a, b) ? b : a;        // max(a, min(b, c))
}

double Stats::Select(double* values, std::size_t count, std::size_t k) {
  std::size_t lo = 0;
  std::size_t hi = count - 1;
  while (lo < hi) {
    const double pivot = MedianOf3(values[lo], values[lo + (hi - lo) / 2], values[hi]);
    // One pass of three-way partitioning (Dijkstra): [lo, lt) below the pivot,
    // [lt, i) equal to it, (gt, hi] above it. Equal values end in the middle
    // block, which keeps frames of a few distinct integer levels linear.
    std::size_t lt = lo;
    std::size_t i = lo;
    std::size_t gt = hi;
    while (i <= gt) {
      const double v = values[i];
      if (Less(v, pivot)) {
        std::swap(values[lt], values[i]);
        ++lt;
        ++i;
      } else if (Less(pivot, v)) {
        // The pivot is one of the window's values, so some value equal to it
        // stays in [lt, gt]: gt never passes below lt.
        std::swap(values[i], values[gt]);
        --gt;
      } else {
        ++i;
      }
    }
    if (k < lt) {
      hi = lt - 1;
    } else if (k > gt) {
      lo = gt + 1;
    } else {
      break;
    }
  }
  return values[k];
}

double Stats::Median(double* values, std::size_t count) {
  if (count == 0) return 0;
  const std::size_t m = count / 2;
  const double v = Select(values, count, m);
  if (count % 2 == 1) return v;
  // After the selection the first m values are the m smallest; the largest of
  // them is the lower middle value.
  double u = values[0];
  for (std::size_t i = 1; i < m; ++i)
    if (Less(u, values[i])) u = values[i];
  return (v + u) / 2;
}

double Stats::UpperMedian(double* values, std::size_t count) {
  if (count == 0) return 0;
  return Select(values, count, count / 2);
}

double Stats::MaxOrZero(std::span<const float> plane) {
  const std::size_t n = plane.size();
  const std::size_t chunks = n / kMaxChunk + 1;
  double result = 0;
  std::mutex lock;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, chunks, 1), [&](const tbb::blocked_range<std::size_t>& r) {
    // Eight running maxima side by side: a maximum does not depend on the
    // order it is taken in, and independent chains keep the processor busy.
    // NaN compares false, so it never raises a running maximum.
    float lanes[8] = {};
    float running = 0;
    const float* p = plane.data();
    for (std::size_t chunk = r.begin(); chunk != r.end(); ++chunk) {
      std::size_t i = chunk * kMaxChunk;
      const std::size_t end = std::min(n, i + kMaxChunk);
      for (; i + 8 <= end; i += 8)
        for (int l = 0; l < 8; ++l) lanes[l] = p[i + l] > lanes[l] ? p[i + l] : lanes[l];
      for (; i < end; ++i) running = p[i] > running ? p[i] : running;
    }
    for (float lane : lanes) running = lane > running ? lane : running;
    const std::lock_guard<std::mutex> guard(lock);
    if (running > result) result = running;
  });
  return result;
}

}  // namespace Brannic::Engine
