/*
 * Tests the folder picker and the folder handling of the main view model on a small tree of empty
 * files in a temporary directory. SetUp writes the tree, then builds the main view model and takes
 * the picker from it. Listing, filtering and ticking happen on the picker; accepting passes the
 * ticked folders to the main view model, where the path, the subfolder switch and the status text
 * are checked. Listings are coroutines, so a test waits for one to end before it reads the
 * folders. Both view models work on the fixture's settings, which are also loaded again to check
 * what was saved.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <QSignalSpy>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotimer.h>
#include <qcoro/qcorotask.h>

#include "storage/AppSettings.h"
#include "storage/StorageTestSupport.h"
#include "support/TestSupport.h"
#include "viewmodels/FireAndForget.h"
#include "viewmodels/FolderPickerViewModel.h"
#include "viewmodels/MainViewModel.h"

namespace Corvane::Test {
namespace {

using Brannic::App::AppSettings;
using Brannic::App::RecentFolder;
using Brannic::App::ViewModels::FolderChoice;
using Brannic::App::ViewModels::FolderPickerViewModel;
using Brannic::App::ViewModels::MainViewModel;

// Empty files are enough: the picker goes by file names.
void Touch(const std::filesystem::path& file) {
  // An existing folder is no error here, which matters because M31/Ha gets two files.
  std::filesystem::create_directories(file.parent_path());
  WriteBytes(file.string(), {});
}

class FolderPickerTest : public testing::Test {
 protected:
  void SetUp() override {
    // Four folders under root should be listed: root itself, M31/Ha with 2 frames, M31/OIII and
    // 2025/M31_Ha_300s with 1 each. The text file, the master dark and the dot folder are there to
    // be left out, and "other" serves as a second root.
    for (const char* rel : {"root/top.fits", "root/M31/Ha/a.fits", "root/M31/Ha/b.fit", "root/M31/OIII/c.fits",
                            "root/2025/M31_Ha_300s/d.xisf", "root/2025/notes/readme.txt",
                            "root/2025/stacks/master_dark.fits", "root/.cache/e.fits", "other/X/x.fits"})
      Touch(m_dir.Path() / rel);
    m_settings = AppSettings();
    m_settings.KeepScans = false;
    m_vm = std::make_unique<MainViewModel>(m_settings);
    m_picker = m_vm->FolderPicker();
  }
  void TearDown() override {
    // Background work has to end while the view model it reports to still exists. After the reset
    // m_picker must not be used.
    m_vm->JoinWorkers();
    m_vm.reset();
  }

  QString Dir(const std::string& rel) const { return QString::fromStdString((m_dir.Path() / rel).string()); }

  // Reads the filtered model, in the order it is shown, whereas Choice below searches the full
  // listing and so also reaches folders that the filter hides.
  QStringList Shown() const {
    QStringList shown;
    for (const auto& choice : m_picker->Folders()->Items()) shown << choice->RelativePath();
    return shown;
  }
  // The pointer is borrowed from the current listing, so fetch it again after listing another
  // root.
  FolderChoice* Choice(const QString& relative) const {
    for (const auto& choice : m_picker->AllFolders()) {
      if (choice->RelativePath() == relative) return choice.get();
    }
    ADD_FAILURE() << "no folder " << relative.toStdString();
    return nullptr;
  }
  // Runs the event loop until the listing has ended. A folder that does not exist is allowed: the
  // listing then ends with a message.
  void List(const std::string& rel) { QCoro::waitFor(m_picker->SetRootAsync(Dir(rel))); }

  TempDir m_dir;
  UserFolders m_folders;
  AppSettings m_settings;
  std::unique_ptr<MainViewModel> m_vm;
  FolderPickerViewModel* m_picker = nullptr;
};

TEST_F(FolderPickerTest, ListingFindsFolderWithFramesSortedWithTheirCounts) {
  List("root");
  EXPECT_EQ(Shown(), QStringList({"(this folder)", "2025/M31_Ha_300s", "M31/Ha", "M31/OIII"}));
  EXPECT_EQ(Choice("M31/Ha")->Frames(), 2);
  EXPECT_EQ(Choice("M31/Ha")->FrameLabel(), "2 frames");
  EXPECT_EQ(Choice("M31/OIII")->FrameLabel(), "1 frame");
  EXPECT_EQ(Choice("M31/Ha")->FullPath(), Dir("root/M31/Ha"));
  EXPECT_EQ(Choice("(this folder)")->FullPath(), Dir("root"));
  EXPECT_EQ(m_picker->Message(), "");
  EXPECT_FALSE(m_picker->IsListing());
  EXPECT_EQ(m_picker->SelectionSummary(), "Nothing selected");
  // The root is remembered for the next start.
  EXPECT_EQ(m_settings.MultiFolderRoot, Dir("root"));
  // Loading afresh shows that the root was written out by the listing itself, without a separate
  // save.
  EXPECT_EQ(AppSettings::Load().MultiFolderRoot, Dir("root"));
}

TEST_F(FolderPickerTest, ARootWithoutFramesAndAMissingRootSaySo) {
  // The nested folder makes the search go below the root before it reports that there is nothing.
  std::filesystem::create_directories(m_dir.Path() / "empty/sub");
  List("empty");
  EXPECT_EQ(m_picker->Message(), "No FITS frames anywhere under this folder.");
  List("missing");
  EXPECT_EQ(m_picker->Message().toStdString(),
            "Could not read the folder: Could not find a part of the path '" + Dir("missing").toStdString() + "'.");
  EXPECT_FALSE(m_picker->IsListing());
}

TEST_F(FolderPickerTest, FilterKeepsFoldersHoldingEveryWordIgnoringCase) {
  List("root");
  const struct {
    const char* filter;
    QStringList shown;
  } rows[] = {
      {"m31 ha", {"2025/M31_Ha_300s", "M31/Ha"}},
      {"  HA  ", {"2025/M31_Ha_300s", "M31/Ha"}},
      {"oiii", {"M31/OIII"}},
      {"this", {"(this folder)"}},
      {"", {"(this folder)", "2025/M31_Ha_300s", "M31/Ha", "M31/OIII"}},
      {"m33", {}},
  };
  // The rows share one listing, so each filter must replace the one before: the empty filter
  // brings back all four folders after "this" had left one. Words may match in different parts of
  // the relative path, so "m31 ha" finds M31/Ha but not M31/OIII, and the blanks around "  HA  "
  // do not count.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.filter);
    m_picker->SetFilter(QString::fromUtf8(row.filter));
    EXPECT_EQ(Shown(), row.shown);
  }
}

TEST_F(FolderPickerTest, TicksFilteredOutAreKeptCountedAndAdded) {
  List("root");
  Choice("M31/OIII")->SetIsChecked(true);
  m_picker->SetFilter("ha");
  // "all" ticks the two shown folders, with 1 and 2 frames. The hidden M31/OIII adds its tick and
  // 1 frame, giving 3 folders and 4 frames.
  m_picker->SelectShownCommand()->execute(QStringLiteral("all"));
  EXPECT_EQ(m_picker->SelectionSummary().toStdString(), "3 folders · 4 frames");
  EXPECT_TRUE(m_picker->HasSelection());
  // "Clear shown" leaves the hidden tick alone.
  m_picker->SelectShownCommand()->execute(QStringLiteral("none"));
  EXPECT_EQ(m_picker->SelectionSummary().toStdString(), "1 folder · 1 frames");
  EXPECT_TRUE(Choice("M31/OIII")->IsChecked());
  // Ticked after M31/OIII but listed before it, so the joined path below tells listing order from
  // ticking order.
  Choice("M31/Ha")->SetIsChecked(true);

  m_vm->SetFolderPath(Dir("other/X"));
  // Makes sure that the switch starts on; otherwise finding it off after the accept would prove
  // nothing.
  ASSERT_TRUE(m_vm->ScanSubfolders());
  QCoro::waitFor(m_picker->OpenAsync());
  m_picker->AcceptCommand()->execute();
  EXPECT_FALSE(m_picker->IsVisible());
  // In listing order, after the folder that was there.
  EXPECT_EQ(m_vm->FolderPath(), Dir("other/X") + "; " + Dir("root/M31/Ha") + "; " + Dir("root/M31/OIII"));
  EXPECT_FALSE(m_vm->ScanSubfolders());
  EXPECT_EQ(m_vm->StatusText(),
            "3 folders ready to scan. Subfolders turned off so only the ticked folders are scanned.");
  EXPECT_FALSE(m_vm->IsError());
}

TEST_F(FolderPickerTest, SpaceTogglesTheSelectedItemsAsOne) {
  List("root");
  FolderChoice* a = Choice("M31/Ha");
  FolderChoice* b = Choice("M31/OIII");
  a->SetIsChecked(true);
  // With one of the two ticked, the toggle ticks both instead of flipping each. The next call
  // finds both ticked and clears them, and an empty list changes nothing.
  m_picker->ToggleChecked({a, b});
  EXPECT_TRUE(a->IsChecked() && b->IsChecked());
  m_picker->ToggleChecked({a, b});
  EXPECT_FALSE(a->IsChecked() || b->IsChecked());
  m_picker->ToggleChecked({});
  EXPECT_EQ(m_picker->SelectionSummary(), "Nothing selected");
}

TEST_F(FolderPickerTest, AddingNothingTickedDoesNothing) {
  List("root");
  QCoro::waitFor(m_picker->OpenAsync());
  // Set after opening, so the check below shows that accepting without a tick neither closes the
  // picker nor touches the path.
  m_vm->SetFolderPath(QStringLiteral("/kept"));
  m_picker->AcceptCommand()->execute();
  EXPECT_TRUE(m_picker->IsVisible());
  EXPECT_EQ(m_vm->FolderPath(), "/kept");
}

TEST_F(FolderPickerTest, ReopeningKeepsTheListingAndANewRootReplacesIt) {
  List("root");
  Choice("M31/Ha")->SetIsChecked(true);
  m_picker->SetFilter("m31");
  // Cancelling just hides the picker; the listing, its ticks and the filter are all there on
  // reopening.
  m_picker->CancelCommand()->execute();
  EXPECT_FALSE(m_picker->IsVisible());
  QCoro::waitFor(m_picker->OpenAsync());
  EXPECT_TRUE(m_picker->IsVisible());
  EXPECT_TRUE(Choice("M31/Ha")->IsChecked());
  EXPECT_EQ(m_picker->Filter(), "m31");

  List("other");
  EXPECT_EQ(Shown(), QStringList());  // the filter still applies
  m_picker->SetFilter("");
  EXPECT_EQ(Shown(), QStringList({"X"}));
  // The tick on M31/Ha went with the old listing, although the filter had been carried over to the
  // new one.
  EXPECT_EQ(m_picker->SelectionSummary(), "Nothing selected");
  EXPECT_FALSE(m_picker->HasSelection());
}

TEST_F(FolderPickerTest, ANewerRootDropsTheOlderListing) {
  // The newer listing waits after its walk until the test lets it go; the
  // older one, cancelled by it, ends meanwhile. The gate is awaited as a
  // running timer (QCoro's timer awaiter): awaiting QTimer::timeout through
  // the signal awaiter binds its private-signal tag to a null reference on a
  // queued call, which UBSan rightly refuses.
  QTimer gate;
  gate.setSingleShot(true);
  // An hour is far longer than the test runs, so the gate opens when it is restarted below and not
  // by itself.
  gate.start(std::chrono::hours(1));
  bool released = false;
  int olderEnded = 0;
  // The hook holds local variables by reference, so both listings must be finished before the test
  // returns. The flag lets a walk that gets here after the release pass without waiting.
  m_picker->AfterListingWalk = [&](const QString& root) -> QCoro::Task<> {
    if (root != Dir("other")) ++olderEnded;
    else if (!released) co_await gate;
  };
  // QCoro tasks start when they are called, so both listings are under way before the first wait,
  // and the second call overtakes the first.
  auto older = m_picker->ListAsync(Dir("root"));
  auto newer = m_picker->ListAsync(Dir("other"));
  QCoro::waitFor(std::move(older));
  EXPECT_EQ(olderEnded, 1);
  // The end of the older listing must not clear the busy state, publish its folders or replace the
  // message, as those now belong to the newer one.
  EXPECT_TRUE(m_picker->IsListing());
  EXPECT_TRUE(m_picker->AllFolders().empty());
  EXPECT_EQ(m_picker->Message(), "Looking for folders with FITS frames…");

  released = true;
  // Restarting the running timer with no delay makes it fire on the next pass of the event loop,
  // which resumes the held listing.
  gate.start(0);
  QCoro::waitFor(std::move(newer));
  EXPECT_FALSE(m_picker->IsListing());
  EXPECT_EQ(Shown(), QStringList({"X"}));
}

TEST_F(FolderPickerTest, OpeningListsTheRememberedRootOnce) {
  // The remembered root is picked up when a main view model is built, so a new one is made after
  // the setting changes, and the picker is taken from it again.
  m_vm.reset();
  m_settings.MultiFolderRoot = Dir("root");
  m_vm = std::make_unique<MainViewModel>(m_settings);
  m_picker = m_vm->FolderPicker();
  EXPECT_EQ(m_picker->RootPath(), Dir("root"));
  QCoro::waitFor(m_picker->OpenAsync());
  EXPECT_EQ(m_picker->AllFolders().size(), 4u);
}

// --- Picked folders and recent folders on the main view model ------------------------------

TEST_F(FolderPickerTest, PickedFoldersAreAddedOnce) {
  // With subfolders already off, the status has no added sentence about turning them off.
  m_vm->SetScanSubfolders(false);
  m_vm->SetFolderPath("/a; /b");
  // /b is already in the path and /c is picked twice, so two folders join the two that were there,
  // making 4. None of them needs to exist on disk.
  m_vm->ApplyPickedFolders({"/b", "/c", "/c", "/d"});
  EXPECT_EQ(m_vm->FolderPath(), "/a; /b; /c; /d");
  EXPECT_EQ(m_vm->StatusText(), "4 folders ready to scan.");
  m_vm->SetFolderPath("");
  m_vm->ApplyPickedFolders({"/only"});
  EXPECT_EQ(m_vm->StatusText(), "1 folders ready to scan.");
}

TEST_F(FolderPickerTest, PickedFoldersWithASeparatorInTheirNameAreLeftOut) {
  const struct {
    const char* name;
    QStringList picked;
    const char* folderPath;
    bool subfolders;
    const char* status;
  } rows[] = {
      {"one of two", {"/data/M31; Ha", "/data/M33"}, "/a; /data/M33", false,
       "Left out 1 folder whose name holds ; or a line break: M31; Ha."},
      {"every one", {"/data/x\ny", "/data/p\rq/"}, "/a", true,
       "Left out 2 folders whose name holds ; or a line break: x\ny, p\rq."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Both values are put back for each row, since the first row changes the path and turns
    // subfolders off.
    m_vm->SetFolderPath("/a");
    m_vm->SetScanSubfolders(true);
    // The path text separates folders with semicolons, so a name holding one would be split in
    // two. Folders that can be added still are, but the status counts as an error either way. When
    // none remain, path and switch stay as they were. The message gives the last part of each
    // path, without a closing slash.
    m_vm->ApplyPickedFolders(row.picked);
    EXPECT_EQ(m_vm->FolderPath(), row.folderPath);
    EXPECT_EQ(m_vm->ScanSubfolders(), row.subfolders);
    EXPECT_EQ(m_vm->StatusText(), row.status);
    EXPECT_TRUE(m_vm->IsError());
  }
}

TEST_F(FolderPickerTest, OpeningARecentEntryChecksItsFoldersAndScansNothing) {
  RecentFolder there;
  there.Path = Dir("root") + "; " + Dir("other");
  there.Subfolders = false;
  RecentFolder gone;
  gone.Path = Dir("gone") + "; " + Dir("root") + "; " + Dir("lost");
  gone.Subfolders = true;
  m_settings.RecentFolders = {there, gone};
  m_vm->RefreshRecentFolders();
  ASSERT_TRUE(m_vm->HasRecentFolders());

  m_vm->OpenRecent(0);
  EXPECT_EQ(m_vm->FolderPath(), there.Path);
  EXPECT_FALSE(m_vm->ScanSubfolders());
  EXPECT_EQ(m_vm->StatusText(), "Ready to scan - press Scan (Ctrl+Enter).");
  EXPECT_FALSE(m_vm->IsError());

  // The entry's path and switch are taken over even though two of its folders are missing. The
  // message names those two and leaves out root, which exists.
  m_vm->OpenRecent(1);
  EXPECT_TRUE(m_vm->ScanSubfolders());
  EXPECT_EQ(m_vm->StatusText(),
            "Folder not found: " + Dir("gone") + "; " + Dir("lost") + " - is the drive connected?");
  EXPECT_TRUE(m_vm->IsError());
  EXPECT_FALSE(m_vm->IsRunning());
  EXPECT_TRUE(m_vm->AllRows().empty());
}

TEST_F(FolderPickerTest, ForgettingARecentEntrySavesTheList) {
  RecentFolder a;
  a.Path = "/a";
  RecentFolder b;
  b.Path = "/b";
  m_settings.RecentFolders = {a, b};
  m_vm->RefreshRecentFolders();
  // Attached after the list was filled, so the count covers the removal alone.
  QSignalSpy announced(m_vm.get(), &MainViewModel::hasRecentFoldersChanged);
  m_vm->ForgetRecent(0);
  ASSERT_EQ(m_settings.RecentFolders.size(), 1);
  EXPECT_EQ(m_settings.RecentFolders.front().Path, "/b");
  EXPECT_EQ(AppSettings::Load().RecentFolders, m_settings.RecentFolders);
  EXPECT_EQ(m_vm->RecentFolders()->rowCount(), 1);
  EXPECT_EQ(announced.count(), 1);
  // The former second entry has moved up to index 0, and removing it leaves the list empty.
  m_vm->ForgetRecent(0);
  EXPECT_FALSE(m_vm->HasRecentFolders());
}

}  // namespace
}  // namespace Corvane::Test
