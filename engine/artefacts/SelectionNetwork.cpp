#include "engine/artefacts/SelectionNetwork.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Brannic::Engine {
namespace {

constexpr std::uint32_t kIndexBits = 16;
constexpr std::uint32_t kIndexMask = (1u << kIndexBits) - 1;

// Batcher's sort of eight keys: the first three merge levels of the network,
// which never leave an aligned group of eight indexes. Whole groups go
// through it with their keys held in registers instead of memory.
constexpr std::size_t kGroup = 8;
constexpr std::size_t kWidestGroupMerge = 4;  // merges of 1, 2 and 4 keys stay in a group
constexpr int kSortEight[19][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3}, {4, 6}, {5, 7}, {1, 2}, {5, 6},
                                   {0, 4}, {1, 5}, {2, 6}, {3, 7}, {2, 4}, {3, 5}, {1, 2}, {3, 4}, {5, 6}};

// Each compare-exchange runs over the whole row of elements before the next
// one starts: the rows stay in the cache, and no load waits on the store just
// before it, as it would if one element's keys went through the whole
// sequence at a time. The first `groups` groups of eight rows are sorted
// first.
void RunAnyCpu(std::size_t groups, const std::uint32_t* pairs, std::size_t size, std::int32_t* keys,
               std::size_t stride, std::size_t elements) {
  for (std::size_t g = 0; g < groups; ++g) {
    std::int32_t* rows = keys + g * kGroup * stride;
    for (std::size_t j = 0; j < elements; ++j) {
      std::int32_t v[kGroup];
      for (std::size_t r = 0; r < kGroup; ++r) v[r] = rows[r * stride + j];
      for (const auto& c : kSortEight) {
        const std::int32_t x = v[c[0]];
        const std::int32_t y = v[c[1]];
        v[c[0]] = x < y ? x : y;
        v[c[1]] = x < y ? y : x;
      }
      for (std::size_t r = 0; r < kGroup; ++r) rows[r * stride + j] = v[r];
    }
  }
  for (std::size_t i = 0; i < size; ++i) {
    std::int32_t* a = keys + static_cast<std::size_t>(pairs[i] >> kIndexBits) * stride;
    std::int32_t* b = keys + static_cast<std::size_t>(pairs[i] & kIndexMask) * stride;
    for (std::size_t j = 0; j < elements; ++j) {
      const std::int32_t x = a[j];
      const std::int32_t y = b[j];
      a[j] = x < y ? x : y;
      b[j] = x < y ? y : x;
    }
  }
}

#if defined(__x86_64__)
__attribute__((target("avx2"), always_inline)) inline void ExchangeAvx2(__m256i& x, __m256i& y) {
  const __m256i low = _mm256_min_epi32(x, y);
  y = _mm256_max_epi32(x, y);
  x = low;
}

__attribute__((target("avx2"))) void RunAvx2(std::size_t groups, const std::uint32_t* pairs, std::size_t size,
                                             std::int32_t* keys, std::size_t stride, std::size_t elements) {
  static_assert(SelectionNetwork::kLanes == 8, "one 256-bit register holds the keys of kLanes elements");
  for (std::size_t g = 0; g < groups; ++g) {
    std::int32_t* rows = keys + g * kGroup * stride;
    for (std::size_t j = 0; j < elements; j += 8) {
      std::int32_t* at = rows + j;
      auto row = [at, stride](std::size_t r) { return reinterpret_cast<__m256i*>(at + r * stride); };
      __m256i v0 = _mm256_loadu_si256(row(0)), v1 = _mm256_loadu_si256(row(1)), v2 = _mm256_loadu_si256(row(2)),
              v3 = _mm256_loadu_si256(row(3)), v4 = _mm256_loadu_si256(row(4)), v5 = _mm256_loadu_si256(row(5)),
              v6 = _mm256_loadu_si256(row(6)), v7 = _mm256_loadu_si256(row(7));
      // kSortEight, written out so that the keys stay in registers.
      ExchangeAvx2(v0, v1), ExchangeAvx2(v2, v3), ExchangeAvx2(v4, v5), ExchangeAvx2(v6, v7);
      ExchangeAvx2(v0, v2), ExchangeAvx2(v1, v3), ExchangeAvx2(v4, v6), ExchangeAvx2(v5, v7);
      ExchangeAvx2(v1, v2), ExchangeAvx2(v5, v6);
      ExchangeAvx2(v0, v4), ExchangeAvx2(v1, v5), ExchangeAvx2(v2, v6), ExchangeAvx2(v3, v7);
      ExchangeAvx2(v2, v4), ExchangeAvx2(v3, v5);
      ExchangeAvx2(v1, v2), ExchangeAvx2(v3, v4), ExchangeAvx2(v5, v6);
      _mm256_storeu_si256(row(0), v0), _mm256_storeu_si256(row(1), v1), _mm256_storeu_si256(row(2), v2);
      _mm256_storeu_si256(row(3), v3), _mm256_storeu_si256(row(4), v4), _mm256_storeu_si256(row(5), v5);
      _mm256_storeu_si256(row(6), v6), _mm256_storeu_si256(row(7), v7);
    }
  }
  for (std::size_t i = 0; i < size; ++i) {
    std::int32_t* a = keys + static_cast<std::size_t>(pairs[i] >> kIndexBits) * stride;
    std::int32_t* b = keys + static_cast<std::size_t>(pairs[i] & kIndexMask) * stride;
    for (std::size_t j = 0; j < elements; j += 8) {
      auto* pa = reinterpret_cast<__m256i*>(a + j);
      auto* pb = reinterpret_cast<__m256i*>(b + j);
      const __m256i x = _mm256_loadu_si256(pa);
      const __m256i y = _mm256_loadu_si256(pb);
      _mm256_storeu_si256(pa, _mm256_min_epi32(x, y));
      _mm256_storeu_si256(pb, _mm256_max_epi32(x, y));
    }
  }
}
#endif

}  // namespace

SelectionNetwork::SelectionNetwork(std::size_t n, std::size_t k) : m_count(n), m_rank(k) {
  // Batcher's merge sort for any n: the network for the next power of two,
  // less the compare-exchanges that reach past n. Those would only meet the
  // padding (greater than every key, never moved), so dropping them changes
  // nothing for the first n indexes.
  std::vector<std::uint32_t> all;
  std::vector<bool> early;  // whether a compare-exchange is one of a whole group's first levels
  m_groups = n / kGroup;
  for (std::size_t p = 1; p < n; p += p) {
    for (std::size_t step = p; step >= 1; step /= 2) {
      for (std::size_t j = step % p; j + step < n; j += 2 * step) {
        for (std::size_t i = 0; i < step && i + j + step < n; ++i) {
          if ((i + j) / (2 * p) == (i + j + step) / (2 * p)) {
            all.push_back(static_cast<std::uint32_t>(((i + j) << kIndexBits) | (i + j + step)));
            early.push_back(p <= kWidestGroupMerge && i + j + step < m_groups * kGroup);
          }
        }
      }
    }
  }
  // Walking back from the end, a compare-exchange matters when either of its
  // outputs is still needed; then both of its inputs are.
  std::vector<bool> needed(n, false);
  if (k < n) needed[k] = true;
  for (std::size_t i = all.size(); i-- > 0;) {
    const std::size_t a = all[i] >> kIndexBits;
    const std::size_t b = all[i] & kIndexMask;
    if (!needed[a] && !needed[b]) continue;
    needed[a] = true;
    needed[b] = true;
    // The first levels of whole groups run as sorts of eight (some of their
    // compare-exchanges may not matter, but a compare-exchange whose outputs
    // are never read changes nothing that is).
    if (!early[i]) m_pairs.push_back(all[i]);
  }
  std::reverse(m_pairs.begin(), m_pairs.end());
}

void SelectionNetwork::Run(std::int32_t* keys, std::size_t stride, std::size_t elements) const {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) {
    RunAvx2(m_groups, m_pairs.data(), m_pairs.size(), keys, stride, elements);
    return;
  }
#endif
  RunAnyCpu(m_groups, m_pairs.data(), m_pairs.size(), keys, stride, elements);
}

void SelectionNetwork::RunPlain(std::int32_t* keys, std::size_t stride, std::size_t elements) const {
  RunAnyCpu(m_groups, m_pairs.data(), m_pairs.size(), keys, stride, elements);
}

}  // namespace Brannic::Engine
