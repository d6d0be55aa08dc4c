#include "engine/artefacts/SelectionNetwork.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Brannic::Engine {
namespace {

constexpr std::uint32_t kIndexBits = 16;
constexpr std::uint32_t kIndexMask = (1u << kIndexBits) - 1;

// Each compare-exchange runs over the whole row of elements before the next
// one starts: the rows stay in the cache, and no load waits on the store just
// before it, as it would if one element's keys went through the whole
// sequence at a time.
void RunAnyCpu(const std::uint32_t* pairs, std::size_t size, std::int32_t* keys, std::size_t stride,
               std::size_t elements) {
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
__attribute__((target("avx2"))) void RunAvx2(const std::uint32_t* pairs, std::size_t size, std::int32_t* keys,
                                             std::size_t stride, std::size_t elements) {
  static_assert(SelectionNetwork::kLanes == 8, "one 256-bit register holds the keys of kLanes elements");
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
  for (std::size_t p = 1; p < n; p += p) {
    for (std::size_t step = p; step >= 1; step /= 2) {
      for (std::size_t j = step % p; j + step < n; j += 2 * step) {
        for (std::size_t i = 0; i < step && i + j + step < n; ++i) {
          if ((i + j) / (2 * p) == (i + j + step) / (2 * p))
            all.push_back(static_cast<std::uint32_t>(((i + j) << kIndexBits) | (i + j + step)));
        }
      }
    }
  }
  // Walking back from the end, a compare-exchange matters when either of its
  // outputs is still needed; then both of its inputs are.
  std::vector<bool> needed(n, false);
  if (k < n) needed[k] = true;
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    const std::size_t a = *it >> kIndexBits;
    const std::size_t b = *it & kIndexMask;
    if (!needed[a] && !needed[b]) continue;
    needed[a] = true;
    needed[b] = true;
    m_pairs.push_back(*it);
  }
  std::reverse(m_pairs.begin(), m_pairs.end());
}

void SelectionNetwork::Run(std::int32_t* keys, std::size_t stride, std::size_t elements) const {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) {
    RunAvx2(m_pairs.data(), m_pairs.size(), keys, stride, elements);
    return;
  }
#endif
  RunAnyCpu(m_pairs.data(), m_pairs.size(), keys, stride, elements);
}

void SelectionNetwork::RunPlain(std::int32_t* keys, std::size_t stride, std::size_t elements) const {
  RunAnyCpu(m_pairs.data(), m_pairs.size(), keys, stride, elements);
}

}  // namespace Brannic::Engine
