// The bulk card of the main view model over the Upload tab: its texts, its
// Apply commands and its one refresh per burst of changes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QCoreApplication>

#include "storage/AppSettings.h"
#include "storage/StorageTestSupport.h"
#include "tests/viewmodels/UploadTabFixture.h"
#include "viewmodels/MainViewModel.h"

namespace {

using Brannic::App::AppSettings;
using Brannic::App::FrameRowPtr;
using Brannic::App::ViewModels::BatchGroupRowPtr;
using Brannic::App::ViewModels::BatchViewModel;
using Brannic::App::ViewModels::MainViewModel;
using Corvane::Test::ChangedNames;
using Corvane::Test::GearRecord;
using Corvane::Test::Joined;
using Corvane::Test::kLongRig;
using Corvane::Test::kNamedSite;
using Corvane::Test::kWideRig;
using Corvane::Test::Keywords;
using Corvane::Test::LightFrame;
using Corvane::Test::SiteRecord;
using Corvane::Test::UserFolders;

class BulkCardTest : public testing::Test {
 protected:
  // The constructor body runs after m_main has been built from m_settings, so what is set here is
  // seen by later reads of the settings, not by m_main's own construction.
  BulkCardTest() {
    m_settings.KeepScans = false;
    m_settings.ShowWelcome = false;
  }

  // Frames only pile up in m_frames here; the view model sees them at the next Rebuild. The minute
  // is i % 10, so five frames run from 21:00 to 21:04, and an eleventh would repeat 21:00. Targets
  // added with the same count share the same times and differ by name and keywords.
  void AddFrames(const std::string& target, int count, const Keywords& keywords) {
    for (int i = 0; i < count; ++i) {
      m_frames.push_back(LightFrame("/bulk/" + target + "_" + std::to_string(i) + ".fits",
                                    Joined(keywords, {{"OBJECT", target}, {"DATE-OBS", "2025-10-02T21:0" +
                                                                                          std::to_string(i % 10) +
                                                                                          ":00"}})));
    }
  }
  // Hands over the whole of m_frames each time, so a test can change that list and call this again
  // to see how the card copes with rows that come or go.
  void Rebuild() {
    Batch().SetFrames(m_frames);
    Batch().Rebuild();
  }
  BatchViewModel& Batch() { return *m_main.Batch(); }
  // The row is returned as an owning pointer, so a test can keep it after a rebuild has dropped it
  // from Groups. An index past the end throws rather than reading a wrong row.
  BatchGroupRowPtr Row(std::size_t index) { return Batch().Groups().at(index); }
  // Lets the queued bulk refresh run.
  void Settle() {
    while (m_main.BulkRefreshQueued()) QCoreApplication::processEvents();
  }
  struct Texts {
    std::string hint, location, equipment;
    bool canLocation, canEquipment;
  };
  // Reads the card as it stands and does not wait. After a change that queues a refresh, call
  // Settle first, or the old texts are compared.
  void ExpectTexts(const Texts& expected) {
    EXPECT_EQ(m_main.BulkHint().toStdString(), expected.hint);
    EXPECT_EQ(m_main.ApplyLocationText().toStdString(), expected.location);
    EXPECT_EQ(m_main.ApplyEquipmentText().toStdString(), expected.equipment);
    EXPECT_EQ(m_main.ApplyLocationCommand()->CanExecute(), expected.canLocation);
    EXPECT_EQ(m_main.ApplyEquipmentCommand()->CanExecute(), expected.canEquipment);
  }

  static constexpr const char* kNoSelectionHint =
      "Apply fills in the rows that have none · Ctrl/Shift-click rows to set them instead";

  UserFolders m_folders;  // first: settings, sign-in and ledger land here
  // Declared before m_main, which is built from it, and so also destroyed after it.
  AppSettings m_settings;
  MainViewModel m_main{m_settings};
  std::vector<FrameRowPtr> m_frames;
};

TEST_F(BulkCardTest, TextsAndApplyFollowTheSelectionAndTheRowsWithoutRecords) {
  AddFrames("M1", 5, Joined(kWideRig, kNamedSite));
  AddFrames("M2", 5, Joined(kWideRig, kNamedSite));
  AddFrames("M3", 5, Joined(kLongRig, kNamedSite));
  Rebuild();
  const auto garden = SiteRecord(4, "Garden", 0, 0);
  // One of the three rows now has a location, which leaves 2 to fill, while all 3 still lack
  // equipment. Neither command can run yet, because no record has been chosen on the card itself.
  Row(1)->SetSelectedLocation(garden);
  Settle();
  ExpectTexts({kNoSelectionHint, "Apply to 2 rows with no location", "Apply to 3 rows with no equipment", false, false});

  // A chosen record lets Apply run on the rows without one.
  const auto hill = SiteRecord(5, "Hill", 47, 11);
  Batch().SetBulkLocation(hill);
  Settle();
  ExpectTexts({kNoSelectionHint, "Apply to 2 rows with no location", "Apply to 3 rows with no equipment", true, false});
  // Rows 0 and 2 had no location and take the hill; row 1 keeps its garden. With no empty row
  // left, the text drops its count and the command is disabled, although the hill is still chosen.
  m_main.ApplyLocationCommand()->execute();
  EXPECT_EQ(Row(0)->SelectedLocation(), hill);
  EXPECT_EQ(Row(1)->SelectedLocation(), garden);
  EXPECT_EQ(Row(2)->SelectedLocation(), hill);
  ExpectTexts({kNoSelectionHint, "Apply", "Apply to 3 rows with no equipment", false, false});

  // With a selection, Apply sets just the selected rows, records or not.
  m_main.SetBatchSelection({Row(1)});
  ExpectTexts({"1 row selected - Apply sets just these", "Apply to 1 row", "Apply to 1 row", true, false});
  EXPECT_EQ(Batch().SelectedGroupCount(), 1);
  // The same record now replaces the garden, since a selected row is set whether or not it has a
  // location.
  m_main.ApplyLocation();
  EXPECT_EQ(Row(1)->SelectedLocation(), hill);
  // Both rows already hold the hill, yet the location command stays enabled: with a selection it
  // depends on the chosen record, not on empty rows.
  m_main.SetBatchSelection({Row(0), Row(2)});
  ExpectTexts({"2 rows selected - Apply sets just these", "Apply to 2 rows", "Apply to 2 rows", true, false});
}

TEST_F(BulkCardTest, EquipmentForTwoSelectedRowsAlsoFillsRowsOfTheSameRigWithoutOne) {
  AddFrames("M1", 5, kWideRig);
  AddFrames("M2", 5, kLongRig);
  AddFrames("M3", 5, kWideRig);
  AddFrames("M4", 5, kWideRig);
  Rebuild();
  const auto wide = GearRecord(9, "Askar FRA400", "QHY268M", 400, 3.76);
  const auto other = GearRecord(10, "Askar FRA400", "QHY268M", 400, 3.76);
  // Row 3 has a record of its own; choosing it spread it to rows 0 and 2,
  // which are emptied again.
  Row(3)->SetSelectedEquipment(other);
  // The emptying has to come after row 3 is set, as that choice would fill these rows again. It
  // must also leave row 3 alone, which the last check confirms.
  Row(0)->SetSelectedEquipment(nullptr);
  Row(2)->SetSelectedEquipment(nullptr);
  Batch().SetBulkEquipment(wide);
  // The selection mixes two rigs and leaves out row 2, so the checks can tell a row set by
  // selection from one filled by its rig.
  m_main.SetBatchSelection({Row(0), Row(1)});
  m_main.ApplyEquipmentCommand()->execute();
  EXPECT_EQ(Row(0)->SelectedEquipment(), wide);
  EXPECT_EQ(Row(1)->SelectedEquipment(), wide);  // selected, whatever its rig
  EXPECT_EQ(Row(2)->SelectedEquipment(), wide);  // same rig as row 0, had none
  EXPECT_EQ(Row(3)->SelectedEquipment(), other);
}

TEST_F(BulkCardTest, ARowGoneInARebuildLeavesTheSelectionAtTheNextRefresh) {
  AddFrames("M1", 5, kWideRig);
  AddFrames("M2", 5, kWideRig);
  Rebuild();
  const BatchGroupRowPtr gone = Row(1);
  m_main.SetBatchSelection({gone});
  EXPECT_EQ(m_main.ApplyLocationText().toStdString(), "Apply to 1 row");

  // Comparing the position with 0 matches the prefix, so just the five M2 frames go and the M1 row
  // survives the rebuild.
  std::erase_if(m_frames, [](const FrameRowPtr& frame) { return frame->Result().Path.find("/bulk/M2_") == 0; });
  Rebuild();
  ASSERT_TRUE(m_main.BulkRefreshQueued());
  ASSERT_EQ(m_main.BatchSelection().size(), 1u);  // the row is held until the refresh
  EXPECT_EQ(m_main.BatchSelection()[0]->FrameCount(), 5);
  Settle();
  EXPECT_TRUE(m_main.BatchSelection().empty());
  // With the selection pruned to nothing, the card counts empty rows again, and M1 is the one
  // left.
  ExpectTexts({kNoSelectionHint, "Apply to 1 row with no location", "Apply to 1 row with no equipment", false, false});
}

TEST_F(BulkCardTest, AMergeEmptiesTheTabsSelectionAndTheRefreshPrunesTheCopy) {
  AddFrames("M1", 5, kWideRig);
  AddFrames("M2", 5, kWideRig);
  AddFrames("M3", 5, kWideRig);
  Rebuild();
  m_main.SetBatchSelection({Row(0), Row(1)});
  Batch().MergeSelectedCommand()->execute();
  // The tab clears its selection during the merge, while the main view model keeps its own two
  // rows until the queued refresh runs.
  EXPECT_EQ(Batch().SelectedGroupCount(), 0);
  EXPECT_EQ(m_main.BatchSelection().size(), 2u);
  Settle();
  EXPECT_TRUE(m_main.BatchSelection().empty());
  // M1 and M2 are now one row, which with M3 makes 2.
  EXPECT_EQ(m_main.ApplyEquipmentText().toStdString(), "Apply to 2 rows with no equipment");
}

TEST_F(BulkCardTest, ABurstOfChangesCostsOneRefresh) {
  for (const char* target : {"M1", "M2", "M3", "M4", "M5", "M6"}) AddFrames(target, 5, kWideRig);
  Rebuild();
  // The refresh queued by the rebuild is used up before ChangedNames starts listening, so its
  // notices are not counted as part of the burst.
  Settle();
  ChangedNames names(m_main);
  Batch().IncludeNone();
  Batch().IncludeAll();
  Batch().SetBulkLocation(SiteRecord(4, "Garden", 0, 0));
  EXPECT_TRUE(m_main.BulkRefreshQueued());
  const QStringList card{"BulkHint", "ApplyLocationText", "ApplyEquipmentText"};
  // Keeps repeats and order, so comparing with the card list proves one notice for each name; a
  // second refresh would make the list longer.
  const auto cardNotices = [&] {
    QStringList seen;
    for (const QString& name : names.Names()) {
      if (card.contains(name)) seen.append(name);
    }
    return seen;
  };
  EXPECT_TRUE(cardNotices().isEmpty());
  Settle();
  EXPECT_EQ(cardNotices(), card);
  EXPECT_FALSE(m_main.BulkRefreshQueued());
}

}  // namespace
