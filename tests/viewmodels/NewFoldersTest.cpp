/*
 * Checks the search for folders that gained frames since a remembered scan, the banner that offers
 * them, and the scan started from that banner. A test builds a tree with fixed folder times, adds
 * an entry to the recent folders and runs the search; the result is read from the view model. The
 * view model works on the fixture's own settings object, so a scan's effect on the remembered time
 * shows up in m_settings and, once saved, in a fresh load. Tests that act during a scan hold its
 * frames at a gate and must open it before the workers can end.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include <unistd.h>

#include <QSignalSpy>
#include <QTest>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include "storage/AppSettings.h"
#include "storage/FrameFiles.h"
#include "storage/StorageTestSupport.h"
#include "support/TestSupport.h"
#include "viewmodels/FolderWalks.h"
#include "viewmodels/MainViewModel.h"

namespace Corvane::Test {
namespace {

using namespace std::chrono;
using Brannic::App::AppSettings;
using Brannic::App::LocalDateTime;
using Brannic::App::RecentFolder;
using Brannic::App::ViewModels::MainViewModel;

// The scan that remembered the archive: 4 Mar 2025, 10:00 in a zone two hours
// ahead of UTC.
LocalDateTime ScannedOn4March() {
  LocalDateTime time;
  // Wall keeps the local clock reading, 10:00, and the offset is held apart from it, so the
  // instant meant is 08:00 UTC.
  time.Wall = Brannic::Engine::UtcTime(sys_days(2025y / March / 4) + hours(10));
  time.Offset = minutes(120);
  return time;
}

// Builds a folder tree with Python and then stamps every folder: "new" ones
// on 10 Mar 2025 (after the scan), the rest on 1 Mar 2025 (before it), once
// every file exists, since adding a file changes its folder's time.
//   spec: lines "<relative file or folder/> <new|old>"; a trailing "/" makes
//   an empty folder; "link <relative> <target>" makes a link to a folder.
void MakeTree(const std::filesystem::path& root, const std::string& spec) {
  // A line stamps the folder that directly holds its file; parents default to old unless a line of
  // their own says otherwise. For "M31/Lights/M31_0001.fits new", Lights gets 10 March and M31
  // gets 1 March. If several lines name one folder, the last decides. A file without a folder
  // stamps the root itself. Lines are split at white space, so names cannot contain spaces, and a
  // blank line between entries would fail.
  RunPython(R"(
import os, sys, datetime
root, spec = sys.argv[1], sys.argv[2]
new = datetime.datetime(2025, 3, 10, tzinfo=datetime.timezone.utc).timestamp()
old = datetime.datetime(2025, 3, 1, tzinfo=datetime.timezone.utc).timestamp()
stamps = {root: old}
for line in spec.strip().splitlines():
    parts = line.split()
    if parts[0] == 'link':
        os.symlink(os.path.join(root, parts[2]), os.path.join(root, parts[1]))
        continue
    rel, when = parts
    path = os.path.join(root, rel)
    folder = path if rel.endswith('/') else os.path.dirname(path)
    os.makedirs(folder, exist_ok=True)
    if not rel.endswith('/'):
        open(path, 'wb').close()
    f = folder.rstrip('/')
    while len(f) > len(root):
        stamps.setdefault(f, old)
        f = os.path.dirname(f)
    stamps[folder.rstrip('/')] = new if when == 'new' else old
for folder, t in sorted(stamps.items(), key=lambda kv: -len(kv[0])):
    os.utime(folder, (t, t), follow_symlinks=False)
)",
            {root.string(), spec});
}

// The archive "Astro": three folders gained frames, one of them below a
// folder that did not change; the others hold no frames, did not change, are
// hidden, hold only a processing product or are reached through a link.
constexpr const char* kAstro = R"(
M31/Lights/M31_0001.fits new
M31/notes.txt old
M33/M33_0001.fit new
NGC7000/NGC7000_0001.xisf new
Notes/readme.txt new
Old/Old_0001.fits old
.hidden/Hidden_0001.fits new
Stacks/master_light.fits new
link Shortcut M33
)";

// Holds a view model over settings that start without recent folders. The usual order in a test is
// MakeTree(), Remember(), Check(), then the expectations.
class NewFoldersTest : public testing::Test {
 protected:
  void SetUp() override {
    m_settings = AppSettings();
    m_settings.KeepScans = false;
    // No folder is remembered yet, so the search begun by the constructor has nothing to look
    // through and cannot mix with a later Check().
    m_vm = std::make_unique<MainViewModel>(m_settings);
  }
  void TearDown() override {
    // The gate has to open before the join. A test that failed early may have left a worker
    // waiting at it, and JoinWorkers() would then never return.
    if (m_release) m_release();
    m_vm->JoinWorkers();
    m_vm.reset();
  }

  std::filesystem::path Dir(const std::string& rel) const { return m_root.Path() / rel; }
  QString QDir(const std::string& rel) const { return QString::fromStdString(Dir(rel).string()); }

  // Remembers `path` as the newest set scanned with its subfolders, on 4 Mar.
  void Remember(const QString& path) {
    RecentFolder recent;
    recent.Path = path;
    recent.Subfolders = true;
    recent.Scanned = ScannedOn4March();
    // A recognisable count: the last test uses it to tell this entry from one written by a scan.
    recent.Frames = 7;
    // The list runs from newest to oldest, so the folder remembered last is at the front.
    m_settings.RecentFolders.prepend(recent);
  }

  // Returns only when the search has ended, so its result can be read on the next line.
  void Check() { QCoro::waitFor(m_vm->CheckForNewFoldersAsync()); }

  QStringList Relative(const QStringList& folders) const {
    QStringList relative;
    // Paths are cut to the part below the temporary root, whose name differs between runs, and
    // keep their order.
    for (const QString& folder : folders) relative << QString::fromStdString(std::filesystem::path(folder.toStdString())
                                                                                  .lexically_relative(m_root.Path())
                                                                                  .string());
    return relative;
  }

  // Every frame the scan measures waits until the test lets it go, so a
  // test acts while a run is surely under way.
  void HoldFrames() {
    auto gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> opened = gate->get_future().share();
    // Every frame waits on the same shared future, so a single release lets through all of them,
    // including those that arrive later.
    m_vm->BeforeFrameHandedOver = [opened](const std::string&) { opened.wait(); };
    // Setting a promise twice throws. Dropping the gate after the first call turns later ones into
    // no-ops, which matters because TearDown() calls this again.
    m_release = [gate]() mutable {
      if (gate) gate->set_value();
      gate.reset();
    };
  }

  TempDir m_root;
  UserFolders m_folders;
  AppSettings m_settings;
  std::unique_ptr<MainViewModel> m_vm;
  // Empty unless HoldFrames() was called, hence the test before the call in TearDown().
  std::function<void()> m_release;
};

TEST_F(NewFoldersTest, ChangedFoldersWithFramesFillTheBanner) {
  MakeTree(Dir("Astro"), kAstro);
  Remember(QDir("Astro"));
  QSignalSpy announced(m_vm.get(), &MainViewModel::hasNewFoldersChanged);
  Check();
  EXPECT_EQ(Relative(m_vm->NewFolders()), QStringList({"Astro/M31/Lights", "Astro/M33", "Astro/NGC7000"}));
  EXPECT_EQ(m_vm->NewFoldersText().toStdString(), "3 folders in Astro gained frames since you scanned it on 4 Mar.");
  EXPECT_TRUE(m_vm->HasNewFolders());
  ASSERT_TRUE(m_vm->NewFoldersRecent().has_value());
  EXPECT_EQ(*m_vm->NewFoldersRecent(), m_settings.RecentFolders.front());
  // At least one signal is required; the exact number is left open.
  EXPECT_GE(announced.count(), 1);
}

TEST_F(NewFoldersTest, TwoRootsAreYourArchiveAndMissingRootsAreLeftOut) {
  MakeTree(Dir("Astro"), kAstro);
  MakeTree(Dir("Other"), "IC1396/IC1396_0001.fits new\n");
  // One entry can name several roots, separated by semicolons. Astro gives three folders and Other
  // gives one, hence four; the missing root adds none and does not stop the search.
  Remember(QDir("Astro") + "; " + QDir("Other") + "; " + QDir("Gone"));
  Check();
  EXPECT_EQ(m_vm->NewFolders().size(), 4);
  EXPECT_EQ(m_vm->NewFoldersText().toStdString(),
            "4 folders in your archive gained frames since you scanned it on 4 Mar.");
}

TEST_F(NewFoldersTest, TheNewestSetScannedWithSubfoldersIsSearchedAndOneFolderIsSingular) {
  MakeTree(Dir("Astro"), kAstro);
  MakeTree(Dir("Flat"), "Flat_0001.fits new\n");
  Remember(QDir("Flat"));
  Remember(QDir("Astro"));
  // Astro is at the front but no longer counts as scanned with subfolders, so the search passes
  // over it to Flat. Flat's only frame lies directly in it, so the root itself is the one folder
  // found.
  m_settings.RecentFolders.front().Subfolders = false;  // newest, without subfolders
  Check();
  EXPECT_EQ(Relative(m_vm->NewFolders()), QStringList({"Flat"}));
  EXPECT_EQ(m_vm->NewFoldersText().toStdString(), "1 folder in Flat gained frames since you scanned it on 4 Mar.");
}

TEST_F(NewFoldersTest, NothingChangedShowsNoBanner) {
  MakeTree(Dir("Astro"), "M31/M31_0001.fits old\n");
  Remember(QDir("Astro"));
  Check();
  EXPECT_TRUE(m_vm->NewFolders().isEmpty());
  EXPECT_FALSE(m_vm->HasNewFolders());
  EXPECT_EQ(m_vm->NewFoldersText(), "");
}

TEST_F(NewFoldersTest, TheSearchStopsAtFiveHundredFolders) {
  std::string spec;
  // Counting from 1000 gives every name four digits, so text order equals number order and the
  // first folder found is Night1000. Of the 510 folders made, ten lie beyond the limit.
  for (int i = 0; i < 510; ++i) spec += "Night" + std::to_string(1000 + i) + "/L_0001.fits new\n";
  MakeTree(Dir("Big"), spec);
  Remember(QDir("Big"));
  Check();
  EXPECT_EQ(m_vm->NewFolders().size(), 500);
  EXPECT_EQ(m_vm->NewFolders().front(), QDir("Big/Night1000"));
  EXPECT_EQ(m_vm->NewFoldersText().toStdString(), "500 folders in Big gained frames since you scanned it on 4 Mar.");
}

TEST_F(NewFoldersTest, ASearchThatRunsOutOfTimeShowsNothing) {
  MakeTree(Dir("Astro"), kAstro);
  Remember(QDir("Astro"));
  // With no time at all the search is given up. It then reports nothing rather than a partial
  // list, sends no signal and does not count as an error.
  m_vm->NewFolderSearchLimit = milliseconds(0);
  QSignalSpy announced(m_vm.get(), &MainViewModel::hasNewFoldersChanged);
  Check();
  EXPECT_TRUE(m_vm->NewFolders().isEmpty());
  EXPECT_FALSE(m_vm->HasNewFolders());
  EXPECT_FALSE(m_vm->NewFoldersRecent().has_value());
  EXPECT_EQ(announced.count(), 0);
  EXPECT_FALSE(m_vm->IsError());
}

TEST_F(NewFoldersTest, UnreadableFoldersAreSkipped) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  MakeTree(Dir("Astro"), "Open/A_0001.fits new\nClosed/B_0001.fits new\n");
  const auto closed = Dir("Astro/Closed");
  // The mode is kept so that access can be given back right after the search; without it the
  // temporary tree could not be cleared away normally.
  const auto mode = std::filesystem::status(closed).permissions();
  std::filesystem::permissions(closed, std::filesystem::perms::none);
  // Calls the search directly, without the view model, so the folder is closed for just this one
  // call.
  const QStringList found = Brannic::App::ViewModels::FindNewFolders(
      {QDir("Astro")}, ScannedOn4March().ToUtc(), Brannic::App::ViewModels::WalkCancellation{});
  std::filesystem::permissions(closed, mode);
  EXPECT_EQ(Relative(found), QStringList({"Astro/Open"}));
}

TEST_F(NewFoldersTest, TheConstructorStartsTheSearch) {
  MakeTree(Dir("Astro"), kAstro);
  // The fixture's view model was built before any folder was remembered. A new one has to be
  // constructed after Remember() for its constructor to have something to search.
  m_vm.reset();
  Remember(QDir("Astro"));
  m_vm = std::make_unique<MainViewModel>(m_settings);
  // The search may even have ended inside the constructor, when the worker
  // was done before the constructor looked.
  ASSERT_TRUE(QTest::qWaitFor([this] { return m_vm->HasNewFolders(); }, 10000));
  EXPECT_EQ(m_vm->NewFolders().size(), 3);
}

TEST_F(NewFoldersTest, NotNowHidesTheBanner) {
  MakeTree(Dir("Astro"), kAstro);
  Remember(QDir("Astro"));
  Check();
  // Created after Check(), so it counts the dismissal alone and not the banner's appearance.
  QSignalSpy announced(m_vm.get(), &MainViewModel::hasNewFoldersChanged);
  m_vm->DismissNewFoldersCommand()->execute();
  EXPECT_TRUE(m_vm->NewFolders().isEmpty());
  EXPECT_EQ(m_vm->NewFoldersText(), "");
  EXPECT_FALSE(m_vm->HasNewFolders());
  EXPECT_EQ(announced.count(), 1);
}

// --- "Scan them" ----------------------------------------------------------------------------

class ScanThemTest : public NewFoldersTest {
 protected:
  // The base comes first because Check() needs its view model. The fatal assertion keeps the test
  // body from running without the three folders that every test here starts from.
  void SetUp() override {
    NewFoldersTest::SetUp();
    MakeTree(Dir("Astro"), kAstro);
    Remember(QDir("Astro"));
    Check();
    ASSERT_EQ(m_vm->NewFolders().size(), 3);
  }

  // Looks the archive up by path, because a completed scan adds an entry of its own and the
  // archive may no longer be at the front. The pointer is good only until the list changes.
  const RecentFolder* Searched() const {
    for (const RecentFolder& recent : m_settings.RecentFolders) {
      if (recent.Path == QDir("Astro")) return &recent;
    }
    return nullptr;
  }
  // A missing entry counts as not moved, so asserting that this is true also makes it valid to
  // dereference Searched() afterwards.
  bool StampMoved() const { return Searched() != nullptr && !(Searched()->Scanned == ScannedOn4March()); }
};

TEST_F(ScanThemTest, ACompletedScanMovesTheSearchedSetsTime) {
  QCoro::waitFor(m_vm->ScanNewFoldersAsync());
  EXPECT_EQ(Relative(Brannic::App::FrameFiles::SplitFolders(m_vm->FolderPath())),
            QStringList({"Astro/M31/Lights", "Astro/M33", "Astro/NGC7000"}));
  // The scan names each found folder itself, so it runs without subfolders.
  EXPECT_FALSE(m_vm->ScanSubfolders());
  EXPECT_FALSE(m_vm->HasNewFolders());
  EXPECT_EQ(m_vm->AllRows().size(), 3u);
  ASSERT_TRUE(StampMoved());
  EXPECT_GT(Searched()->Scanned.ToUtc(), ScannedOn4March().ToUtc());
  // Saved: the next start offers only folders changed after this scan.
  const AppSettings saved = AppSettings::Load();
  // Two entries at least: the archive that was searched and the set of three folders just scanned.
  ASSERT_GE(saved.RecentFolders.size(), 2);
  EXPECT_EQ(saved.RecentFolders, m_settings.RecentFolders);
}

TEST_F(ScanThemTest, AStoppedScanKeepsTheTime) {
  HoldFrames();
  bool stopped = false;
  m_vm->DrainObserved = [this, &stopped](bool, int, double) {
    // The callback can come more than once; only the first call acts.
    if (stopped) return;
    stopped = true;
    // Cancelling before the release means that no held frame goes on until the stop has been
    // requested.
    m_vm->Cancel();
    m_release();
  };
  QCoro::waitFor(m_vm->ScanNewFoldersAsync());
  EXPECT_TRUE(stopped);
  EXPECT_THAT(m_vm->StatusText().toStdString(), testing::StartsWith("Stopped after"));
  EXPECT_FALSE(StampMoved());
}

TEST_F(ScanThemTest, ARefusedScanKeepsTheTime) {
  // One of the three folders is gone by the time of the scan. The scan is refused as a whole, so
  // the remembered time stays and the other two are not lost from the next search.
  std::filesystem::rename(Dir("Astro/M33"), Dir("Astro/M33 moved"));
  QCoro::waitFor(m_vm->ScanNewFoldersAsync());
  EXPECT_THAT(m_vm->StatusText().toStdString(), testing::StartsWith("Folder not found: "));
  EXPECT_TRUE(m_vm->IsError());
  EXPECT_FALSE(StampMoved());
}

TEST_F(ScanThemTest, AScanThatFindsNoFramesKeepsTheTime) {
  // Only the files go. The folders still exist, so the scan is not refused but runs and comes back
  // empty.
  for (const char* rel : {"Astro/M31/Lights/M31_0001.fits", "Astro/M33/M33_0001.fit", "Astro/NGC7000/NGC7000_0001.xisf"})
    std::filesystem::remove(Dir(rel));
  QCoro::waitFor(m_vm->ScanNewFoldersAsync());
  EXPECT_EQ(m_vm->StatusText(), "No FITS or XISF frames in those folders.");
  EXPECT_FALSE(StampMoved());
}

TEST_F(ScanThemTest, WhileAScanRunsNothingChanges) {
  MakeTree(Dir("Busy"), "Busy_0001.fits old\n");
  // Without the gate the one-frame scan could end before the second one is attempted.
  HoldFrames();
  m_vm->SetFolderPath(QDir("Busy"));
  m_vm->ScanCommand()->execute();
  ASSERT_TRUE(m_vm->IsRunning());
  // Returns without starting anything, since a scan is running. The folder, the banner and the
  // remembered time must all be as before.
  QCoro::waitFor(m_vm->ScanNewFoldersAsync());
  EXPECT_EQ(m_vm->FolderPath(), QDir("Busy"));
  EXPECT_TRUE(m_vm->HasNewFolders());
  EXPECT_EQ(m_vm->NewFolders().size(), 3);
  EXPECT_FALSE(StampMoved());
  m_vm->Cancel();
  m_release();
  // Created before the state is read. The event loop does not run between the check and the wait,
  // so the end of the scan cannot slip through unnoticed.
  QSignalSpy running(m_vm.get(), &MainViewModel::isRunningChanged);
  if (m_vm->IsRunning()) {
    ASSERT_TRUE(running.wait(10000));
  }
}

TEST_F(NewFoldersTest, ScanThemKeepsWatchingAnArchiveWhoseRootGainedFrames) {
  const struct {
    const char* name;
    const char* tree;
    // Serves twice: as the folders the search must find and as the folders the scan must then
    // take.
    QStringList scanned;  // relative to the test's root
  } cases[] = {
      {"the root alone", "Root_0001.fits new\nM31/M31_0001.fits old\n", {"Archive0"}},
      {"the root and a folder below", "Root_0001.fits new\nM31/M31_0001.fits new\n", {"Archive1", "Archive1/M31"}},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a tree of its own, because the cases share one temporary root and one view
    // model.
    const std::string archive = "Archive" + std::to_string(index++);
    MakeTree(Dir(archive), c.tree);
    // Entries from the case before would otherwise remain in the list.
    m_settings.RecentFolders.clear();
    Remember(QDir(archive));
    Check();
    ASSERT_EQ(Relative(m_vm->NewFolders()), c.scanned);

    QCoro::waitFor(m_vm->ScanNewFoldersAsync());
    ASSERT_EQ(Relative(Brannic::App::FrameFiles::SplitFolders(m_vm->FolderPath())), c.scanned);
    // The next start searches the archive again, from this scan on.
    const auto watched = std::find_if(m_settings.RecentFolders.begin(), m_settings.RecentFolders.end(),
                                      [](const RecentFolder& recent) { return recent.Subfolders; });
    ASSERT_NE(watched, m_settings.RecentFolders.end());
    EXPECT_EQ(watched->Path, QDir(archive));
    // Still the count set by Remember(), though the scan itself covered one or two frames; only
    // the time of this entry moves.
    EXPECT_EQ(watched->Frames, 7) << "the archive's own entry";
    EXPECT_GT(watched->Scanned.ToUtc(), ScannedOn4March().ToUtc());
    EXPECT_EQ(AppSettings::Load().RecentFolders, m_settings.RecentFolders);
  }
}

}  // namespace
}  // namespace Corvane::Test
