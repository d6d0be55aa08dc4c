// Merging Upload rows, the merges kept across regrouping, the selection's
// commands and ticking.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <QRegularExpression>

#include "sessions/GearSignature.h"
#include "tests/viewmodels/UploadTabFixture.h"

namespace {

using Brannic::App::BatchGroup;
using Brannic::App::BatchGroupPtr;
using Brannic::App::GearSignature;
using Brannic::App::ViewModels::BatchGroupRowPtr;
using Brannic::App::ViewModels::BatchViewModel;
using Corvane::Test::GearRecord;
using Corvane::Test::Joined;
using Corvane::Test::kHillSite;
using Corvane::Test::kLongRig;
using Corvane::Test::kNamedSite;
using Corvane::Test::kWideRig;
using Corvane::Test::SiteRecord;
using Corvane::Test::UploadTabEditsTest;

// Fixture for merging rows. A merge acts on row objects, and a rebuild replaces those objects, so
// a test either looks its rows up again with RowOf after Rebuild or keeps a group's Identity,
// which survives regrouping. Merges() maps the Identity of each group that grouping made to the
// key of the merge it went into.
class BatchMergesTest : public UploadTabEditsTest {
 protected:
  void Select(const std::vector<BatchGroupRowPtr>& rows) { m_batch->SetSelection(rows); }
  // Replaces the current selection with the rows given, then calls MergeSelected directly, so the
  // command's CanExecute is not consulted here.
  void Merge(const std::vector<BatchGroupRowPtr>& rows) {
    Select(rows);
    m_batch->MergeSelected();
  }
};

// Tells a merged row from one that grouping made: a merge key is "merge:" and exactly 32 lowercase
// hex digits, while a grouped row's key is its site, target and gear identity joined by "|".
bool IsMergeKey(const QString& key) {
  static const QRegularExpression form(QStringLiteral("^merge:[0-9a-f]{32}$"));
  return form.match(key).hasMatch();
}

// Site "A" with target "B|C" and site "A|B" with target "C" have keys that
// read alike; they remain two rows, each with its own site and frames.
TEST_F(BatchMergesTest, GroupsWhoseKeysReadAlikeStayApart) {
  // Both keys begin "A|B|C|": site "A" plus target "B|C" here, site "A|B" plus target "C" below.
  // The rig is the same, so the gear part is equal too.
  AddFrames("B|C", 6, Joined(kWideRig, {{"OBSERVAT", "A"}}));
  AddFrames("C", 7, Joined(kWideRig, {{"OBSERVAT", "A|B"}}));
  Rebuild();
  ASSERT_EQ(Targets(), (std::vector<std::string>{"B|C", "C"}));
  // The equal keys are the precondition of this test. If the key format changed so that they
  // differed, the checks below would no longer show that rows are told apart by more than the key.
  EXPECT_EQ(m_batch->Groups()[0]->Group()->Key, m_batch->Groups()[1]->Group()->Key);
  EXPECT_EQ(m_batch->Groups()[0]->Group()->LocationName.toStdString(), "A");
  EXPECT_EQ(m_batch->Groups()[0]->FrameCount(), 6);
  EXPECT_EQ(m_batch->Groups()[1]->Group()->LocationName.toStdString(), "A|B");
  EXPECT_EQ(m_batch->Groups()[1]->FrameCount(), 7);
}

// The same two groups through a regroup, a merge of one of them with a third
// group and another regroup: the Key text they share is never taken for
// either row, so each keeps its own frames, location and tick, and the merge
// takes in only the group that was merged.
TEST_F(BatchMergesTest, GroupsWhoseKeysReadAlikeKeepTheirFramesAndChoicesThroughMergeAndRegroup) {
  // The counts 6, 7 and 5 differ so that frames landing on the wrong row show up. Merging the
  // first group with the third must give 6 + 5 = 11.
  AddFrames("B|C", 6, Joined(kWideRig, {{"OBSERVAT", "A"}}));
  AddFrames("C", 7, Joined(kWideRig, {{"OBSERVAT", "A|B"}}));
  AddFrames("M31", 5, Joined(kWideRig, {{"OBSERVAT", "A"}}));
  Rebuild();
  ASSERT_EQ(Targets(), (std::vector<std::string>{"B|C", "C", "M31"}));
  ASSERT_EQ(RowOf("B|C")->Group()->Key, RowOf("C")->Group()->Key);
  const auto siteA = SiteRecord(1, "A", 0, 0);
  const auto siteAB = SiteRecord(2, "A|B", 0, 0);
  m_account.LocationList = {siteA, siteAB};
  RowOf("B|C")->SetSelectedLocation(siteA);
  RowOf("C")->SetSelectedLocation(siteAB);
  // The two rows with one key now differ in both location and tick, so carrying choices over by
  // key would give at least one of them the other's.
  RowOf("C")->SetIsIncluded(false);

  // What a row must look like after a step. The location is compared by pointer, and nullptr
  // stands for a row where no location is selected.
  struct Expected {
    const char* target;
    std::string site;
    int frames;
    Brannic::App::LocationPtr location;
    bool included;
  };
  // Runs after every step of the test. The ASSERT on the size leaves just this lambda when it
  // fails, so later steps still run; the two traces put the step and the target into each failure
  // message.
  const auto check = [&](const char* step, const std::vector<Expected>& rows) {
    SCOPED_TRACE(step);
    ASSERT_EQ(m_batch->Groups().size(), rows.size());
    for (const Expected& expected : rows) {
      SCOPED_TRACE(expected.target);
      // Looked up anew on each call, because the row objects from before a rebuild are no longer
      // those in the table.
      const BatchGroupRowPtr row = RowOf(expected.target);
      EXPECT_EQ(row->Group()->LocationName.toStdString(), expected.site);
      EXPECT_EQ(row->FrameCount(), expected.frames);
      EXPECT_EQ(row->SelectedLocation(), expected.location);
      EXPECT_EQ(row->IsIncluded(), expected.included);
      // The identity has to lead back to this very row, also for the two rows whose keys are
      // equal.
      EXPECT_EQ(m_batch->RowWithIdentity(row->Group()->Identity()), row);
    }
  };

  Rebuild();
  // M31 shares the site name "A" with the first row, yet has no location: choosing one on a row
  // does not spread to others of the same site.
  check("regrouped", {{"B|C", "A", 6, siteA, true}, {"C", "A|B", 7, siteAB, false}, {"M31", "A", 5, nullptr, true}});

  Merge({RowOf("B|C"), RowOf("M31")});
  ASSERT_EQ(m_batch->Merges().size(), 2);
  // C has the same key text as the merged B|C, so a merge map keyed by that text would contain it
  // here.
  EXPECT_FALSE(m_batch->Merges().contains(RowOf("C")->Group()->Identity()));
  // The merged row takes siteA from B|C, since M31 had no location to offer.
  check("merged", {{"B|C", "A", 11, siteA, true}, {"C", "A|B", 7, siteAB, false}});

  Rebuild();
  check("merged and regrouped", {{"B|C", "A", 11, siteA, true}, {"C", "A|B", 7, siteAB, false}});
  EXPECT_TRUE(IsMergeKey(RowOf("B|C")->Group()->Key));
  // C still has the plain key of site, target and gear identity, which shows that it was not drawn
  // into the merge by the regroup.
  EXPECT_EQ(RowOf("C")->Group()->Key.toStdString(), RowOf("C")->Group()->LocationName.toStdString() + "|C|" +
                                                        RowOf("C")->Group()->GearIdentity.toStdString());
}

// Follows a merge from the table through its status texts and stored entries to a regroup. M1 and
// NGC 7000 stand on either side of the merged pair, so a row put at the front or the end instead
// of M31's place would be noticed.
TEST_F(BatchMergesTest, TwelveAndThreeFramesBecomeOneTickedRowInTheFirstPlaceAndStayMergedAfterRegroup) {
  AddFrames("M1", 6, Joined(kWideRig, kNamedSite));
  AddFrames("M31", 12, Joined(kWideRig, kNamedSite));
  AddFrames("M33", 3, Joined(kWideRig, kNamedSite));
  AddFrames("NGC 7000", 7, Joined(kWideRig, kNamedSite));
  Rebuild();
  ASSERT_EQ(Targets(), (std::vector<std::string>{"M1", "M31", "M33", "NGC 7000"}));
  EXPECT_FALSE(RowOf("M33")->IsIncluded());  // few frames
  // Taken before the merge, because afterwards neither row can be found in the table under its own
  // target.
  const auto m31 = RowOf("M31")->Group()->Identity();
  const auto m33 = RowOf("M33")->Group()->Identity();

  Merge({RowOf("M33"), RowOf("M31")});  // selection order does not matter: table order does

  ASSERT_EQ(Targets(), (std::vector<std::string>{"M1", "M31", "NGC 7000"}));
  const BatchGroupRowPtr merged = m_batch->Groups()[1];
  EXPECT_EQ(merged->FrameCount(), 15);
  EXPECT_TRUE(merged->IsIncluded());
  EXPECT_EQ(merged->OriginalTarget().toStdString(), "M31");
  EXPECT_TRUE(IsMergeKey(merged->Group()->Key)) << merged->Group()->Key.toStdString();
  EXPECT_EQ(m_batch->UploadStatus().toStdString(), "Merged 2 rows into \"M31\" (15 frames).");
  EXPECT_TRUE(m_batch->Selection().empty());
  EXPECT_EQ(m_batch->SelectedGroupCount(), 0);
  // 6 + 15 + 7 = 28 frames. No row is ready because none has been given a location and equipment.
  EXPECT_EQ(m_batch->Summary().toStdString(), "28 frames, 0 of 3 groups ready");
  ASSERT_EQ(m_batch->Merges().size(), 2);
  // Both original groups point at the one merge key; this is what lets the next regroup join them
  // again.
  EXPECT_EQ(m_batch->Merges().value(m31), merged->Group()->Key);
  EXPECT_EQ(m_batch->Merges().value(m33), merged->Group()->Key);

  // A choice made on the merged row is found again under its merge key.
  const auto site = SiteRecord(4, "Garden", 0, 0);
  m_account.LocationList = {site};
  merged->SetSelectedLocation(site);
  // Fifteen frames are not few and merging had ticked the row, so an unticked row after the
  // rebuild can only come from this choice being carried over.
  merged->SetIsIncluded(false);
  Rebuild();
  ASSERT_EQ(Targets(), (std::vector<std::string>{"M1", "M31", "NGC 7000"}));
  const BatchGroupRowPtr again = m_batch->Groups()[1];
  // The row object is new but its key is the old one: regrouping reuses the stored merge key and
  // does not make another.
  EXPECT_NE(again, merged);
  EXPECT_EQ(again->Group()->Key, merged->Group()->Key);
  EXPECT_EQ(again->FrameCount(), 15);
  EXPECT_EQ(again->SelectedLocation(), site);
  EXPECT_FALSE(again->IsIncluded());
}

// 2 + 1 = 3 frames still count as few, which would leave an ordinary row unticked. Merging is a
// deliberate choice, so the tick is set while the FewFrames flag stays true.
TEST_F(BatchMergesTest, AMergedRowOfFewFramesIsTickedAnyway) {
  AddFrames("M1", 2, kWideRig);
  AddFrames("M2", 1, kWideRig);
  Rebuild();
  Merge({RowOf("M1"), RowOf("M2")});
  ASSERT_EQ(m_batch->Groups().size(), 1u);
  EXPECT_TRUE(m_batch->Groups()[0]->Group()->FewFrames);
  EXPECT_TRUE(m_batch->Groups()[0]->IsIncluded());
  EXPECT_EQ(m_batch->UploadStatus().toStdString(), "Merged 2 rows into \"M1\" (3 frames).");
}

// Merging a merged row must redirect the entries of its earlier members as well. If M1 and M2 kept
// the first key while M3 got the new one, a regroup would split the row again.
TEST_F(BatchMergesTest, MergingAMergeWidensItUnderOneNewKey) {
  AddFrames("M1", 5, kWideRig);
  AddFrames("M2", 6, kWideRig);
  AddFrames("M3", 7, kWideRig);
  Rebuild();
  std::vector<QString> keys;
  std::vector<Brannic::App::BatchGroupIdentity> identities;
  // Keys and identities are copied now, while the three groups are still separate rows.
  for (const auto& row : m_batch->Groups()) {
    keys.push_back(row->Group()->Key);
    identities.push_back(row->Group()->Identity());
  }

  Merge({RowOf("M1"), RowOf("M2")});
  const QString first = m_batch->Groups()[0]->Group()->Key;
  // The first row is the merge of M1 and M2 with 5 + 6 = 11 frames; M3 adds 7, giving 18. The
  // status counts the two rows selected, not the three groups behind them.
  Merge({m_batch->Groups()[0], RowOf("M3")});
  ASSERT_EQ(m_batch->Groups().size(), 1u);
  const QString widened = m_batch->Groups()[0]->Group()->Key;
  EXPECT_NE(widened, first);
  EXPECT_EQ(m_batch->Groups()[0]->FrameCount(), 18);
  EXPECT_EQ(m_batch->UploadStatus().toStdString(), "Merged 2 rows into \"M1\" (18 frames).");

  // Every entry is a group grouping made; all point at the widened merge.
  ASSERT_EQ(m_batch->Merges().size(), 3);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(keys[i].toStdString());
    EXPECT_FALSE(IsMergeKey(keys[i]));
    EXPECT_EQ(m_batch->Merges().value(identities[i]), widened);
  }

  // The regroup starts from three separate groups and has to bring them together through the three
  // entries in one step.
  Rebuild();
  ASSERT_EQ(m_batch->Groups().size(), 1u);
  EXPECT_EQ(m_batch->Groups()[0]->Group()->Key, widened);
  EXPECT_EQ(m_batch->Groups()[0]->FrameCount(), 18);
}

// The first row and the largest row are different ones here, which separates the two rules: the
// target follows table order, the gear follows the frame count.
TEST_F(BatchMergesTest, TwoRigsGiveAMixedGearRowListingBoth) {
  AddFrames("M1", 3, kLongRig);
  AddFrames("M31", 12, kWideRig);
  Rebuild();
  // Identity and labels are read before the merge, as the single rows are gone afterwards.
  const QString wideIdentity = RowOf("M31")->Group()->GearIdentity;
  const QString wideRig = RowOf("M31")->GearLabel();
  const QString longRig = RowOf("M1")->GearLabel();
  // With equal labels the check of the combined label below could not tell which rig is listed
  // first.
  ASSERT_NE(wideRig, longRig);

  Merge({RowOf("M1"), RowOf("M31")});
  ASSERT_EQ(m_batch->Groups().size(), 1u);
  const BatchGroupRowPtr merged = m_batch->Groups()[0];
  const BatchGroup& group = *merged->Group();
  EXPECT_TRUE(group.MixedGear);
  EXPECT_EQ(group.Target.toStdString(), "M1");  // the first row's
  EXPECT_EQ(group.GearIdentity, wideIdentity);  // the rig of most frames
  EXPECT_EQ(merged->GearLabel(), QStringLiteral("12× ") + wideRig + QStringLiteral(", 3× ") + longRig);
  EXPECT_EQ(merged->Flag().toStdString(), "mixed gear - pick one equipment record");
}

// A merge must outlive the loss of a member. If M1 fell back to its own key once M2 is gone, the
// equipment chosen under the merge key would not be found again.
TEST_F(BatchMergesTest, AMergeWhoseOtherGroupsAreGoneStaysAMergeOfOne) {
  AddFrames("M1", 5, kWideRig);
  AddFrames("M2", 6, kWideRig);
  Rebuild();
  Merge({RowOf("M1"), RowOf("M2")});
  const QString key = m_batch->Groups()[0]->Group()->Key;
  const auto rig = GearRecord(9, "Askar FRA400", "QHY268M", 400, 3.76);
  m_account.EquipmentList = {rig};
  m_batch->Groups()[0]->SetSelectedEquipment(rig);

  RemoveFrames("M2");
  Rebuild();
  ASSERT_EQ(m_batch->Groups().size(), 1u);
  EXPECT_EQ(m_batch->Groups()[0]->Group()->Key, key);
  EXPECT_EQ(m_batch->Groups()[0]->FrameCount(), 5);
  EXPECT_EQ(m_batch->Groups()[0]->SelectedEquipment(), rig);
}

TEST_F(BatchMergesTest, FewerThanTwoSelectedRowsInTheTableMergeNothing) {
  AddFrames("M1", 5, kWideRig);
  AddFrames("M2", 6, kWideRig);
  Rebuild();
  // Held across the next rebuild on purpose: the pointer keeps the old row alive, but the table
  // then has another object for M2.
  const BatchGroupRowPtr stale = RowOf("M2");
  Rebuild();  // the selected M2 row is no longer in the table
  Select({RowOf("M1"), stale});
  // The command looks at the number selected, which is two. That just one of them is still in the
  // table is found out by the merge itself, which then changes nothing and leaves the status
  // empty.
  EXPECT_TRUE(m_batch->MergeSelectedCommand()->CanExecute());
  m_batch->MergeSelectedCommand()->execute();
  EXPECT_EQ(m_batch->Groups().size(), 2u);
  EXPECT_TRUE(m_batch->Merges().isEmpty());
  EXPECT_EQ(m_batch->UploadStatus().toStdString(), "");
}

// Groups made by hand: only what Combine reads.
BatchGroupPtr Group(const char* key, int frames, Brannic::App::WallClockTime date) {
  auto group = std::make_shared<BatchGroup>();
  group->Key = QString::fromUtf8(key);
  group->Target = QString::fromUtf8(key);
  // The entries are left as resize makes them; these tests look only at how many frames there are.
  group->Frames.resize(static_cast<std::size_t>(frames));
  group->Date = date;
  return group;
}

// Each property of a merge has its own source, so the three groups are set up to disagree: the
// first gives target and site name, the second the records and the date, and the third carries
// flags that must not come through.
TEST(BatchCombineTest, RecordsAndFlagsComeFromTheRightGroups) {
  using namespace std::chrono;
  const Brannic::App::WallClockTime day(sys_days(year{2025} / 9 / 14));
  const auto site = SiteRecord(1, "Hill", 47, 11);
  const auto rigA = GearRecord(2, "A", "a", 400, 3.76);
  const auto rigB = GearRecord(3, "B", "b", 800, 4.63);

  // First in order but latest in time, so the merged date, the earliest of the three, has to come
  // from another group.
  BatchGroupPtr first = Group("first", 2, day + hours(5));
  first->NeedsNewLocation = true;
  first->LocationName = QStringLiteral("Hill");
  first->Latitude = 47.26;
  BatchGroupPtr second = Group("second", 4, day);
  second->Location = site;
  second->Equipment = rigA;
  second->EquipmentAutoMatched = true;
  BatchGroupPtr third = Group("third", 4, day + hours(1));
  third->Equipment = rigB;
  third->EquipmentNeedsReview = true;  // reviewing a record the merge does not keep
  third->NeedsNewEquipment = true;

  const BatchGroupPtr merged = BatchViewModel::Combine({first, second, third}, QStringLiteral("merge:x"));
  EXPECT_EQ(merged->Key.toStdString(), "merge:x");
  EXPECT_EQ(merged->Target.toStdString(), "first");
  EXPECT_EQ(merged->LocationName.toStdString(), "Hill");
  EXPECT_EQ(merged->Latitude, 47.26);
  EXPECT_EQ(merged->Date, day);
  EXPECT_EQ(merged->Frames.size(), 10u);
  EXPECT_EQ(merged->Location, site);
  // Second and third both have equipment and four frames each; the record of the earlier one is
  // kept.
  EXPECT_EQ(merged->Equipment, rigA);
  EXPECT_TRUE(merged->EquipmentAutoMatched);
  EXPECT_FALSE(merged->EquipmentNeedsReview);
  // The first group's need for a location is met by the second's record, and the third's need for
  // equipment by rigA, so neither flag remains.
  EXPECT_FALSE(merged->NeedsNewLocation);
  EXPECT_FALSE(merged->NeedsNewEquipment);
  EXPECT_FALSE(merged->FewFrames);

  // Reviewing the record the merge keeps carries over; with no location
  // anywhere a group's need for one does too.
  second->EquipmentNeedsReview = true;
  // Without this record no group in the next merge has a location, so the first group's need stays
  // open.
  second->Location = nullptr;
  const BatchGroupPtr again = BatchViewModel::Combine({first, second}, QStringLiteral("merge:y"));
  EXPECT_TRUE(again->EquipmentNeedsReview);
  EXPECT_TRUE(again->NeedsNewLocation);
  EXPECT_EQ(again->Location, nullptr);
  EXPECT_TRUE(again->FewFrames == false);
  // A single group is accepted too. Its two frames count as few, whereas the 2 + 4 = 6 of the
  // merge before do not.
  const BatchGroupPtr small = BatchViewModel::Combine({first}, QStringLiteral("merge:z"));
  EXPECT_TRUE(small->FewFrames);
}

// Variants of the same rig are added up across groups and their time spans widened. The longer rig
// is met first, through group a, but must be listed second because it has fewer frames.
TEST(BatchCombineTest, VariantsGatherByRigIdentityLargestFirst) {
  using namespace std::chrono;
  const Brannic::App::WallClockTime day(sys_days(year{2025} / 9 / 14));
  GearSignature wide{QStringLiteral("Askar FRA400"), QStringLiteral("QHY268M"), 400, 3.76, 6252, 4176, 1};
  GearSignature longer{QStringLiteral("EdgeHD 8"), QStringLiteral("ASI533MC"), 2032, 3.76, 3008, 3008, 1};

  BatchGroupPtr a = Group("a", 3, day + hours(2));  // no variants: one of its own rig
  a->Gear = longer;
  BatchGroupPtr b = Group("b", 5, day);
  b->Gear = wide;
  // The two counts add up to the group's five frames.
  b->Variants = {{wide, 4, day, day + hours(3)}, {longer, 1, day + hours(4), day + hours(6)}};
  BatchGroupPtr c = Group("c", 4, day + hours(1));
  c->Gear = wide;
  c->Variants = {{wide, 4, day - hours(1), day + hours(1)}};

  const BatchGroupPtr merged = BatchViewModel::Combine({a, b, c}, QStringLiteral("merge:v"));
  ASSERT_EQ(merged->Variants.size(), 2u);
  EXPECT_EQ(merged->Variants[0].Signature, wide);
  // 4 from b and 4 from c. The span runs from c's start, an hour before day, to b's end, three
  // hours after it.
  EXPECT_EQ(merged->Variants[0].Count, 8);
  EXPECT_EQ(merged->Variants[0].First, day - hours(1));
  EXPECT_EQ(merged->Variants[0].Last, day + hours(3));
  EXPECT_EQ(merged->Variants[1].Signature, longer);
  // 1 from b and 3 from a, which lists no variants and so counts with all its frames at its own
  // date; that date, day + 2 h, is also the earliest.
  EXPECT_EQ(merged->Variants[1].Count, 4);
  EXPECT_EQ(merged->Variants[1].First, day + hours(2));
  EXPECT_EQ(merged->Variants[1].Last, day + hours(6));
  EXPECT_TRUE(merged->MixedGear);
  EXPECT_EQ(merged->Gear, wide);  // b has the most frames
  EXPECT_EQ(merged->GearIdentity, GearSignature::GearIdentity(wide));
}

// Ticking needs one selected row, merging two, and applying a bulk location needs both a selected
// row and a chosen record.
TEST_F(BatchMergesTest, SelectionCommandsFollowTheSelectedCount) {
  AddFrames("M1", 5, kWideRig);
  AddFrames("M2", 6, kWideRig);
  AddFrames("M3", 2, kWideRig);
  Rebuild();
  struct Row {
    const char* name;
    std::vector<BatchGroupRowPtr> selection;
    bool bulkRecord;
    bool tick, merge, apply;
  };
  const auto site = SiteRecord(4, "Garden", 0, 0);
  const Row rows[] = {
      {"none selected", {}, true, false, false, false},
      {"one selected, no record", {RowOf("M1")}, false, true, false, false},
      {"one selected with a record", {RowOf("M1")}, true, true, false, true},
      {"two selected", {RowOf("M1"), RowOf("M2")}, true, true, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Set or cleared for each case, so a record from the case before does not keep the apply
    // command enabled.
    m_batch->SetBulkLocation(row.bulkRecord ? site : nullptr);
    Select(row.selection);
    EXPECT_EQ(m_batch->SelectedGroupCount(), static_cast<int>(row.selection.size()));
    EXPECT_EQ(m_batch->TickSelectedCommand()->CanExecute(), row.tick);
    EXPECT_EQ(m_batch->UntickSelectedCommand()->CanExecute(), row.tick);
    EXPECT_EQ(m_batch->MergeSelectedCommand()->CanExecute(), row.merge);
    EXPECT_EQ(m_batch->ApplyBulkLocationCommand()->CanExecute(), row.apply);
  }
}

// M3 starts unticked because of its two frames, which gives the tick command something to change.
TEST_F(BatchMergesTest, TickingAndBulkRecordsReachTheSelectionOrEveryRow) {
  AddFrames("M1", 5, kWideRig);
  AddFrames("M2", 6, kWideRig);
  AddFrames("M3", 2, kWideRig);
  Rebuild();
  const auto included = [&] {
    std::vector<bool> ticks;
    for (const auto& row : m_batch->Groups()) ticks.push_back(row->IsIncluded());
    return ticks;
  };
  ASSERT_EQ(included(), (std::vector<bool>{true, true, false}));

  Select({RowOf("M3")});
  m_batch->TickSelectedCommand()->execute();
  EXPECT_EQ(included(), (std::vector<bool>{true, true, true}));
  Select({RowOf("M1"), RowOf("M3")});
  m_batch->UntickSelectedCommand()->execute();
  EXPECT_EQ(included(), (std::vector<bool>{false, true, false}));
  m_batch->IncludeAllCommand()->execute();
  EXPECT_EQ(included(), (std::vector<bool>{true, true, true}));
  // M1 and M3 are still selected; M2 is not, and loses its tick as well, so this command works on
  // the whole table.
  m_batch->IncludeNoneCommand()->execute();
  EXPECT_EQ(included(), (std::vector<bool>{false, false, false}));

  const auto site = SiteRecord(4, "Garden", 0, 0);
  const auto rig = GearRecord(9, "Askar FRA400", "QHY268M", 400, 3.76);
  m_batch->SetBulkLocation(site);
  m_batch->SetBulkEquipment(rig);
  // Applies to M1 and M3, the selection left from the untick step.
  m_batch->ApplyBulkLocationCommand()->execute();
  m_batch->ApplyBulkEquipmentCommand()->execute();
  EXPECT_EQ(RowOf("M1")->SelectedLocation(), site);
  EXPECT_EQ(RowOf("M3")->SelectedEquipment(), rig);
  // Unlike equipment, a location stays on the rows it was applied to, which is why M2 is the one
  // row not ready in the summary below.
  EXPECT_EQ(RowOf("M2")->SelectedLocation(), nullptr);
  // Equipment chosen on a row spreads to rows of the same rig without one.
  EXPECT_EQ(RowOf("M2")->SelectedEquipment(), rig);
  EXPECT_EQ(m_batch->Summary().toStdString(), "13 frames, 2 of 3 groups ready");
}

}  // namespace
