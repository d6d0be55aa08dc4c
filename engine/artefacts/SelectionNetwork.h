#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Brannic::Engine {

// A fixed sequence of compare-exchanges that leaves the k-th smallest (0-based)
// of n integer keys at index k, run on many independent sets of keys at once.
//
// The stack medians take one order statistic of the same count of values for
// thousands of stack elements. A selection that branches on each comparison
// (quickselect) mispredicts half its branches on the noise around a median,
// and counting ranks costs n^2 comparisons per element; the same comparisons
// in a fixed order cost about n log^2 n / 4 and run on a whole row of elements
// without a branch. The sequence is Batcher's odd-even merge sort of n keys,
// less every compare-exchange whose results never reach index k; its first
// levels, which sort each aligned group of eight keys, run group by group
// with the keys in registers.
//
// Keys are compared as signed 32-bit integers, so the answer is exact whatever
// the order of the keys. Immutable after construction; Run may be called from
// any thread.
class SelectionNetwork {
 public:
  // Elements are taken this many at a time.
  static constexpr std::size_t kLanes = 8;

  // Requires k < n and n <= 65536.
  SelectionNetwork(std::size_t n, std::size_t k);

  std::size_t Count() const { return m_count; }
  std::size_t Rank() const { return m_rank; }
  // Compare-exchanges run one by one, after the sorts of eight.
  std::size_t Size() const { return m_pairs.size(); }

  // keys[i * stride + j] is key i of element j, for i < Count() and
  // j < elements, a multiple of kLanes no greater than stride. Afterwards
  // keys[Rank() * stride + j] holds element j's k-th smallest key; the other
  // keys are some order of the rest.
  void Run(std::int32_t* keys, std::size_t stride, std::size_t elements) const;

  // The same without the vector instructions the processor may offer, for the
  // tests that hold both paths to the same answers.
  void RunPlain(std::int32_t* keys, std::size_t stride, std::size_t elements) const;

 private:
  std::size_t m_count;
  std::size_t m_rank;
  std::size_t m_groups = 0;  // whole groups of eight indexes, sorted first
  // Each compare-exchange as (lower index << 16) | upper index.
  std::vector<std::uint32_t> m_pairs;
};

}  // namespace Brannic::Engine
