// The rig table folds frames into rig variants exactly as a plain walk of the
// rule does (each frame joins the first earlier variant that is SameRig with
// the signature it holds then; a more detailed or, as detailed, less binned
// signature replaces the held one), on random sequences from a pool of
// signatures made to join, conflict and replace one another.

#include <algorithm>
#include <random>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sessions/GearVariants.h"
#include "sessions/RigTable.h"

namespace {

using Brannic::App::GearSignature;
using Brannic::App::GearVariant;
using Brannic::App::GearVariants;
using Brannic::App::RigTable;
using Brannic::Engine::Ticks;
using Brannic::Engine::UtcTime;

// The order is part of the contract: EqualSignaturesShareAnId picks entries 4 and 6 by index. The
// binned twin describes the same sensor, since 6248 pixels of 3.76 and 3124 pixels of 7.52 span
// the same width. 408.5 is 2.125 % above 400, so it falls just past the tolerance.
std::vector<GearSignature> Pool() {
  const auto make = [](const char* telescope, const char* camera, double focal, double pixel, int width, int bin) {
    GearSignature s;
    s.Telescope = QString::fromUtf8(telescope);
    s.Camera = QString::fromUtf8(camera);
    s.FocalLength = focal;
    s.PixelSize = pixel;
    s.Width = width;
    s.Binning = bin;
    return s;
  };
  return {
      make("", "", 0, 0, 0, 1),                      // no rig data
      make("RedCat 51", "", 0, 0, 0, 1),             // telescope only
      make("", "", 400, 0, 0, 1),                    // focal length only
      make("RedCat 51", "", 250, 0, 0, 1),           // drifts away from the 400 mm frame
      make("RedCat 51", "ASI2600MC", 250, 3.76, 6248, 1),
      make("RedCat 51", "ASI2600MC", 250, 7.52, 3124, 2),  // binned twin
      make("RC8", "ASI294MM", 1600, 4.63, 4144, 1),
      make("", "ASI294MM", 0, 0, 0, 1),              // camera only
      make("Telescope", "Camera 2", 1600, 0, 0, 1),  // generic names
      make("", "", 408.5, 0, 0, 1),                  // just outside 2 % of 400
  };
}

// The rule walked plainly, with GearSignature::SameRig on every comparison.
std::vector<GearVariant> PlainFold(const std::vector<std::pair<GearSignature, UtcTime>>& frames) {
  // Variants stay in order of first appearance during the walk. That order decides which one a
  // frame joins, because find_if stops at the first match even when a later variant would match
  // too.
  std::vector<GearVariant> variants;
  for (const auto& [signature, time] : frames) {
    auto held = std::find_if(variants.begin(), variants.end(),
                             [&](const GearVariant& v) { return GearSignature::SameRig(v.Signature, signature); });
    if (held == variants.end()) {
      variants.push_back(GearVariant{signature, 1, time, time});
      continue;
    }
    ++held->Count;
    const int detail = GearVariants::GearDetail(signature);
    const int heldDetail = GearVariants::GearDetail(held->Signature);
    // At equal detail a signature with binning 1 replaces a held one with binning 2, but not the
    // other way round. A binning of 0 is read as 1, so 0 and 1 tie and the held signature stays. A
    // replacement changes what later frames are compared with, so the result depends on frame
    // order.
    if (detail > heldDetail ||
        (detail == heldDetail && std::max(signature.Binning, 1) < std::max(held->Signature.Binning, 1))) {
      held->Signature = signature;
    }
    // Frames come in no time order, so both ends have to be checked for each one.
    held->First = std::min(held->First, time);
    held->Last = std::max(held->Last, time);
  }
  // The sort must be stable: variants with equal counts keep their order of first appearance, and
  // the test compares the results index by index.
  std::stable_sort(variants.begin(), variants.end(),
                   [](const GearVariant& a, const GearVariant& b) { return a.Count > b.Count; });
  return variants;
}

// Runs each random sequence through PlainFold, GearVariants::Compute and RigTable::Count, with
// PlainFold's answer as the expected one. The fixed seed makes a failing round come back under the
// same number on the next run.
TEST(RigTableTest, CountsLikeAPlainWalkOfTheRule) {
  const std::vector<GearSignature> pool = Pool();
  std::mt19937 random(17);
  std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
  std::uniform_int_distribution<int> minutes(0, 100000);
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Lengths go from 1 to 40 and start over, so round 0 has 1 frame, round 39 has 40 and round 40
    // has 1 again. The 400 rounds cover each length ten times.
    const std::size_t length = 1 + static_cast<std::size_t>(round % 40);
    struct Frame {
      GearSignature Signature;
      UtcTime Time;
    };
    std::vector<Frame> frames;
    for (std::size_t i = 0; i < length; ++i) {
      frames.push_back(Frame{pool[pick(random)], UtcTime(std::chrono::minutes(minutes(random)))});
    }
    std::vector<std::pair<GearSignature, UtcTime>> plain;
    for (const Frame& f : frames) plain.emplace_back(f.Signature, f.Time);
    const std::vector<GearVariant> expected = PlainFold(plain);
    const std::vector<GearVariant> computed = GearVariants::Compute(
        frames, [](const Frame& f) -> const GearSignature& { return f.Signature; },
        [](const Frame& f) { return f.Time; });
    ASSERT_EQ(computed.size(), expected.size());
    for (std::size_t v = 0; v < expected.size(); ++v) EXPECT_EQ(computed[v].Signature, expected[v].Signature);

    // A new table for each round, so no ids carry over from the last sequence. The items keep the
    // frames' order, which the fold depends on.
    RigTable table;
    std::vector<RigTable::Item> items;
    for (const Frame& f : frames) items.push_back(RigTable::Item{table.Id(f.Signature), f.Time});
    const RigTable::Counted counted = table.Count(items);

    // Stops the test on a size mismatch, because the loops below index by the expected size.
    ASSERT_EQ(counted.Variants.size(), expected.size());
    std::vector<int> counts(expected.size(), 0);
    // CountedBy names, for each frame, the index of its variant in the sorted result. Counting
    // those indexes again must give each variant's own Count.
    for (const std::size_t v : counted.CountedBy) ++counts[v];
    for (std::size_t v = 0; v < expected.size(); ++v) {
      EXPECT_EQ(counted.Variants[v].Signature, expected[v].Signature);
      // VariantRigs holds table ids, so the id is turned back into a signature before comparing.
      EXPECT_EQ(table.Signature(counted.VariantRigs[v]), expected[v].Signature);
      EXPECT_EQ(counted.Variants[v].Count, expected[v].Count);
      EXPECT_EQ(counts[v], expected[v].Count) << "each frame is counted by the variant it is said to be";
      EXPECT_EQ(counted.Variants[v].First, expected[v].First);
      EXPECT_EQ(counted.Variants[v].Last, expected[v].Last);
    }
  }
}

// Ids follow exact equality while SameRig is looser. A width of 6249 instead of 6248 gets an id of
// its own but is still the same rig, whereas the RC8 entry is a different one.
TEST(RigTableTest, EqualSignaturesShareAnId) {
  RigTable table;
  const std::vector<GearSignature> pool = Pool();
  const int first = table.Id(pool[4]);
  GearSignature copy = pool[4];
  EXPECT_EQ(table.Id(copy), first);
  copy.Width += 1;
  EXPECT_NE(table.Id(copy), first);
  EXPECT_TRUE(table.SameRig(first, table.Id(copy)));
  EXPECT_FALSE(table.SameRig(table.Id(pool[6]), first));
}

}  // namespace
