#pragma once

// The rig variants of many frames without normalising device names once per
// comparison: the one place where frames are folded into rigs
// (GearVariants::Compute and the grouping both come here).
//
// GearSignature::SameRig normalises four names on each call, and a scan's
// frames hold only a handful of distinct signatures, so the table interns
// them and answers SameRig once per pair; Count folds the frames and also
// says which variant counted each frame, which the grouping needs.

#include <cstddef>
#include <unordered_map>
#include <vector>

#include "engine/base/Dates.h"
#include "sessions/GearSignature.h"
#include "sessions/GearVariants.h"

namespace Brannic::App {

class RigTable {
 public:
  // The id of a signature; equal signatures share one. Ids stay valid for
  // the table's life.
  int Id(const GearSignature& signature);
  const GearSignature& Signature(int id) const { return m_signatures[static_cast<std::size_t>(id)]; }
  // GearSignature::SameRig of the two, computed once per pair.
  bool SameRig(int variant, int frame);

  struct Item {
    int Rig = 0;                 // Id of the frame's signature
    Engine::UtcTime Time{};      // the frame's date
  };
  struct Counted {
    std::vector<GearVariant> Variants;  // most frames first, ties in order of appearance
    std::vector<int> VariantRigs;       // Id of each variant's signature
    std::vector<std::size_t> CountedBy; // for each item, the index of the variant that counted it
  };
  // The rig variants of the items: each joins the first variant that
  // is SameRig with the signature held at that moment, which takes the
  // item's signature when that is more detailed (or as detailed and less
  // binned); most frames first, equal counts in order of appearance.
  Counted Count(const std::vector<Item>& items);

 private:
  struct Hash {
    std::size_t operator()(const GearSignature& s) const;
  };
  std::vector<GearSignature> m_signatures;
  std::vector<int> m_detail;
  std::unordered_map<GearSignature, int, Hash> m_byValue;
  // m_sameRig[variant][frame]: -1 not asked yet, else the answer. A scan's
  // few distinct signatures make a small square; headers that differ from
  // frame to frame (thousands of signatures) go to the sparse map instead,
  // so memory follows the pairs asked, not their square.
  std::vector<std::vector<signed char>> m_sameRig;
  std::size_t m_denseCells = 0;
  std::unordered_map<unsigned long long, bool> m_sparse;
};

}  // namespace Brannic::App
