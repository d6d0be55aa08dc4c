/*
 * Walks the guide with the account, the Upload rows and the upload itself running for real against
 * a fake service, so the steps are moved by those parts' own changes and no refresh is queued by
 * hand. Answers are given to the service before the call that asks for them, and Settle() lets the
 * queued refresh run before the steps are read. The client id, server address, upload ledger and
 * fake service are shared by the whole process, so the fixture prepares them before it builds the
 * view model. A second, shorter test covers the way from the welcome into the guide.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QTest>

#include "service/ClientIdentity.h"
#include "service_integration/FakeService.h"
#include "sessions/UploadLedger.h"
#include "storage/AppSettings.h"
#include "storage/StorageTestSupport.h"
#include "storage/SyncSettings.h"
#include "support/TestSupport.h"
#include "viewmodels/MainViewModel.h"

namespace Corvane::Test {
namespace {

using Brannic::App::AppSettings;
using Brannic::App::UploadLedger;
using Brannic::App::ViewModels::BatchGroupRowPtr;
using Brannic::App::ViewModels::GuideStep;
using Brannic::App::ViewModels::MainViewModel;
using nlohmann::json;

// The getting-started guide walked from a fresh start to "All done" with the
// real account and Upload tab over the fake service on loopback: five M 31
// lights written by astropy (upload_run/M31), a location at their site and
// equipment of another rig.
class GuideWalkTest : public testing::Test {
 protected:
  // The members, m_folders first, already exist when this body runs. The service is reset and its
  // address set before the view model is built, so that nothing it does can go to another server
  // or meet answers left by an earlier test.
  GuideWalkTest() {
    FakeService::Get().Reset();
    Brannic::App::Sync::ClientIdentity::SetClientId(QStringLiteral("corvane-uploader"));
    Brannic::App::Sync::SyncSettings::SetServerOverride(FakeService::Get().BaseUrl());
    // The ledger outlives a test while the folders are each test's own, so it is invalidated here
    // and again in the destructor.
    UploadLedger::Current().Invalidate();
    m_settings.KeepScans = false;
    m_settings.MeasureStars = false;
    m_vm = std::make_unique<MainViewModel>(m_settings);
  }
  ~GuideWalkTest() override {
    // Workers end first, then the view model goes, and only then is the server address given back,
    // so no work of this test can run against the normal one.
    m_vm->JoinWorkers();
    m_vm.reset();
    Brannic::App::Sync::SyncSettings::SetServerOverride(std::nullopt);
    UploadLedger::Current().Invalidate();
  }

  // Lets the queued guide refresh run.
  static void Settle() { QCoreApplication::sendPostedEvents(); }
  GuideStep& Step(int number) const { return *m_vm->GuideSteps()[static_cast<std::size_t>(number - 1)]; }
  // Gives 0 when no step is current, as after the last one is done.
  int Current() const {
    for (GuideStep* step : m_vm->GuideSteps()) {
      if (step->IsCurrent()) return step->Number();
    }
    return 0;
  }
  std::string Progress() const { return m_vm->GuideProgress().toStdString(); }

  UserFolders m_folders;  // first: settings, sign-in files and the ledger land here
  AppSettings m_settings;
  std::unique_ptr<MainViewModel> m_vm;
};

TEST_F(GuideWalkTest, FromAFreshStartThroughSignInAndRowsToAllDone) {
  // A fresh start.
  Settle();
  EXPECT_EQ(Progress(), "0 of 5");
  EXPECT_EQ(Current(), 1);
  EXPECT_EQ(Step(1).ActionText().toStdString(), "Browse…");
  EXPECT_EQ(Step(3).Detail().toStdString(),
            "Uploads go to your Corvane account, and the scanned sessions are matched against its locations and "
            "equipment. Signing in opens your browser; come back here once it says you are signed in.");
  EXPECT_EQ(Step(3).ActionText().toStdString(), "Sign in");
  EXPECT_EQ(Step(4).Detail().toStdString(),
            "Sign in first: the rows are matched against your Corvane locations and equipment.");

  // The folder.
  m_vm->SetFolderPath(QString::fromStdString((FixtureDir() / "upload_run" / "M31").string()));
  Settle();
  EXPECT_EQ(Step(1).Detail().toStdString(), "Folder chosen.");
  EXPECT_EQ(Progress(), "1 of 5");

  // Signed in out of order: the account's own change reaches the guide.
  m_vm->Publish()->Auth().SetApiToken(QStringLiteral("token-1"));
  m_vm->Publish()->Auth().SetUsername(QStringLiteral("ann"));
  // Three answers, one for each list the load asks for. The extra braces around a record make a
  // list of one; without them it would be a single object.
  FakeService::Get().Answer(json::array({
      {{"path", "/api/v1/list/locations"},
       {"json",
        {{"success", true},
         {"locations", {{{"id", 7}, {"name", "Backyard"}, {"latitude", 52.2297}, {"longitude", 21.0122}}}}}}},
      {{"path", "/api/v1/list/equipments"},
       {"json", {{"equipments", {{{"id", 2}, {"telescope", "C8"}, {"camera", "ASI294"}}}}}}},
      {{"path", "/api/v1/list/projects"}, {"json", {{"projects", json::array()}}}},
  }));
  QCoro::waitFor(m_vm->Publish()->LoadListsAsync());
  Settle();
  EXPECT_TRUE(Step(3).IsDone());
  // The step repeats the account's own status text; the next check rules out that both are just
  // empty.
  EXPECT_EQ(Step(3).Detail(), m_vm->Publish()->AccountStatus());
  EXPECT_FALSE(Step(3).Detail().isEmpty());
  EXPECT_EQ(Step(3).ActionText().toStdString(), "");
  // Steps 1 and 3 are done, so the count is 2 while step 2, the first open one, is current.
  EXPECT_EQ(Progress(), "2 of 5");
  EXPECT_EQ(Current(), 2);
  EXPECT_EQ(Step(4).Detail().toStdString(), "Scan first: the Upload tab lists one row per target, night and rig.");

  // The scan makes one Upload row, matched to the location, not to equipment.
  QCoro::waitFor(m_vm->ScanAsync());
  // Makes sure no worker is still busy before the refresh runs and the rows are read.
  m_vm->JoinWorkers();
  Settle();
  // The count is of light frames and does not depend on star measuring, which the fixture turns
  // off.
  EXPECT_EQ(Step(2).Detail().toStdString(), "5 light frames measured.");
  EXPECT_EQ(Progress(), "3 of 5");
  // Step 3 was finished earlier, so the current step goes from 2 straight to 4.
  EXPECT_EQ(Current(), 4);
  // All five frames share one target, night and rig, so they make a single row. The checks below
  // index it, hence the assert.
  ASSERT_EQ(m_vm->Batch()->Groups().size(), 1u);
  const BatchGroupRowPtr row = m_vm->Batch()->Groups()[0];
  EXPECT_EQ(row->Flag().toStdString(), "no matching equipment - pick or create one");
  EXPECT_EQ(m_vm->NextRowToFix(), row);
  EXPECT_EQ(Step(4).ActionText().toStdString(), "Open Upload");

  // Step 4's button opens the Upload tab, and then reveals the row to fix.
  BatchGroupRowPtr revealed;
  // Keeps the row it is given, so that the test can tell an opened tab (still null) from a
  // revealed row.
  m_vm->RevealBatchRow = [&](const BatchGroupRowPtr& r) { revealed = r; };
  Step(4).Command()->execute();
  EXPECT_TRUE(m_vm->IsUploadSurface());
  EXPECT_EQ(revealed, nullptr);
  // The command has already switched the surface, but the button's text changes only with the
  // refresh.
  Settle();
  EXPECT_EQ(Step(4).ActionText().toStdString(), "Show the next row");
  // The sentence joins the row's target and its flag: "M31", " - ", the flag checked above and a
  // full stop.
  EXPECT_TRUE(Step(4).Detail().endsWith(QStringLiteral(" Next: M31 - no matching equipment - pick or create one.")))
      << Step(4).Detail().toStdString();
  Step(4).Command()->execute();
  EXPECT_EQ(revealed, row);

  // The user picks the equipment: the row's own change reaches the guide.
  row->SetSelectedEquipment(m_vm->Publish()->Equipments()[0]);
  Settle();
  // The location was matched by the scan, so choosing the equipment was all the row lacked, and it
  // is now ready.
  EXPECT_EQ(Step(4).Detail().toStdString(), "1 of 1 row ready to upload.");
  EXPECT_EQ(Progress(), "4 of 5");
  EXPECT_EQ(Current(), 5);
  EXPECT_EQ(Step(5).ActionText().toStdString(), "Upload 1 group");
  EXPECT_EQ(m_vm->NextRowToFix(), nullptr);

  // Step 5's button uploads; without a batch id no staging poll follows.
  FakeService::Get().Answer(json::array({{{"path", "/api/v1/nina/upload/bulk"},
                                          {"json", {{"success", true}, {"received", 5}, {"staged", 5}, {"failed", 0}}}}}));
  // Leaves the Upload tab, so that the check after the command proves that step 5 opens it.
  m_vm->ShowFrames();
  Step(5).Command()->execute();
  EXPECT_TRUE(m_vm->IsUploadSurface());
  // This sends posted events but does not wait for the network, so the upload is still open and
  // the step shows it running.
  Settle();
  EXPECT_EQ(Step(5).Detail().toStdString(), "Uploading…");
  // Runs the event loop until the command has no run left, for at most 10000 ms. The Settle()
  // after it shows the result in the guide.
  EXPECT_TRUE(QTest::qWaitFor([&] { return m_vm->Batch()->UploadReadyCommand()->RunsInProgress() == 0; }, 10000));
  Settle();
  EXPECT_EQ(Step(5).Detail().toStdString(),
            "Uploaded. Corvane files the frames in a minute or two; the Status column follows it.");
  EXPECT_EQ(Progress(), "All done");
  EXPECT_TRUE(m_vm->GuideComplete());
  EXPECT_EQ(Current(), 0);
}

TEST_F(GuideWalkTest, GetStartedLeavesTheWelcomeAndOpensTheGuide) {
  // The constructor's view model started with the guide shown, so it is replaced by one that
  // starts with the guide switched off.
  m_settings.ShowGettingStarted = false;
  m_vm = std::make_unique<MainViewModel>(m_settings);
  // Both must hold first, or the checks after the command would prove nothing.
  ASSERT_TRUE(m_vm->WelcomeVisible());
  ASSERT_FALSE(m_vm->GuideVisible());
  m_vm->SetShowWelcomeOnStartup(false);
  EXPECT_EQ(m_vm->GetStartedCommand(), m_vm->GetStartedCommand()) << "made once and kept";
  m_vm->GetStartedCommand()->execute();
  EXPECT_FALSE(m_vm->WelcomeVisible());
  EXPECT_TRUE(m_vm->GuideVisible());
  EXPECT_FALSE(m_vm->GuideCollapsed());
  // Read back from storage, not from m_settings, so both choices must really have been saved: the
  // welcome off, the guide on again.
  const AppSettings stored = AppSettings::Load();
  EXPECT_FALSE(stored.ShowWelcome);
  EXPECT_TRUE(stored.ShowGettingStarted);
}

}  // namespace
}  // namespace Corvane::Test
