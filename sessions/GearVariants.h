#pragma once

#include <cstddef>
#include <vector>

#include <QString>

#include "engine/base/Dates.h"
#include "sessions/GearSignature.h"

namespace Brannic::App {

// One rig found among a set of frames.
struct GearVariant {
  GearSignature Signature;  // the most detailed signature seen for this rig
  int Count = 0;            // frames of this rig
  Brannic::Engine::UtcTime First{};  // earliest frame time
  Brannic::Engine::UtcTime Last{};   // latest frame time
};

// Folds the signatures of many frames into the distinct rigs among them.
// Pure functions; any thread.
class GearVariants {
 public:
  // The variants of `items`, most frames first (equal counts keep the order
  // in which the rigs first appeared). Each item joins the first earlier
  // variant that is SameRig with it. `signatureOf(item)` gives a
  // GearSignature (or a reference to one), `timeOf(item)` a UtcTime.
  template <class Items, class SignatureOf, class TimeOf>
  static std::vector<GearVariant> Compute(const Items& items, SignatureOf signatureOf, TimeOf timeOf) {
    std::vector<GearSignature> signatures;
    std::vector<Brannic::Engine::UtcTime> times;
    for (const auto& item : items) {
      signatures.push_back(signatureOf(item));
      times.push_back(timeOf(item));
    }
    return Fold(signatures, times);
  }

  // "12× RedCat 51 250mm ASI2600MC, 3× unknown gear".
  static QString Describe(const std::vector<GearVariant>& variants);

  // 0 to 5: one point each for a named telescope, a named camera, a focal
  // length, a pixel size and an image width.
  static int GearDetail(const GearSignature& signature);

 private:
  // Compute over the items' signatures and times (same length), through the
  // rig table the grouping uses, so the joining rule is written once.
  static std::vector<GearVariant> Fold(const std::vector<GearSignature>& signatures,
                                       const std::vector<Brannic::Engine::UtcTime>& times);
};

}  // namespace Brannic::App
