/*
 * Gives each distinct gear signature an int id, caches the rig comparison per ordered pair of ids,
 * and folds dated items into rig variants with the help of both. Ids index the signature and
 * detail vectors without a range check, so Count and SameRig accept only ids that Id of the same
 * table has returned. SameRig fills its caches as it answers and takes no lock, so calls on one
 * table must not overlap.
 */
#include "sessions/RigTable.h"

#include <algorithm>
#include <functional>
#include <numeric>

#include <QHash>

namespace Brannic::App {

std::size_t RigTable::Hash::operator()(const GearSignature& s) const {
  std::size_t h = qHash(s.Telescope);
  const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(qHash(s.Camera));
  mix(std::hash<double>{}(s.FocalLength));
  mix(std::hash<double>{}(s.PixelSize));
  mix(std::hash<int>{}(s.Width));
  mix(std::hash<int>{}(s.Height));
  mix(std::hash<int>{}(s.Binning));
  return h;
}

int RigTable::Id(const GearSignature& signature) {
  // The next index doubles as the id, so m_signatures and m_detail must grow together, and only
  // for a new signature.
  auto [slot, fresh] = m_byValue.try_emplace(signature, static_cast<int>(m_signatures.size()));
  if (fresh) {
    m_signatures.push_back(signature);
    m_detail.push_back(GearVariants::GearDetail(signature));
  }
  return slot->second;
}

bool RigTable::SameRig(int variant, int frame) {
  // At most this many cached answers in the dense square (bytes).
  constexpr std::size_t kDenseCells = std::size_t{1} << 22;
  const auto v = static_cast<std::size_t>(variant);
  const auto f = static_cast<std::size_t>(frame);
  if (m_sameRig.size() <= v) m_sameRig.resize(m_signatures.size());
  std::vector<signed char>& row = m_sameRig[v];
  // A row grows in one go to a cell per known signature, keeping its answers, as long as the total
  // fits: 2048 rows of 2048 cells fill the budget exactly.
  if (row.size() <= f && m_denseCells + m_signatures.size() - row.size() <= kDenseCells) {
    m_denseCells += m_signatures.size() - row.size();
    row.resize(m_signatures.size(), -1);
  }
  if (f < row.size()) {
    if (row[f] < 0) row[f] = GearSignature::SameRig(Signature(variant), Signature(frame)) ? 1 : 0;
    return row[f] == 1;
  }
  // Variant in the upper 32 bits, frame in the lower: 3 and 5 give 0x300000005.
  const unsigned long long key = (static_cast<unsigned long long>(v) << 32) | f;
  auto [slot, fresh] = m_sparse.try_emplace(key, false);
  if (fresh) slot->second = GearSignature::SameRig(Signature(variant), Signature(frame));
  return slot->second;
}

RigTable::Counted RigTable::Count(const std::vector<Item>& items) {
  struct Held {
    int Rig;
    GearVariant Variant;
  };
  std::vector<Held> held;
  std::vector<std::size_t> took(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    std::size_t v = 0;
    while (v < held.size() && !SameRig(held[v].Rig, item.Rig)) ++v;
    took[i] = v;
    if (v == held.size()) {
      held.push_back(Held{item.Rig, GearVariant{Signature(item.Rig), 1, item.Time, item.Time}});
      continue;
    }
    Held& into = held[v];
    ++into.Variant.Count;
    const int detail = m_detail[static_cast<std::size_t>(item.Rig)];
    const int heldDetail = m_detail[static_cast<std::size_t>(into.Rig)];
    // Binning below 1 counts as 1, so 0 and 1 tie and the held signature stays.
    if (detail > heldDetail || (detail == heldDetail && std::max(Signature(item.Rig).Binning, 1) <
                                                            std::max(Signature(into.Rig).Binning, 1))) {
      // Later items are compared with this signature, so both fields have to change together.
      into.Rig = item.Rig;
      into.Variant.Signature = Signature(item.Rig);
    }
    into.Variant.First = std::min(into.Variant.First, item.Time);
    into.Variant.Last = std::max(into.Variant.Last, item.Time);
  }

  std::vector<std::size_t> order(held.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&held](std::size_t a, std::size_t b) { return held[a].Variant.Count > held[b].Variant.Count; });
  Counted counted;
  std::vector<std::size_t> rank(held.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    // Maps order of appearance to sorted position: counts 2, 5, 5 give order 1, 2, 0 and rank 2,
    // 0, 1.
    rank[order[k]] = k;
    counted.Variants.push_back(std::move(held[order[k]].Variant));
    counted.VariantRigs.push_back(held[order[k]].Rig);
  }
  counted.CountedBy.reserve(took.size());
  for (const std::size_t v : took) counted.CountedBy.push_back(rank[v]);
  return counted;
}

}  // namespace Brannic::App
