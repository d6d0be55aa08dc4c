/*
 * Drives the view model of the Upload tab with made-up light frames and a fake account, and checks
 * the texts, matches and choices that come out. A test fills the frame list, rebuilds the groups
 * and then reads rows by the target in their headers. Matching needs a signed-in account and
 * happens at a rebuild or when the account announces its lists, so the order of sign-in,
 * announcement and rebuild decides what a test sees. Settings and the upload ledger live in
 * per-test folders, and Python scripts read or alter those files from outside the program.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QStringList>

#include "sessions/UploadLedger.h"
#include "storage/AppSettings.h"
#include "storage/StorageTestSupport.h"
#include "tests/viewmodels/BatchTestSupport.h"
#include "viewmodels/BatchGroupRowsModel.h"
#include "viewmodels/BatchViewModel.h"

namespace {

using Brannic::App::AppSettings;
using Brannic::App::EquipmentPtr;
using Brannic::App::FrameRow;
using Brannic::App::FrameRowPtr;
using Brannic::App::LocationPtr;
using Brannic::App::ProjectPtr;
using Brannic::App::UploadLedger;
using Brannic::App::ViewModels::BatchGroupRow;
using Brannic::App::ViewModels::BatchViewModel;
using Corvane::Test::FakeAccount;
using Corvane::Test::GearRecord;
using Corvane::Test::Joined;
using Corvane::Test::Keywords;
using Corvane::Test::LightFrame;
using Corvane::Test::RunPython;
using Corvane::Test::SiteRecord;
using Corvane::Test::UserFolders;

// The telescope, camera, focal length and pixel size equal those of equipment record 10 in the
// fixture, so automatic matching picks that record for these frames.
const Keywords kRedCat = {{"TELESCOP", "RedCat 51"}, {"INSTRUME", "ZWO ASI2600MC Pro"}, {"FOCALLEN", "250"},
                          {"XPIXSZ", "3.76"}, {"NAXIS1", "6248"}};
// The counterpart of equipment record 11: a second rig, used where rows must not share gear.
const Keywords kRc8 = {{"TELESCOP", "RC8"}, {"INSTRUME", "ASI294MM"}, {"FOCALLEN", "1600"}, {"XPIXSZ", "4.63"}};
// The same coordinates as location record 1, so a signed-in match finds that site.
const Keywords kBackyard = {{"SITELAT", "52.2"}, {"SITELONG", "21.0"}};

// Ra is in degrees like the RA keyword of the frames, so the two can be compared directly.
ProjectPtr ProjectAt(qint64 id, const char* name, double ra, double dec) {
  Brannic::App::Sync::Project project;
  project.Id = id;
  project.Name = QString::fromUtf8(name);
  project.Ra = ra;
  project.Dec = dec;
  return std::make_shared<const Brannic::App::Sync::Project>(project);
}

// Members are built in the order they are declared and destroyed in reverse. The folders therefore
// come first, and the view model comes after the account and settings it is given.
class BatchViewModelTest : public testing::Test {
 protected:
  BatchViewModelTest() {
    // The ledger is one shared object for the whole process, so what it holds from an earlier
    // test's folder has to be dropped before this test reads it.
    UploadLedger::Current().Invalidate();
    // The view model already exists here and no notice is raised, so it learns of these lists at
    // the next rebuild or announcement.
    m_account.LocationList = {SiteRecord(1, "Backyard", 52.2, 21.0)};
    m_account.EquipmentList = {GearRecord(10, "RedCat 51", "ZWO ASI2600MC Pro", 250, 3.76),
                               GearRecord(11, "RC8", "ASI294MM", 1600, 4.63)};
  }
  // The destructor body runs before the members go, so the ledger lets go of this test's data
  // while the folders still exist.
  ~BatchViewModelTest() override { UploadLedger::Current().Invalidate(); }

  // `count` frames of `target` with `keywords` (the rig and site).
  void AddFrames(const std::string& target, int count, const Keywords& keywords = Joined(kRedCat, kBackyard)) {
    for (int i = 0; i < count; ++i) {
      // The number is the position in the whole list, not within the target, which keeps paths
      // unique over several calls: 8 frames of M1 end at M1_7, and M2 then starts at M2_8.
      const std::string name = target + "_" + std::to_string(m_frames.size()) + ".fits";
      m_frames.push_back(LightFrame("/lights/" + name,
                                    Joined(keywords, {{"OBJECT", target},
                                                    {"DATE-OBS", "2025-03-01T22:" + std::to_string(10 + i % 50) +
                                                                     ":00"}})));
    }
  }
  // Passes the whole accumulated list, not just the newest frames. Tests that rebuild twice look
  // their rows up again afterwards instead of keeping references.
  void Rebuild() {
    m_batch->SetFrames(m_frames);
    m_batch->Rebuild();
  }
  // Searches by the target from the header, not the label shown, so a row is still found after its
  // label was corrected or taken from a project.
  BatchGroupRow& Row(const char* target) {
    for (const auto& row : m_batch->Groups()) {
      if (row->OriginalTarget() == QString::fromUtf8(target)) return *row;
    }
    // A fatal ASSERT cannot be used in a function that returns a value, so this records the
    // failure and the function still returns a row.
    ADD_FAILURE() << "no row of " << target;
    return *m_batch->Groups().front();
  }
  // Keeps the order of the rows, so comparing the result also checks that order.
  std::vector<std::string> Statuses() const {
    std::vector<std::string> statuses;
    for (const auto& row : m_batch->Groups()) statuses.push_back(row->DisplayStatus().toStdString());
    return statuses;
  }

  UserFolders m_folders;  // before anything that saves settings or reads the ledger
  AppSettings m_settings;
  FakeAccount m_account;
  std::unique_ptr<BatchViewModel> m_batch = std::make_unique<BatchViewModel>(m_account, m_settings);
  std::vector<FrameRowPtr> m_frames;
};

TEST_F(BatchViewModelTest, BeforeAnyScanNothingIsCounted) {
  EXPECT_TRUE(m_batch->Groups().empty());
  EXPECT_EQ(m_batch->Summary().toStdString(), "");
  EXPECT_EQ(m_batch->Status().toStdString(),
            "Scan a folder, then match its sessions to your Corvane locations and equipment here.");
  EXPECT_EQ(m_batch->UploadButtonText().toStdString(), "Upload 0 groups");
  EXPECT_EQ(m_batch->ConfirmProjectsText().toStdString(), "✓ Confirm 0 project matches");
  EXPECT_FALSE(m_batch->UploadReadyCommand()->CanExecute());
  // A rebuild without frames must keep the opening hint. The text about no light frames is for
  // scans where frames were found but left out.
  Rebuild();
  EXPECT_EQ(m_batch->Status().toStdString(),
            "Scan a folder, then match its sessions to your Corvane locations and equipment here.");
}

TEST_F(BatchViewModelTest, TheHeadlineCountsGroupsLightsAndFramesLeftOut) {
  // The shared ending of the headlines; the cases put \"they look\" or \"it looks\" in front,
  // depending on the number left out.
  const std::string tail = "processed or stacked (float data, over 10 minutes, or a stacking tool's name).";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, int>> groups;
    int stacked;
    std::string headline;
  };
  const Case cases[] = {
      {"only stacked frames", {}, 2, "No light frames to group. 2 left out: they look " + tail},
      {"five groups, two stacked",
       {{"M1", 24}, {"M2", 24}, {"M3", 24}, {"M4", 24}, {"M5", 24}},
       2,
       "5 groups from 120 light frames. 2 left out: they look " + tail},
      {"one of each", {{"M1", 1}}, 1, "1 group from 1 light frame. 1 left out: it looks " + tail},
      {"nothing left out", {{"M1", 3}, {"M2", 2}}, 0, "2 groups from 5 light frames."},
  };
  // One view model serves all the cases, so each also checks that the groups and counts of the
  // previous one are replaced.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_frames.clear();
    for (const auto& [target, count] : c.groups) AddFrames(target, count);
    // 900 seconds is 15 minutes, over the 10 minute limit, so these frames are left out though
    // they share target, rig and site with M1. In the second case 5 x 24 = 120 frames are grouped
    // and 2 are not.
    AddFrames("M1", c.stacked, Joined(Joined(kRedCat, kBackyard), {{"EXPTIME", "900"}}));
    Rebuild();
    EXPECT_EQ(m_batch->Status().toStdString(), c.headline);
    EXPECT_EQ(m_batch->Groups().size(), c.groups.size());
    EXPECT_EQ(m_batch->GroupsModel()->rowCount(), static_cast<int>(c.groups.size()));
  }
}

TEST_F(BatchViewModelTest, SummaryAndButtonTextsFollowTheRows) {
  m_account.SignIn(QStringLiteral("ann"));
  AddFrames("M1", 8);
  AddFrames("M2", 8);
  // Three frames are too few for the row to start ticked, yet it is matched and counts as ready: 8
  // + 8 + 3 = 19 frames and 3 of 3 groups ready, but the button offers 2.
  AddFrames("M3", 3);
  Rebuild();
  BatchGroupRow& m1 = Row("M1");
  BatchGroupRow& m2 = Row("M2");
  struct Step {
    const char* action;
    std::function<void()> act;
    const char* summary;
    const char* button;
    const char* confirmText;
  };
  const LocationPtr site = m_account.LocationList[0];
  // The steps build on each other and must run in this order. The summary counts ready rows
  // whether ticked or not, while the button looks at the ticked ones.
  const Step steps[] = {
      {"matched; the few-frames row unticked", [] {}, "19 frames, 3 of 3 groups ready", "Upload 2 groups",
       "✓ Confirm 0 project matches"},
      {"M2 unticked", [&] { m2.SetIsIncluded(false); }, "19 frames, 3 of 3 groups ready", "Upload 1 group",
       "✓ Confirm 0 project matches"},
      {"M1 unticked", [&] { m1.SetIsIncluded(false); }, "19 frames, 3 of 3 groups ready", "Upload 0 groups",
       "✓ Confirm 0 project matches"},
      {"M1 ticked without location",
       [&] {
         // M1 is now the sole ticked row and lacks a location, so the button names what is missing
         // instead of a count. M2 and M3 stay ready though unticked, hence 2 of 3.
         m1.SetIsIncluded(true);
         m1.SetSelectedLocation(nullptr);
       },
       "19 frames, 2 of 3 groups ready", "Assign location & equipment to upload", "✓ Confirm 0 project matches"},
      {"M1 waits for a project",
       [&] {
         m1.SetSelectedLocation(site);
         m1.SetProjectNeedsConfirm(true);
         m1.NotifyProjectChanged();
       },
       "19 frames, 2 of 3 groups ready", "Confirm the project matches (✓) to upload", "✓ Confirm 1 project match"},
      {"M1 waits for a review",
       [&] {
         m1.SetProjectNeedsConfirm(false);
         // This writes to the group itself, past the row's setters, so the notice has to be raised
         // by hand for the texts to follow.
         m1.Group()->EquipmentNeedsReview = true;  // as a rematch leaves it
         m1.NotifyFlagChanged();
       },
       "19 frames, 2 of 3 groups ready", "Confirm the matches to upload", "✓ Confirm 0 project matches"},
      {"M1 of mixed gear in review",
       [&] {
         // The review of the previous step is still pending. Mixed gear takes precedence over it:
         // the button asks for an assignment, not a confirmation.
         m1.Group()->MixedGear = true;
         m1.NotifyFlagChanged();
       },
       "19 frames, 2 of 3 groups ready", "Assign location & equipment to upload", "✓ Confirm 0 project matches"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.action);
    step.act();
    EXPECT_EQ(m_batch->Summary().toStdString(), step.summary);
    EXPECT_EQ(m_batch->UploadButtonText().toStdString(), step.button);
    EXPECT_EQ(m_batch->ConfirmProjectsText().toStdString(), step.confirmText);
  }
}

TEST_F(BatchViewModelTest, RowsAreMatchedWhenSignedInAndAgainWhenTheListsArrive) {
  AddFrames("M1", 8);
  AddFrames("M2", 8, Joined(kRc8, kBackyard));
  // The account's lists are already filled, but nobody is signed in, so the rows stay unmatched.
  Rebuild();
  EXPECT_EQ(Statuses(), (std::vector<std::string>{"no equipment assigned", "no equipment assigned"}));
  EXPECT_EQ(m_batch->Summary().toStdString(), "16 frames, 0 of 2 groups ready");

  m_account.SignIn(QStringLiteral("ann"));
  // The fake's SignIn raises no notice, so this announcement is what gets the existing rows
  // matched.
  m_account.Announce();
  ASSERT_NE(Row("M1").SelectedEquipment(), nullptr);
  EXPECT_EQ(Row("M1").SelectedEquipment()->Id, 10);
  EXPECT_EQ(Row("M2").SelectedEquipment()->Id, 11);
  ASSERT_NE(Row("M1").SelectedLocation(), nullptr);
  EXPECT_EQ(Row("M1").SelectedLocation()->Id, 1);
  EXPECT_EQ(Row("M1").Group()->Location, Row("M1").SelectedLocation());
  EXPECT_EQ(Statuses(), (std::vector<std::string>{"ready", "ready"}));
  EXPECT_EQ(m_batch->UploadButtonText().toStdString(), "Upload 2 groups");
  EXPECT_TRUE(m_batch->UploadReadyCommand()->CanExecute());
}

TEST_F(BatchViewModelTest, AManualChoiceOutlivesAListReload) {
  m_account.SignIn(QStringLiteral("ann"));
  AddFrames("M1", 8);
  Rebuild();
  BatchGroupRow& row = Row("M1");
  row.SetSelectedEquipment(m_account.EquipmentList[1]);  // not the automatic choice
  m_batch->SetBulkLocation(m_account.LocationList[0]);

  // Reload replaces the records with new objects of the same ids. The comparisons below read the
  // lists again, so they pass only if the selections moved to the new objects.
  m_account.Reload();
  ASSERT_NE(row.SelectedEquipment(), nullptr);
  EXPECT_EQ(row.SelectedEquipment()->Id, 11);
  EXPECT_EQ(row.SelectedEquipment(), m_account.EquipmentList[1]);  // the reloaded record
  EXPECT_EQ(row.Group()->Equipment, row.SelectedEquipment());
  EXPECT_EQ(row.SelectedLocation(), m_account.LocationList[0]);
  EXPECT_EQ(m_batch->BulkLocation(), m_account.LocationList[0]);
  EXPECT_TRUE(row.IsReady());

  // A record that is gone is dropped and the group matched again.
  m_account.EquipmentList.erase(m_account.EquipmentList.begin() + 1);
  m_account.LocationList.clear();
  // With record 11 gone, the headers lead back to record 10. The location list is empty, so both
  // the row's and the bulk location are cleared.
  m_account.Reload();
  ASSERT_NE(row.SelectedEquipment(), nullptr);
  EXPECT_EQ(row.SelectedEquipment()->Id, 10);
  EXPECT_EQ(row.SelectedLocation(), nullptr);
  EXPECT_EQ(m_batch->BulkLocation(), nullptr);
  EXPECT_EQ(row.Flag().toStdString(), "no matching location - pick or create one");
}

TEST_F(BatchViewModelTest, ARebuildKeepsChoicesByKeyAndStatusOnlyForTheSameFrameCount) {
  AddFrames("M1", 8);
  AddFrames("M2", 8);
  Rebuild();
  const EquipmentPtr rc8 = m_account.EquipmentList[1];
  // Nobody is signed in, so M2 has no automatic match and is still free to take the choice.
  Row("M1").SetSelectedEquipment(rc8);  // spreads to M2, same rig
  EXPECT_EQ(Row("M2").SelectedEquipment(), rc8);
  Row("M1").SetIsIncluded(false);
  Row("M1").SetStatus(QStringLiteral("Uploaded 8 frames."));
  Row("M2").SetStatus(QStringLiteral("Uploaded 8 frames."));

  AddFrames("M1", 2);
  // M1 goes from 8 to 10 frames, so its upload status no longer holds and is dropped, while its
  // equipment and tick are kept. M2 still has 8 and keeps its status.
  Rebuild();
  EXPECT_EQ(Row("M1").SelectedEquipment(), rc8);
  EXPECT_EQ(Row("M1").Group()->Equipment, rc8);
  EXPECT_FALSE(Row("M1").IsIncluded());
  EXPECT_EQ(Row("M1").FrameCount(), 10);
  EXPECT_EQ(Row("M1").Status().toStdString(), "");
  EXPECT_EQ(Row("M2").Status().toStdString(), "Uploaded 8 frames.");
  EXPECT_TRUE(Row("M2").IsIncluded());
}

TEST_F(BatchViewModelTest, ChosenEquipmentFillsOnlyRowsOfTheSameRigWithoutEquipment) {
  AddFrames("M1", 8);
  AddFrames("M2", 8);
  AddFrames("M3", 8, Joined(kRc8, kBackyard));
  Rebuild();
  const EquipmentPtr redcat = m_account.EquipmentList[0];
  Row("M3").SetSelectedEquipment(m_account.EquipmentList[1]);
  // M1 has the same rig and is still empty, so it receives this choice too. The next line then
  // replaces it in M1, and M2 must not follow.
  Row("M2").SetSelectedEquipment(m_account.EquipmentList[1]);
  Row("M1").SetSelectedEquipment(redcat);
  EXPECT_EQ(Row("M1").SelectedEquipment(), redcat);
  EXPECT_EQ(Row("M2").SelectedEquipment(), m_account.EquipmentList[1]);  // had one already
  EXPECT_FALSE(m_batch->SpreadSuspended());
}

TEST_F(BatchViewModelTest, RememberedGearAndTargetsApplyAtTheNextRebuild) {
  m_account.SignIn(QStringLiteral("ann"));
  AddFrames("M1", 8);
  Rebuild();
  // Maps the rig to record 11, although its headers match record 10, so the result shows that
  // remembered gear wins over matching.
  m_settings.GearEquipment.insert(Row("M1").Group()->GearIdentity, 11);
  Row("M1").SetTargetLabel(QStringLiteral("Crab Nebula"));
  EXPECT_EQ(m_settings.TargetOverrides.value(QStringLiteral("M1")).toStdString(), "Crab Nebula");

  BatchViewModel fresh(m_account, m_settings);  // no previous rows to keep choices from
  fresh.SetFrames(m_frames);
  fresh.Rebuild();
  ASSERT_EQ(fresh.Groups().size(), 1u);
  const BatchGroupRow& row = *fresh.Groups()[0];
  EXPECT_EQ(row.TargetLabel().toStdString(), "Crab Nebula");
  EXPECT_EQ(row.OriginalTarget().toStdString(), "M1");
  ASSERT_NE(row.SelectedEquipment(), nullptr);
  EXPECT_EQ(row.SelectedEquipment()->Id, 11);
  EXPECT_FALSE(row.Group()->EquipmentNeedsReview);

  // The settings file holds the correction, as Python reads it.
  const std::string stored = RunPython(
      "import json, sys\n"
      "print(json.load(open(sys.argv[1], encoding='utf-8'))['TargetOverrides']['M1'])\n",
      {(m_folders.Config() / "Corvane" / "uploader.json").string()});
  // The newline comes from Python's print. No save is called in this test, so the label change
  // itself must have written the file.
  EXPECT_EQ(stored, "Crab Nebula\n");
}

TEST_F(BatchViewModelTest, AProjectFoundBySkyPositionWaitsForTheTick) {
  m_account.SignIn(QStringLiteral("ann"));
  m_account.ProjectList = {ProjectAt(5, "Andromeda", 10.3, 41.0)};
  m_account.Announce();
  // Both points lie at declination 41, so the 0.3° difference in right ascension shrinks to 0.3 x
  // cos 41° = 0.23°, shown as 0.2° in the flag.
  AddFrames("Frames", 8, Joined(Joined(kRedCat, kBackyard), {{"RA", "10.0"}, {"DEC", "41.0"}}));
  Rebuild();
  BatchGroupRow& row = Row("Frames");
  EXPECT_EQ(row.TargetLabel().toStdString(), "Andromeda");
  EXPECT_TRUE(row.ProjectNeedsConfirm());
  const std::string flag = row.Flag().toStdString();
  // A search from the end that may only match at position 0 is a prefix test, so further text may
  // follow in the flag.
  EXPECT_EQ(flag.rfind("project matched by position (0.2° from where \"Frames\" points) - confirm with ✓", 0), 0u)
      << flag;
  EXPECT_EQ(m_batch->ProjectsToConfirm(), 1);
  EXPECT_TRUE(m_batch->HasProjectsToConfirm());
  // A match by position is a suggestion: nothing is remembered until it is confirmed, and the
  // command below then stores the project name as the target's label.
  EXPECT_TRUE(m_settings.TargetOverrides.isEmpty());

  m_batch->ConfirmAllProjectsCommand()->execute();
  EXPECT_FALSE(row.ProjectNeedsConfirm());
  EXPECT_EQ(m_settings.TargetOverrides.value(QStringLiteral("Frames")).toStdString(), "Andromeda");
  EXPECT_EQ(row.DisplayStatus().toStdString(), "ready - into existing project");
  EXPECT_EQ(m_batch->ProjectsToConfirm(), 0);
}

class BatchLedgerTest : public BatchViewModelTest {
 protected:
  // Records `count` frames of `target` for `user`, uploaded at `utc` (ISO).
  void Uploaded(const char* user, const char* target, int count, const char* utc) {
    QStringList keys;
    for (const auto& frame : m_frames) {
      // Takes the first matching frames up to the count. The underscore keeps M1 from also
      // matching names such as M10_3.
      if (keys.size() < count && frame->Name().startsWith(QString::fromUtf8(target) + u'_')) {
        keys.append(UploadLedger::Key(*frame));
      }
    }
    // The rows must be stored before the script runs, since it updates existing ones. It restamps
    // all rows of this user and target, and isolation_level=None commits the change at once.
    UploadLedger::Current().Record(m_account.Url, QString::fromUtf8(user), keys, QString::fromUtf8(target));
    // The upload time as .NET ticks, computed by Python's datetime.
    RunPython(
        "import sqlite3, sys, datetime\n"
        "t = datetime.datetime.fromisoformat(sys.argv[2]).replace(tzinfo=datetime.timezone.utc)\n"
        "epoch = datetime.datetime(1, 1, 1, tzinfo=datetime.timezone.utc)\n"
        "d = t - epoch\n"
        "ticks = (d.days * 86400 + d.seconds) * 10**7 + d.microseconds * 10\n"
        "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
        "c.execute('UPDATE uploaded SET uploaded = ? WHERE account = ? AND target = ?', (ticks, sys.argv[3], sys.argv[4]))\n",
        {(m_folders.Data() / "Corvane" / "uploads.db").string(), utc, user, target});
    // The script changed the database behind the ledger's back, so what the ledger has already
    // read must be dropped.
    UploadLedger::Current().Invalidate();
  }
};

TEST_F(BatchLedgerTest, LedgerNotesSayWhatIsOnTheServiceAndLeaveWithTheAccount) {
  AddFrames("M1", 8);
  AddFrames("M2", 10);
  AddFrames("M3", 8);
  // Needs the frames added above, because their keys are recorded, and has to come before the
  // rebuild that reads the ledger.
  Uploaded("ann", "M1", 8, "2025-03-03T12:00:00");
  Uploaded("ann", "M2", 4, "2025-03-02T23:30:00");  // 1:30 on 3 March in the test's zone
  m_account.SignIn(QStringLiteral("ann"));
  Rebuild();
  EXPECT_EQ(Row("M1").Status().toStdString(), "Already on Corvane - uploaded on 3 Mar 2025.");
  // A group that is wholly uploaded starts unticked; M2 with 4 of 10 stays ticked because 6 frames
  // remain to be sent.
  EXPECT_FALSE(Row("M1").IsIncluded());
  EXPECT_EQ(Row("M2").Status().toStdString(),
            "4 of 10 frames already uploaded on 3 Mar 2025 - Upload sends the other 6.");
  EXPECT_TRUE(Row("M2").IsIncluded());
  EXPECT_EQ(Row("M3").Status().toStdString(), "");
  EXPECT_TRUE(m_batch->Groups()[0]->Group()->Frames[0]->IsSynced());
  Row("M3").SetStatus(QStringLiteral("Uploaded 8 frames."));  // a note of the upload run

  // Another user of the same service: nothing of theirs is on it.
  m_account.SignIn(QStringLiteral("bob"));
  // The rows are not rebuilt here: the announcement alone must make them look up the ledger for
  // the new user.
  m_account.Announce();
  for (const auto& frame : m_frames) EXPECT_FALSE(frame->IsSynced());
  EXPECT_EQ(Row("M1").Status().toStdString(), "");
  EXPECT_EQ(Row("M1").DisplayStatus().toStdString(), "ready");
  EXPECT_EQ(Row("M2").Status().toStdString(), "");
  // This status came from an upload run, not from the ledger, so the change of account leaves it
  // in place.
  EXPECT_EQ(Row("M3").Status().toStdString(), "Uploaded 8 frames.");

  // Back to the first user: the notes return.
  m_account.SignIn(QStringLiteral("ann"));
  m_account.Announce();
  EXPECT_EQ(Row("M1").Status().toStdString(), "Already on Corvane - uploaded on 3 Mar 2025.");
}

}  // namespace
