/*
 * Tests the guide of a MainViewModel by changing its properties, running its commands and reading
 * back the steps' texts and states. Changes reach the steps through a queued refresh, so a test
 * makes a change, calls Settle() and only then looks. A refresh asks the Guide.Facts hook for the
 * sign-in and upload state, which the fixture answers from m_peers, so those states can be posed
 * without a service. Folders, scans and frame rows are the view model's own, and the scans read
 * files that Python writes once for the suite.
 */
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include <QCoreApplication>
#include <QSignalSpy>

#include <qcoro/qcorotask.h>

#include "storage/AppSettings.h"
#include "storage/StorageTestSupport.h"
#include "support/TestSupport.h"
#include "viewmodels/MainViewModel.h"

namespace Corvane::Test {
namespace {

using Brannic::App::AppSettings;
using Brannic::App::FrameRow;
using Brannic::App::ViewModels::GuidePeerFacts;
using Brannic::App::ViewModels::GuideRowToFix;
using Brannic::App::ViewModels::GuideStep;
using Brannic::App::ViewModels::MainViewModel;

// lights/: one light frame; darks/: two dark frames (written by astropy);
// broken/: a file that only looks like a frame.
class GuideTest : public testing::Test {
 protected:
  // Runs once, and the tests share the files it leaves, so a test that changed or removed one
  // would affect those that run after it. The script gets the directory as sys.argv[1]. The FITS
  // frames differ only in path and IMAGETYP.
  static void SetUpTestSuite() {
    s_frames = new TempDir();
    RunPython(R"(
import os, sys
import numpy as np
from astropy.io import fits
root = sys.argv[1]
def frame(rel, kind):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    hdu = fits.PrimaryHDU(np.full((16, 16), 1000, dtype='uint16'))
    hdu.header['IMAGETYP'] = kind
    hdu.header['OBJECT'] = 'M 31'
    hdu.header['EXPTIME'] = 120.0
    hdu.header['DATE-OBS'] = '2025-03-04T22:00:00'
    hdu.writeto(path)
frame('lights/M31_0001.fits', 'Light Frame')
frame('darks/Dark_0001.fits', 'Dark Frame')
frame('darks/Dark_0002.fits', 'Dark Frame')
os.makedirs(os.path.join(root, 'broken'))
with open(os.path.join(root, 'broken', 'Bad_0001.fits'), 'wb') as out:
    out.write(b'not a FITS file')
)",
              {s_frames->Path().string()});
  }
  static void TearDownTestSuite() {
    // The suite owns s_frames through a raw pointer, so nothing else frees it.
    delete s_frames;
    s_frames = nullptr;
  }

  void SetUp() override {
    // Starts from default settings, not stored ones, so each test begins with the guide shown and
    // no folder chosen.
    m_settings = AppSettings();
    m_settings.KeepScans = false;
    m_settings.MeasureStars = false;
    m_vm = std::make_unique<MainViewModel>(m_settings);
    // Returns m_peers as it stands when the refresh runs, and counts the calls so that a test can
    // tell how many refreshes there were.
    m_vm->Guide.Facts = [this] {
      ++m_factsRead;
      return m_peers;
    };
  }
  void TearDown() override {
    // Must come before JoinWorkers(): a test that stopped early with its gate still closed leaves
    // a worker waiting, and the join would never return.
    if (m_release) m_release();
    m_vm->JoinWorkers();
    // Members declared after m_vm would be destroyed before it, among them m_peers and
    // m_factsRead, which the Facts hook uses. Ending the view model here keeps them alive for as
    // long as it can call the hook.
    m_vm.reset();
  }

  static QString Frames(const char* rel) { return QString::fromStdString((s_frames->Path() / rel).string()); }

  // Lets the queued refresh run.
  void Settle() { QCoreApplication::sendPostedEvents(); }
  // Steps are numbered from 1 and the list from 0, so Step(1) reads index 0. There is no range
  // check: pass 1 to 5.
  GuideStep& Step(int number) const { return *m_vm->GuideSteps()[static_cast<std::size_t>(number - 1)]; }
  // Gives the number of the first step marked current, or 0 when none is, which is the state once
  // everything is done.
  int Current() const {
    for (GuideStep* step : m_vm->GuideSteps()) {
      if (step->IsCurrent()) return step->Number();
    }
    return 0;
  }
  void Scan(const char* rel) {
    m_vm->SetFolderPath(Frames(rel));
    // Waits in an event loop until the scan has ended; the Settle() after it then shows the result
    // in the steps.
    QCoro::waitFor(m_vm->ScanAsync());
    Settle();
  }
  void PeersChanged(const GuidePeerFacts& peers) {
    m_peers = peers;
    // Nothing announces a change of m_peers, so the refresh is queued by hand, after the new facts
    // are in place for it to read.
    m_vm->QueueGuideRefresh();
    Settle();
  }

  static TempDir* s_frames;
  UserFolders m_folders;
  // The view model works on this object itself, not on a copy: closing the guide shows up here. It
  // is declared before m_vm so that it outlives it.
  AppSettings m_settings;
  std::unique_ptr<MainViewModel> m_vm;
  GuidePeerFacts m_peers;
  int m_factsRead = 0;
  // Set by a test that holds a worker back. TearDown() calls it again, so it must bear a second
  // call.
  std::function<void()> m_release;
};

TempDir* GuideTest::s_frames = nullptr;

TEST_F(GuideTest, AFreshStartAsksForFolders) {
  EXPECT_TRUE(m_vm->GuideVisible());
  EXPECT_FALSE(m_vm->GuideCollapsed());
  EXPECT_EQ(m_vm->GuideProgress(), "0 of 5");
  EXPECT_FALSE(m_vm->GuideComplete());
  EXPECT_EQ(Current(), 1);
  const char* titles[] = {"Choose your session folders", "Scan the frames", "Sign in to Corvane",
                          "Match locations and equipment", "Upload"};
  for (int n = 1; n <= 5; ++n) EXPECT_EQ(Step(n).Title(), titles[n - 1]);
  EXPECT_EQ(Step(1).ActionText(), "Browse…");
  EXPECT_TRUE(Step(1).HasAction());
  // To do means neither done nor current: step 2 waits behind step 1, though it already offers its
  // button.
  EXPECT_TRUE(Step(2).IsTodo());
  EXPECT_EQ(Step(2).ActionText(), "Scan");
  EXPECT_EQ(Step(2).Detail().toStdString(),
            "Measures the stars in every light frame (HFR, FWHM, eccentricity) on this computer. Darks, flats and "
            "stacked files are skipped.");
  EXPECT_EQ(Step(3).Detail().toStdString(),
            "Uploads go to your Corvane account, and the scanned sessions are matched against its locations and "
            "equipment. Signing in opens your browser; come back here once it says you are signed in.");
  EXPECT_EQ(Step(3).ActionText(), "Sign in");
  EXPECT_EQ(Step(4).Detail(), "Sign in first: the rows are matched against your Corvane locations and equipment.");
  // Steps 4 and 5 need earlier steps first, so they have no button yet.
  EXPECT_FALSE(Step(4).HasAction());
  EXPECT_FALSE(Step(5).HasAction());
}

TEST_F(GuideTest, ABurstOfChangesRefreshesOnce) {
  const int before = m_factsRead;
  // Ten different paths, so that each call is a real change.
  for (int i = 1; i <= 10; ++i) m_vm->SetFolderPath(QString("/night%1").arg(i));
  EXPECT_TRUE(m_vm->GuideRefreshQueued());
  EXPECT_EQ(m_factsRead, before);
  // The folder is set, but the steps keep their old state until the queued refresh runs.
  EXPECT_EQ(m_vm->GuideProgress(), "0 of 5");
  Settle();
  EXPECT_FALSE(m_vm->GuideRefreshQueued());
  // One read for ten changes: before + 1, not before + 10.
  EXPECT_EQ(m_factsRead, before + 1);
  EXPECT_EQ(m_vm->GuideProgress(), "1 of 5");
  // Changes of other properties ask for nothing.
  m_vm->SetShowEveryFrame(true);
  EXPECT_FALSE(m_vm->GuideRefreshQueued());
}

TEST_F(GuideTest, FolderStepCountsTheFolders) {
  // Semicolons and line breaks separate folders, and spaces around a name, empty entries and
  // repeats do not count. "/a; /b\n/c" gives three; "/a;;/a" splits into /a, nothing and /a again,
  // which is one.
  const struct {
    const char* text;
    const char* detail;
  } rows[] = {{"/a", "Folder chosen."}, {"/a; /b\n/c", "3 folders chosen."}, {"/a;;/a", "Folder chosen."}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    m_vm->SetFolderPath(row.text);
    Settle();
    EXPECT_TRUE(Step(1).IsDone());
    EXPECT_EQ(Step(1).Detail(), row.detail);
    EXPECT_FALSE(Step(1).HasAction());
    EXPECT_EQ(Current(), 2);
  }
}

TEST_F(GuideTest, ScanStepFollowsTheRun) {
  // While the frame is held the run is under way.
  auto gate = std::make_shared<std::promise<void>>();
  // Shared, because the hook below is stored in a std::function, which needs a copyable callable,
  // and a plain std::future can only be moved.
  std::shared_future<void> opened = gate->get_future().share();
  m_vm->BeforeFrameHandedOver = [opened](const std::string&) { opened.wait(); };
  // Setting a promise twice throws, so the first call drops the gate and the one from TearDown()
  // finds it empty and does nothing.
  m_release = [gate]() mutable {
    if (gate) gate->set_value();
    gate.reset();
  };
  m_vm->SetFolderPath(Frames("lights"));
  // A QCoro task starts when it is called, so the scan is under way before anything waits for it.
  auto run = m_vm->ScanAsync();
  Settle();
  ASSERT_TRUE(m_vm->IsRunning());
  EXPECT_EQ(Step(2).Detail(), "Scanning - the frames appear in the table as they are measured.");
  EXPECT_FALSE(Step(2).IsDone());
  EXPECT_FALSE(Step(2).HasAction());
  // The gate has to open before the wait below, which would otherwise never end.
  m_release();
  QCoro::waitFor(std::move(run));
  Settle();
  EXPECT_TRUE(Step(2).IsDone());
  EXPECT_EQ(Step(2).Detail(), "1 light frame measured.");
  EXPECT_FALSE(Step(2).HasAction());
  EXPECT_EQ(m_vm->GuideProgress(), "2 of 5");
  EXPECT_EQ(Current(), 3);
}

TEST_F(GuideTest, ScansWithoutLightFramesLeaveTheScanStepToDo) {
  // Darks become no rows at all; unreadable files become rows.
  Scan("darks");
  EXPECT_FALSE(Step(2).IsDone());
  EXPECT_EQ(Step(2).ActionText(), "Scan");
  Scan("broken");
  // The unreadable file did become a row, so having rows is not enough to finish the step: it
  // takes a light frame.
  ASSERT_EQ(m_vm->AllRows().size(), 1u);
  EXPECT_FALSE(Step(2).IsDone());
  EXPECT_EQ(Step(2).Detail(), "No light frames were found - darks, flats and stacks are skipped. Try another folder.");
  EXPECT_EQ(Step(2).ActionText(), "Scan");
}

TEST_F(GuideTest, FromAFreshStartToAllDone) {
  Scan("lights");
  EXPECT_EQ(m_vm->GuideProgress(), "2 of 5");

  GuidePeerFacts peers;
  peers.SignedIn = true;
  peers.AccountStatus = "Signed in as Ann. 2 locations, 1 equipment sets.";
  peers.Groups = 4;
  // The row's target and what it lacks; step 4 builds its "Next:" sentence from the two.
  peers.NextRowToFix = GuideRowToFix{"M 31", "no equipment assigned"};
  PeersChanged(peers);
  EXPECT_TRUE(Step(3).IsDone());
  EXPECT_EQ(Step(3).Detail(), peers.AccountStatus);
  EXPECT_FALSE(Step(3).HasAction());
  EXPECT_EQ(Current(), 4);
  const std::string matching =
      "On the Upload tab, each row is one target, night and rig. Most are matched from the FITS headers; pick a "
      "location and equipment where one is missing, or press Create… to add it to Corvane.";
  // While the Upload surface is not open, the text names no row and the button only leads there.
  EXPECT_EQ(Step(4).Detail().toStdString(), matching);
  EXPECT_EQ(Step(4).ActionText(), "Open Upload");

  // Switching the surface queues a refresh by itself, so PeersChanged() is not needed here.
  m_vm->ShowUploadCommand()->execute();
  Settle();
  EXPECT_EQ(Step(4).Detail().toStdString(), matching + " Next: M 31 - no equipment assigned.");
  EXPECT_EQ(Step(4).ActionText(), "Show the next row");
  EXPECT_FALSE(Step(5).HasAction());

  // One ready row of four finishes step 4, although NextRowToFix is still set: the rest need not
  // be fixed before uploading.
  peers.Ready = 1;
  peers.UploadButtonText = "Upload 1 group";
  PeersChanged(peers);
  EXPECT_TRUE(Step(4).IsDone());
  EXPECT_EQ(Step(4).Detail(), "1 of 4 rows ready to upload.");
  EXPECT_EQ(Step(5).ActionText(), "Upload 1 group");
  EXPECT_EQ(m_vm->GuideProgress(), "4 of 5");

  peers.IsUploading = true;
  PeersChanged(peers);
  EXPECT_EQ(Step(5).Detail(), "Uploading…");
  EXPECT_FALSE(Step(5).HasAction());

  peers.IsUploading = false;
  // Step 5 is finished by the frame rows' own sync note. The facts alone, back to not uploading,
  // are the same as before the upload began.
  m_vm->AllRows().front()->SetSyncNote(FrameRow::kSynced);
  PeersChanged(peers);
  EXPECT_TRUE(Step(5).IsDone());
  EXPECT_EQ(Step(5).Detail(), "Uploaded. Corvane files the frames in a minute or two; the Status column follows it.");
  EXPECT_EQ(m_vm->GuideProgress(), "All done");
  EXPECT_TRUE(m_vm->GuideComplete());
  EXPECT_EQ(Current(), 0);
  for (GuideStep* step : m_vm->GuideSteps()) EXPECT_FALSE(step->IsTodo());
}

TEST_F(GuideTest, StepsDoneOutOfOrderCountAndTheFirstOpenOneIsCurrent) {
  GuidePeerFacts peers;
  peers.SignedIn = true;
  peers.AccountStatus = "Signed in as Ann.";
  PeersChanged(peers);
  // Progress counts finished steps wherever they stand, while the current step is the first
  // unfinished one: step 3 is done, step 1 is current.
  EXPECT_EQ(m_vm->GuideProgress(), "1 of 5");
  EXPECT_EQ(Current(), 1);
  EXPECT_TRUE(Step(3).IsDone());
  EXPECT_TRUE(Step(2).IsTodo());
  // Signed in now, so the hint moves from the missing sign-in to the missing scan.
  EXPECT_EQ(Step(4).Detail(), "Scan first: the Upload tab lists one row per target, night and rig.");
}

TEST_F(GuideTest, StepButtonsShowTheirSurfaceAndAct) {
  int browsed = 0;
  int signIns = 0;
  int reveals = 0;
  int uploads = 0;
  // The hooks stay in the view model until TearDown() but capture this test's local counters by
  // reference, so nothing may trigger them after the test body ends. The co_return makes the
  // lambda a coroutine, as its Task return type needs.
  m_vm->BrowseFolders = [&]() -> QCoro::Task<> {
    ++browsed;
    co_return;
  };
  m_vm->Guide.SignIn = [&] { ++signIns; };
  m_vm->Guide.RevealNextRow = [&] { ++reveals; };
  m_vm->Guide.Upload = [&] { ++uploads; };

  // The commands are run directly, whatever HasAction() says: steps 4 and 5 show no button in this
  // state, yet their commands act.
  Step(3).Command()->execute();
  EXPECT_TRUE(m_vm->IsUploadSurface());
  EXPECT_EQ(signIns, 1);
  Step(1).Command()->execute();
  EXPECT_FALSE(m_vm->IsUploadSurface());
  EXPECT_EQ(browsed, 1);
  Step(4).Command()->execute();  // shows the Upload surface first
  EXPECT_TRUE(m_vm->IsUploadSurface());
  EXPECT_EQ(reveals, 0);
  Step(4).Command()->execute();  // then reveals the next row
  EXPECT_EQ(reveals, 1);
  // Back to the frames, so that step 5's switch to the Upload surface can be seen.
  m_vm->ShowFrames();
  Step(5).Command()->execute();
  EXPECT_TRUE(m_vm->IsUploadSurface());
  EXPECT_EQ(uploads, 1);
  Step(2).Command()->execute();  // no folder: the scan refuses
  EXPECT_FALSE(m_vm->IsUploadSurface());
  EXPECT_EQ(m_vm->StatusText(), "Choose a folder first.");
}

TEST_F(GuideTest, HidingWithToggleLastsForTheRunAndCloseIsRemembered) {
  // Toggle hides an open panel, shows a hidden one and unfolds a collapsed one. Hiding this way
  // leaves both the settings in memory and the stored ones alone.
  m_vm->ToggleGuideCommand()->execute();
  EXPECT_FALSE(m_vm->GuideVisible());
  EXPECT_TRUE(m_settings.ShowGettingStarted);
  EXPECT_TRUE(AppSettings::Load().ShowGettingStarted);
  m_vm->ToggleGuideCommand()->execute();
  EXPECT_TRUE(m_vm->GuideVisible());

  m_vm->CollapseGuideCommand()->execute();
  EXPECT_TRUE(m_vm->GuideCollapsed());
  m_vm->ToggleGuideCommand()->execute();  // a folded panel opens again
  EXPECT_TRUE(m_vm->GuideVisible());
  EXPECT_FALSE(m_vm->GuideCollapsed());

  // Unlike the toggle, closing writes the choice to the settings in memory and to storage.
  m_vm->CloseGuideCommand()->execute();
  EXPECT_FALSE(m_vm->GuideVisible());
  EXPECT_FALSE(m_settings.ShowGettingStarted);
  EXPECT_FALSE(AppSettings::Load().ShowGettingStarted);

  // The next start keeps it hidden; opening it stores that it shows again.
  m_vm.reset();
  // A second view model over the same settings stands for the next start. It has no Facts hook,
  // which went with the first one.
  m_vm = std::make_unique<MainViewModel>(m_settings);
  EXPECT_FALSE(m_vm->GuideVisible());
  m_vm->ToggleGuideCommand()->execute();
  EXPECT_TRUE(m_vm->GuideVisible());
  EXPECT_TRUE(AppSettings::Load().ShowGettingStarted);
}

TEST_F(GuideTest, ActionTextAnnouncesHasActionAndDoneAnnouncesIsTodo) {
  // Both spies are attached before the first change, so they count from the fresh state: step 1
  // with its button, step 2 to do.
  QSignalSpy hasAction(&Step(1), &GuideStep::hasActionChanged);
  QSignalSpy isTodo(&Step(2), &GuideStep::isTodoChanged);
  m_vm->SetFolderPath("/a");
  Settle();
  EXPECT_EQ(hasAction.count(), 1);
  EXPECT_EQ(isTodo.count(), 1);  // step 2 became current
  // A second folder leaves step 1 done without a button and step 2 current, so neither signal may
  // fire again.
  m_vm->SetFolderPath("/b");
  Settle();
  EXPECT_EQ(hasAction.count(), 1);
  EXPECT_EQ(isTodo.count(), 1);
}

}  // namespace
}  // namespace Corvane::Test
