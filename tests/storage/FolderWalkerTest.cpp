/*
 * Builds a small tree on disk, runs FolderWalker::Walk over it and compares what the visitor was
 * told with tables of expected results. The recorder turns callbacks into lists of relative paths,
 * so the order, the number and the kind of deliveries can be checked. It can also request a stop,
 * end the walk or move a folder from inside a callback, which makes changes in mid-walk repeatable
 * without threads or timing. The tests cover delivery options, stopping, folders that cannot be
 * opened and missing permissions, and a fresh recorder goes into each walk because its lists and
 * stop state are never reset.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/base/Error.h"
#include "storage/FolderWalker.h"
#include "support/TestSupport.h"

using namespace Brannic::App;
using namespace Corvane::Test;
namespace fs = std::filesystem;

namespace {

// Records a walk: the folders entered (relative to the root, "" for the
// root) and every entry as "relative/path K" with K one of D (folder),
// F (regular file), O (other). Its hooks act on the tree or the walk midway.
class Recorder : public FolderVisitor {
 public:
  explicit Recorder(fs::path root) : m_root(std::move(root)) {}

  // Pushes path and depth together, so Folders[i] and Depths[i] describe the same folder.
  WalkStep EnterFolder(const WalkedFolder& folder) override {
    Folders.push_back(Relative(folder.Path));
    Depths.push_back(folder.Depth);
    return WalkStep::Continue;
  }

  WalkStep Entry(const WalkEntry& entry) override {
    // A link is recorded by the kind the walker reports, so a link to a file shows as F and a
    // followed folder link as D.
    const char kind = entry.Kind() == EntryKind::Folder ? 'D' : entry.Kind() == EntryKind::File ? 'F' : 'O';
    Entries.push_back(Relative(entry.Path()) + ' ' + kind);
    // Still returns Continue after requesting the stop, so the walk ends only where the walker
    // itself looks at the token. The count is never -1, which makes -1 mean "never".
    if (static_cast<int>(Entries.size()) == StopAfterEntries) Stop.request_stop();
    return WalkStep::Continue;
  }

  WalkStep LeaveFolder(const WalkedFolder& folder) override {
    // Depth 0 is the root: at this moment its entries have been delivered but its subfolders are
    // not yet opened, so the hook can change what the walker finds next.
    if (OnLeaveRoot && folder.Depth == 0) OnLeaveRoot();
    // Compares the number of folders entered so far, not left; with 1 the walk ends as the root is
    // left.
    return static_cast<int>(Folders.size()) == EndAfterFolders ? WalkStep::End : WalkStep::Continue;
  }

  std::vector<std::string> Folders;
  std::vector<int> Depths;
  std::vector<std::string> Entries;
  // Takes effect only if its token is put into the walk's options.
  std::stop_source Stop;
  int StopAfterEntries = -1;
  int EndAfterFolders = -1;
  std::function<void()> OnLeaveRoot;

 private:
  // Works on the text of the path without resolving links, so a/up stays "a/up" and does not
  // become "b". The root relative to itself gives ".", which is turned into "".
  std::string Relative(const std::string& path) const {
    const std::string rel = fs::path(path).lexically_relative(m_root).string();
    return rel == "." ? std::string() : rel;
  }
  fs::path m_root;
};

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

class FolderWalkerTest : public testing::Test {
 protected:
  // root/
  //   f.fits  .hidden.fits  fifo (a FIFO)
  //   .hid/h.fits  Z/  b/b1.fits  b/bb/deep.fits
  //   a/a1.fits  a/lf.fits -> ../f.fits  a/broken -> nowhere
  //   a/loop -> ..  a/up -> ../b
  void SetUp() override {
    // The folders .hid, b, b/bb and a come into being as parents of these files; Z has no file and
    // is made separately to stay empty.
    for (const char* file : {"f.fits", ".hidden.fits", ".hid/h.fits", "b/b1.fits", "b/bb/deep.fits", "a/a1.fits"}) {
      fs::create_directories((Root() / file).parent_path());
      WriteFile(Root() / file);
    }
    fs::create_directory(Root() / "Z");
    ASSERT_EQ(::mkfifo((Root() / "fifo").c_str(), 0600), 0);
    fs::create_symlink("../f.fits", Root() / "a/lf.fits");
    fs::create_symlink("nowhere", Root() / "a/broken");
    // Seen from a, ".." is the root, which makes a cycle, and "../b" is a second path to a folder
    // the walk also reaches directly.
    fs::create_directory_symlink("..", Root() / "a/loop");
    fs::create_directory_symlink("../b", Root() / "a/up");
  }

  // If creat fails it returns -1, and close(-1) fails too, so one check covers both calls.
  static void WriteFile(const fs::path& path) { ASSERT_EQ(::close(::creat(path.c_str(), 0600)), 0); }
  // One level below the temporary folder, which leaves room beside the tree for a name that does
  // not exist and for b while it is moved away.
  fs::path Root() const { return m_dir.Path() / "root"; }

  TempDir m_dir;
};

// Rows name the options they change from the defaults (everything, links not
// followed, breadth first, errors thrown).
struct WalkCase {
  const char* name;
  std::function<void(FolderWalkOptions&)> change;
  std::vector<std::string> entries;  // sorted
  std::vector<std::string> folders;  // in walk order when `ordered`, else sorted
  bool ordered = false;
};

// Seven entries; the stop tests use this size as the count for a root read to its end.
const std::vector<std::string> kRootEntries = {".hid D", ".hidden.fits F", "Z D", "a D", "b D", "f.fits F", "fifo O"};

// Keeps duplicates, so an entry delivered twice makes the comparison fail. The result is sorted
// again, which lets calls be nested.
std::vector<std::string> With(std::vector<std::string> base, const std::vector<std::string>& more) {
  base.insert(base.end(), more.begin(), more.end());
  return Sorted(base);
}

TEST_F(FolderWalkerTest, OptionsDecideWhatIsDeliveredAndInWhichOrder) {
  // Leaves out a/loop and a/up, since they are delivered only when links are followed; that row
  // adds them itself.
  const std::vector<std::string> inA = {"a/a1.fits F", "a/lf.fits F", "a/broken O"};
  const std::vector<std::string> inB = {"b/b1.fits F", "b/bb D"};
  const WalkCase cases[] = {
      {"links not followed: folder links dropped, file links kept, broken links other",
       [](FolderWalkOptions&) {},
       With(kRootEntries, With(inA, With(inB, {".hid/h.fits F", "b/bb/deep.fits F"}))),
       Sorted({"", ".hid", "Z", "a", "b", "b/bb"})},
      {"hidden entries left out, hidden folders not entered",
       [](FolderWalkOptions& o) { o.Hidden = false; },
       With({"Z D", "a D", "b D", "f.fits F", "fifo O"}, With(inA, With(inB, {"b/bb/deep.fits F"}))),
       Sorted({"", "Z", "a", "b", "b/bb"})},
      {"depth 0 lists the root alone", [](FolderWalkOptions& o) { o.MaxDepth = 0; }, Sorted(kRootEntries), {""}},
      {"depth 1 stops above b/bb",
       [](FolderWalkOptions& o) { o.MaxDepth = 1; },
       With(kRootEntries, With(inA, With(inB, {".hid/h.fits F"}))),
       Sorted({"", ".hid", "Z", "a", "b"})},
      {"links followed: the loop back to the root and the second way into b are walked once",
       [](FolderWalkOptions& o) {
         // Both folder links are then delivered as D entries but not entered. Breadth first
         // reaches b at depth 1, before a/up at depth 2, so the folder is listed as "b" and
         // b1.fits appears once.
         o.Links = WalkLinks::Followed;
         o.Hidden = false;
       },
       With({"Z D", "a D", "b D", "f.fits F", "fifo O"},
            With(inA, With(inB, {"a/loop D", "a/up D", "b/bb/deep.fits F"}))),
       Sorted({"", "Z", "a", "b", "b/bb"})},
      {"depth first in byte order of names",
       [](FolderWalkOptions& o) { o.Order = WalkOrder::DepthFirstByName; },
       With(kRootEntries, With(inA, With(inB, {".hid/h.fits F", "b/bb/deep.fits F"}))),
       {"", ".hid", "Z", "a", "b", "b/bb"},
       true},
  };
  for (const WalkCase& row : cases) {
    SCOPED_TRACE(row.name);
    FolderWalkOptions options;
    row.change(options);
    Recorder recorder(Root());
    EXPECT_EQ(FolderWalker::Walk(Root().string(), options, recorder), WalkEnd::Finished);
    EXPECT_EQ(Sorted(recorder.Entries), row.entries);
    // Without `ordered` the order of siblings is left open and only the set of folders counts.
    EXPECT_EQ(row.ordered ? recorder.Folders : Sorted(recorder.Folders), row.folders);
    // Every order walks a folder's own entries before any deeper folder, and
    // breadth first never goes back up a level.
    if (options.Order == WalkOrder::BreadthFirst) {
      // Equal neighbours are allowed: the first row gives 0 1 1 1 1 2.
      EXPECT_TRUE(std::is_sorted(recorder.Depths.begin(), recorder.Depths.end()));
    }
  }
}

// Only counts are compared, because which two entries come first is not fixed. With a stop after 2
// entries, checking per entry delivers 2, while checking per folder delivers all 7 of the root and
// enters no second folder.
TEST_F(FolderWalkerTest, StopAndEndLeaveTheWalkWhereTheOptionsSay) {
  struct Case {
    const char* name;
    WalkStopCheck check;
    bool stopBefore;       // stop requested before the walk
    bool deadlinePassed;   // a deadline already in the past
    int stopAfterEntries;  // the visitor requests stop after this many entries
    int endAfterFolders;   // the visitor ends the walk after this many folders
    WalkEnd end;
    std::size_t entries;  // entries delivered
    std::size_t folders;  // folders entered
  } cases[] = {
      {"stop requested before the walk", WalkStopCheck::EachFolderAndEntry, true, false, -1, -1, WalkEnd::Stopped, 0, 0},
      {"deadline passed", WalkStopCheck::EachFolder, false, true, -1, -1, WalkEnd::Stopped, 0, 0},
      {"stop looked at before each entry", WalkStopCheck::EachFolderAndEntry, false, false, 2, -1, WalkEnd::Stopped, 2, 1},
      {"stop looked at per folder finishes the folder", WalkStopCheck::EachFolder, false, false, 2, -1,
       WalkEnd::Stopped, kRootEntries.size(), 1},
      {"the visitor ends the walk", WalkStopCheck::EachFolderAndEntry, false, false, -1, 1, WalkEnd::Ended,
       kRootEntries.size(), 1},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    Recorder recorder(Root());
    recorder.StopAfterEntries = row.stopAfterEntries;
    recorder.EndAfterFolders = row.endAfterFolders;
    if (row.stopBefore) recorder.Stop.request_stop();
    FolderWalkOptions options;
    // The token belongs to this row's recorder; a stop request cannot be taken back, so a shared
    // source would stop the later rows too.
    options.Stop = recorder.Stop.get_token();
    options.StopCheck = row.check;
    // A passed deadline is reported as Stopped, just like a stop request, and here the root is not
    // even entered.
    if (row.deadlinePassed) options.Deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    EXPECT_EQ(FolderWalker::Walk(Root().string(), options, recorder), row.end);
    EXPECT_EQ(recorder.Entries.size(), row.entries);
    EXPECT_EQ(recorder.Folders.size(), row.folders);
  }
}

TEST_F(FolderWalkerTest, FoldersThatCannotBeOpenedThrowOrAreSkippedAsTheOptionsSay) {
  struct Case {
    const char* name;
    std::string root;           // relative to the temporary folder
    bool removeB;               // b disappears after the root was read
    WalkOpenError rootRule;
    WalkOpenError subfolderRule;
    const char* errorKind;      // nullptr: no error
    bool bWalked;
  } cases[] = {
      {"missing root thrown", "missing", false, WalkOpenError::Throw, WalkOpenError::Throw,
       "DirectoryNotFoundException", false},
      {"root that is a file skipped as vanished", "root/f.fits", false, WalkOpenError::SkipVanished, WalkOpenError::Throw,
       nullptr, false},
      {"root that is a file thrown when asked", "root/f.fits", false, WalkOpenError::Throw, WalkOpenError::Throw,
       "DirectoryNotFoundException", false},
      {"missing root skipped", "missing", false, WalkOpenError::Skip, WalkOpenError::Throw, nullptr, false},
      {"vanished subfolder thrown", "root", true, WalkOpenError::Throw, WalkOpenError::Throw,
       "DirectoryNotFoundException", false},
      {"vanished subfolder skipped as vanished", "root", true, WalkOpenError::Throw, WalkOpenError::SkipVanished,
       nullptr, false},
      {"vanished subfolder skipped", "root", true, WalkOpenError::Throw, WalkOpenError::Skip, nullptr, false},
      {"subfolder there", "root", false, WalkOpenError::Throw, WalkOpenError::Throw, nullptr, true},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    fs::create_directories(Root() / "b/bb");
    Recorder recorder(Root());
    // The move must wait until the root has been read: done earlier, b would not be listed and no
    // open would fail. Renaming keeps its contents for the next row.
    if (row.removeB) recorder.OnLeaveRoot = [this] { fs::rename(Root() / "b", m_dir.Path() / "b-moved"); };
    FolderWalkOptions options;
    options.RootOpenError = row.rootRule;
    options.SubfolderOpenError = row.subfolderRule;
    try {
      EXPECT_EQ(FolderWalker::Walk((m_dir.Path() / row.root).string(), options, recorder), WalkEnd::Finished);
      // Reached only when the walk returned, so a row that names an error fails here if nothing
      // was thrown.
      EXPECT_EQ(row.errorKind, nullptr) << "no error";
    } catch (const Brannic::Engine::Error& e) {
      // Must end the test on a null errorKind, since the next line compares it as a string.
      ASSERT_NE(row.errorKind, nullptr) << e.what();
      EXPECT_EQ(e.Kind(), row.errorKind);
    }
    // A folder that could not be opened is not announced through EnterFolder, so a vanished b is
    // absent from Folders.
    EXPECT_EQ(std::count(recorder.Folders.begin(), recorder.Folders.end(), "b") == 1, row.bWalked);
    // Runs after the catch, so b is put back for the next row even when the walk threw.
    if (row.removeB) fs::rename(m_dir.Path() / "b-moved", Root() / "b");
  }
}

TEST_F(FolderWalkerTest, UnreadableSubfolderThrowsUnlessSkipped) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  const fs::path closed = Root() / "b";
  fs::permissions(closed, fs::perms::none);
  for (const WalkOpenError rule : {WalkOpenError::Throw, WalkOpenError::SkipVanished, WalkOpenError::Skip}) {
    Recorder recorder(Root());
    FolderWalkOptions options;
    options.SubfolderOpenError = rule;
    try {
      FolderWalker::Walk(Root().string(), options, recorder);
      // SkipVanished forgives a folder that is gone, not one that denies access, so only Skip lets
      // the walk return; the other two rules must end in the catch below.
      EXPECT_EQ(rule, WalkOpenError::Skip);
    } catch (const Brannic::Engine::Error& e) {
      EXPECT_NE(rule, WalkOpenError::Skip);
      EXPECT_EQ(e.Kind(), "UnauthorizedAccessException");
    }
  }
  // Without these permissions the contents of b could not be removed along with the temporary
  // folder. The checks in the loop are EXPECT, so a failed one still gets here.
  fs::permissions(closed, fs::perms::owner_all);
}

}  // namespace
