/*
 * Runs whole scans through the main view model over real files in temporary folders, and checks
 * the status text, the table's rows, the stored scans and the commands. Scan() sets the folder,
 * runs the event loop until the run ends and returns the run's exception, which is null if there
 * was none. Tests that act in the middle of a run call ScanAsync() and finish it later with
 * RunToEnd(). Two hooks, one before a worker hands over a frame and one at each drain into the
 * table, let tests hold either side at a known point.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <sys/stat.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include "viewmodels/ViewModelTestSupport.h"

namespace Corvane::Test {
namespace {

namespace fs = std::filesystem;
using Brannic::App::FrameRow;

// The closing status of a first scan of the fixture folder: five lights (the
// float frame included), a truncated file, a dark and a flat, and a pp_ file.
constexpr char kFirstScan[] =
    "Measured 5 light frames · 1 could not be read · 2 calibration frames (darks, flats, bias) skipped · "
    "1 stacked or processed files skipped.";

class ScanRunTest : public ViewModelTest {
 protected:
  // Gives the path in the form the rows hold it, so the two can be compared as plain strings.
  std::string InLights(const std::string& name) const { return (Lights() / name).string(); }

  // Returns null when no row has the path, so callers assert before they use it. The shared
  // pointer keeps a row alive even after the table has replaced or dropped it.
  std::shared_ptr<FrameRow> RowOf(const std::string& name) const {
    for (const auto& row : m_vm->AllRows()) {
      if (row->Result().Path == InLights(name)) return row;
    }
    return nullptr;
  }

  // A copy of the fixture folder's first light under `folder` as `count`
  // files.
  void CopyLights(const fs::path& folder, int count) const {
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) {
      char name[32];
      // Five digits with leading zeros make the order of names the order of numbers, so
      // copy_00900.fits is the last of 901 files.
      std::snprintf(name, sizeof name, "copy_%05d.fits", i);
      // copy_file throws if the target exists, so a folder can be filled this way once.
      fs::copy_file(Lights() / "light_001.fits", folder / name);
    }
  }
};

TEST_F(ScanRunTest, FirstScanOfAMixedFolder) {
  MainViewModel& vm = Make();
  QSignalSpy running(&vm, &MainViewModel::isRunningChanged);
  ASSERT_FALSE(Scan(Lights()));

  EXPECT_EQ(vm.StatusText().toStdString(), kFirstScan);
  EXPECT_FALSE(vm.IsError());
  EXPECT_FALSE(vm.IsRunning());
  // One change when the run starts and one when it ends.
  EXPECT_EQ(running.count(), 2);
  EXPECT_DOUBLE_EQ(vm.Progress(), 100.0);
  // In path order. The unreadable file has a row too, while the dark, the flat and the pp_ file
  // have none.
  const std::vector<std::string> expected = {InLights("float_001.fits"), InLights("light_001.fits"),
                                             InLights("light_002.fits"), InLights("light_003.fits"),
                                             InLights("sub/light_004.fits"), InLights("truncated_001.fits")};
  EXPECT_EQ(RowPaths(), expected);
  ASSERT_EQ(vm.AllRows().size(), expected.size());

  const auto truncated = RowOf("truncated_001.fits");
  ASSERT_NE(truncated, nullptr);
  EXPECT_EQ(truncated->Status().toStdString(), "unreadable - InvalidDataException: Truncated FITS header");
  EXPECT_EQ(vm.FrameSummary().toStdString(), "5 light frames · 1 unreadable");
  const auto light = RowOf("light_001.fits");
  ASSERT_NE(light, nullptr);
  EXPECT_TRUE(light->Result().Measured);
  // The number of stars stays in the row although the list it was counted from is dropped.
  EXPECT_GT(light->Result().NStars, 0);
  EXPECT_TRUE(light->Result().Stars.empty()) << "rows keep no star list";
  EXPECT_FALSE(light->Result().BackgroundMap.has_value());
  EXPECT_EQ(light->TargetName().toStdString(), "M 31");

  // Stored: every readable file scanned (lights, dark, flat), the error not.
  RunToEnd(vm.Cache()->FlushAsync());
  // Five lights, one dark and one flat make 7.
  EXPECT_EQ(StoredRows(), 7);
  EXPECT_EQ(StoredRows("truncated_001.fits"), 0);
  // The folder set is remembered with the number of files scanned.
  ASSERT_EQ(m_settings.RecentFolders.size(), 1);
  EXPECT_EQ(m_settings.RecentFolders[0].Path.toStdString(), Lights().string());
  // The 7 readable files and the truncated one make 8; the pp_ file is not counted.
  EXPECT_EQ(m_settings.RecentFolders[0].Frames, 8);
  EXPECT_TRUE(m_settings.RecentFolders[0].Subfolders);
}

// Texts of runs that stop early or end, as a table; a refused scan changes
// nothing.
TEST_F(ScanRunTest, StatusTexts) {
  const fs::path processedOnly = Frames() / "processed_only";
  const fs::path processedToo = Frames() / "processed_too";
  const fs::path darks = Frames() / "darks";
  const fs::path twelve = Frames() / "twelve";
  for (const fs::path& folder : {processedOnly, processedToo, darks}) fs::create_directories(folder);
  fs::copy_file(Lights() / "pp_light_001.fits", processedOnly / "pp_a.fits");
  fs::copy_file(Lights() / "pp_light_001.fits", processedToo / "pp_b.fits");
  fs::copy_file(Lights() / "dark_001.fits", darks / "dark_a.fits");
  fs::copy_file(Lights() / "flat_001.fits", darks / "flat_a.fits");
  CopyLights(twelve, 12);
  const fs::path one = Frames() / "one";
  CopyLights(one, 1);
  const QString lights = QString::fromStdString(Lights().string());

  // The rows of the table share one view model and build on each other, so their order matters: an
  // "again" row needs the row that scanned its folder first.
  struct Row {
    const char* name;
    QString folders;
    bool measure;
    std::string status;
    bool error;
  };
  const QString missing = QString::fromStdString((Frames() / "nowhere").string());
  const auto text = [](const fs::path& p) { return QString::fromStdString(p.string()); };
  // The twelve frames give "13 light frames in all" because the single frame from folder "one" is
  // still in the table. The darks leave no rows, yet the second scan knows them and says there is
  // nothing to upload.
  const Row rows[] = {
      {"no folder", QStringLiteral("  ;  "), true, "Choose a folder first.", true},
      {"one missing", lights + QStringLiteral("; ") + missing, true, "Folder not found: " + missing.toStdString(), true},
      {"only processed, one folder", text(processedOnly), true, "No FITS or XISF frames in that folder.", true},
      {"only processed, two folders", text(processedOnly) + QStringLiteral("\n") + text(processedToo), true,
       "No FITS or XISF frames in those folders.", true},
      {"calibration, first", text(darks), true,
       "Measured 0 light frames · 2 calibration frames (darks, flats, bias) skipped.", false},
      {"calibration, again", text(darks), true, "Only calibration frames (darks, flats, bias) there - nothing to upload.",
       false},
      {"one frame, first", text(one), true, "Measured 1 light frame.", false},
      {"one frame, again", text(one), true, "Already scanned - all 1 frame is in the table. Clear to scan afresh.", false},
      {"twelve, headers only", text(twelve), false, "Added 12 frames - 13 light frames in all.", false},
      {"twelve, again", text(twelve), true, "Already scanned - all 12 frames are in the table. Clear to scan afresh.",
       false},
  };
  // Without stored scans, "Already scanned" can come only from what this view model remembers.
  m_settings.KeepScans = false;
  MainViewModel& vm = Make();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    vm.SetMeasureStars(row.measure);
    // Taken before the scan, so that a stop with an error can be shown to leave the table as it
    // was.
    const auto before = RowPaths();
    ASSERT_FALSE(Scan(row.folders));
    EXPECT_EQ(vm.StatusText().toStdString(), row.status);
    EXPECT_EQ(vm.IsError(), row.error);
    EXPECT_FALSE(vm.IsRunning());
    if (row.error) {
      EXPECT_EQ(RowPaths(), before) << "an early stop changes no rows";
    }
  }

  // A scan refused while a run is under way changes nothing.
  vm.ClearScan();
  vm.SetFolderPath(lights);
  // Started but not run to its end: the run is marked as running at once, and goes on when the
  // event loop is next served.
  auto first = vm.ScanAsync();
  ASSERT_TRUE(vm.IsRunning());
  const QString status = vm.StatusText();
  // With an empty path a second scan that was not refused would report "Choose a folder first." as
  // an error. The first run is not disturbed by the change either and ends with the full text for
  // the fixture folder.
  vm.SetFolderPath(QString());
  ASSERT_FALSE(RunToEnd(vm.ScanAsync()));
  EXPECT_EQ(vm.StatusText(), status);
  EXPECT_FALSE(vm.IsError());
  EXPECT_TRUE(vm.IsRunning());
  ASSERT_FALSE(RunToEnd(std::move(first)));
  EXPECT_EQ(vm.StatusText().toStdString(), kFirstScan);
}

TEST_F(ScanRunTest, HeadersOnlyAndAddedFrames) {
  const fs::path three = Frames() / "three";
  const fs::path two = Frames() / "two";
  CopyLights(three, 3);
  CopyLights(two, 2);
  // Keeps the second scan from being served by stored results, so the texts depend on the table
  // alone.
  m_settings.KeepScans = false;
  MainViewModel& vm = Make();
  vm.SetMeasureStars(false);
  ASSERT_FALSE(Scan(three));
  EXPECT_EQ(vm.StatusText().toStdString(), "Read the headers of 3 light frames.");
  EXPECT_FALSE(vm.AllRows().front()->Result().Measured);
  vm.SetMeasureStars(true);
  // The three frames are already in the table, so switching measuring on does not read them again:
  // 2 are added and 3 + 2 = 5 in all.
  ASSERT_FALSE(Scan(QString::fromStdString(three.string() + ";" + two.string())));
  EXPECT_EQ(vm.StatusText().toStdString(), "Added 2 frames - 5 light frames in all.");
  EXPECT_EQ(vm.FrameSummary().toStdString(), "5 light frames");
}

TEST_F(ScanRunTest, TimeLeft) {
  struct Row {
    int done, total;
    double elapsed;
    std::string suffix;
  };
  // The estimate is elapsed * (total - done) / done. For 10 of 100 after 61 s that is 549 s, a
  // little over 9 minutes, shown as 10; for 10 of 1000 after 90 s it is 8910 s, or 2.475 h, shown
  // as 2.5. The first two rows show nothing because too few frames or too few seconds have passed
  // to judge by, the third because no frame is left.
  const Row rows[] = {
      {9, 100, 100, ""},
      {10, 100, 4.9, ""},
      {100, 100, 60, ""},
      {20, 100, 10, " · under a minute left"},
      {10, 100, 61, " · about 10 min left"},
      {10, 1000, 90, " · about 2.5 h left"},
      {10, 70, 100, " · about 10 min left"},  // exactly 600 s: rounded up, still 10
      {10, 370, 100, " · about 1 h left"},    // exactly one hour
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.suffix + " " + std::to_string(row.done) + " of " + std::to_string(row.total));
    EXPECT_EQ(MainViewModel::TimeLeftText(row.done, row.total, row.elapsed).toStdString(), row.suffix);
  }
  // The default locale holds for the whole process, so it is set to English again below. The check
  // between is an EXPECT, which goes on after a failure, so the last line is reached either way.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(MainViewModel::TimeLeftText(10, 1000, 90).toStdString(), " · about 2,5 h left");
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

TEST_F(ScanRunTest, RescanFromARealScansDb) {
  Make();
  ASSERT_FALSE(Scan(Lights()));
  // The results must be written out before the next view model opens the same stored scans, or
  // some would count as new.
  RunToEnd(m_vm->Cache()->FlushAsync());
  // A new view model over the same per-user folders: every readable file
  // comes from the stored scans; the truncated one is read again.
  MainViewModel& vm = Make();
  ASSERT_FALSE(Scan(Lights()));
  // Known are the 7 stored files: five lights, the dark and the flat. The one new file is the
  // truncated one, since errors are not stored.
  EXPECT_EQ(vm.StatusText().toStdString(),
            "Measured 5 light frames · 1 new, 7 known from earlier scans · 1 could not be read · "
            "2 calibration frames (darks, flats, bias) skipped · 1 stacked or processed files skipped.");
  EXPECT_EQ(RowPaths().size(), 6u);
  EXPECT_GT(RowOf("light_002.fits")->Result().NStars, 0);
  EXPECT_TRUE(RowOf("light_002.fits")->Result().Stars.empty()) << "a hit's stored stars are dropped too";
}

// Archives copied from older systems hold names in Latin-1: bytes that are
// not UTF-8. Two such names that differ only there (both show as
// "M31_\uFFFD.fits") are two frames, each read from its own bytes and each
// served by the stored scans under them afterwards.
TEST_F(ScanRunTest, NamesThatAreNotUtf8AreReadFromTheirOwnBytes) {
  const fs::path folder = Frames() / "latin1";
  // The escape ends at the dot, which is not a hex digit, so each name holds exactly one byte
  // above ASCII. Such a byte on its own is not valid UTF-8.
  const std::vector<std::string> names = {"M31_\xE8.fits", "M31_\xE9.fits"};
  fs::create_directories(folder);
  for (const std::string& name : names) fs::copy_file(Lights() / "light_001.fits", folder / name);
  const std::vector<std::string> expected = {(folder / names[0]).string(), (folder / names[1]).string()};

  MainViewModel& first = Make();
  ASSERT_FALSE(Scan(folder));
  EXPECT_EQ(first.StatusText().toStdString(), "Measured 2 light frames.");
  // Compared as raw bytes: after a detour through QString both paths would be the same.
  EXPECT_EQ(RowPaths(), expected);
  for (const auto& row : first.AllRows()) {
    SCOPED_TRACE(row->Result().Path);
    EXPECT_FALSE(row->Result().Error) << *row->Result().Error;
    EXPECT_TRUE(row->Result().Measured);
    EXPECT_GT(row->Result().NStars, 0);
    EXPECT_EQ(row->Name(), QStringLiteral("M31_\uFFFD.fits")) << "shown with a replacement character";
  }
  // The table knows them: a second scan adds nothing.
  ASSERT_FALSE(Scan(folder));
  EXPECT_EQ(first.StatusText().toStdString(),
            "Already scanned - all 2 frames are in the table. Clear to scan afresh.");
  RunToEnd(first.Cache()->FlushAsync());
  // Two entries, so the names are not merged in the stored scans although they look alike on
  // screen.
  EXPECT_EQ(StoredRows(), 2);

  // A new view model over the same stored scans: both are known, no new row.
  MainViewModel& second = Make();
  ASSERT_FALSE(Scan(folder));
  // Both are found again under their own bytes. A lookup by the shown name could not tell them
  // apart or would miss them.
  EXPECT_EQ(second.StatusText().toStdString(), "Measured 2 light frames · all known from earlier scans.");
  EXPECT_EQ(RowPaths(), expected);
  RunToEnd(second.Cache()->FlushAsync());
  EXPECT_EQ(StoredRows(), 2);
}

// Workers of a stopped run that hand their frame over while the next run is
// under way touch only their own run.
TEST_F(ScanRunTest, StopThenScan) {
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "stored scans on" : "stored scans off");
    // Each pass starts without stored scans, so the second is not served by what the first one
    // wrote. Removing a file that does not exist is no error.
    fs::remove(ScansDb());
    m_settings.KeepScans = keep;
    MainViewModel& vm = Make();
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    int waiting = 0;
    // Holds each worker just before it hands its frame over. Waiting releases the mutex, so
    // further workers can come in and be counted too.
    vm.BeforeFrameHandedOver = [&](const std::string&) {
      std::unique_lock guard(lock);
      ++waiting;
      changed.notify_all();
      changed.wait(guard, [&] { return open; });
    };
    vm.SetFolderPath(QString::fromStdString(Lights().string()));
    auto first = vm.ScanAsync();
    // The run goes on in the event loop until a worker waits.
    for (;;) {
      {
        const std::lock_guard guard(lock);
        if (waiting > 0) break;
      }
      // The mutex is free again here, as the guard's block has ended; a worker could not report
      // itself otherwise. The call returns after about 5 ms at most, and the count is looked at
      // again.
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    vm.Cancel();
    EXPECT_EQ(vm.StatusText().toStdString(), "Stopping…");
    // The run must end although its workers are still held, which is why 0 frames of 8 are
    // reported.
    ASSERT_FALSE(RunToEnd(std::move(first)));
    EXPECT_EQ(vm.StatusText().toStdString(),
              std::string("Stopped after 0 frames of 8 · 1 stacked or processed files skipped") +
                  (keep ? ". Scan again to carry on - the finished frames are not read again."
                        : ". Scan again to finish the rest."));
    EXPECT_FALSE(vm.IsRunning());

    // The next run lets the stragglers go once it has started its own frames.
    vm.BeforeFrameHandedOver = [&](const std::string&) {
      std::unique_lock guard(lock);
      if (!open) {
        // Set under the mutex that the waiting workers check it with, so none can miss the
        // wake-up.
        open = true;
        changed.notify_all();
        guard.unlock();
        // Gives the released workers time to hand over their old frames while this run is still
        // going, which is the overlap to be tested.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    };
    ASSERT_FALSE(Scan(Lights()));
    std::vector<std::string> paths = RowPaths();
    EXPECT_EQ(paths.size(), 6u);
    // Looks at neighbours only, which is enough because the paths come in sorted order and equal
    // ones would stand side by side.
    EXPECT_TRUE(std::adjacent_find(paths.begin(), paths.end()) == paths.end()) << "each path once";
    // Frames of the stopped run must not be counted here, or the progress would not end at exactly
    // 100.
    EXPECT_DOUBLE_EQ(vm.Progress(), 100.0);
    if (keep) {
      // Frames the stopped run finished may come from the stored scans.
      EXPECT_TRUE(vm.StatusText().startsWith(QStringLiteral("Measured 5 light frames · ")))
          << vm.StatusText().toStdString();
    } else {
      EXPECT_EQ(vm.StatusText().toStdString(), kFirstScan);
    }
    // Workers may still use the mutex and the flags of this pass through the hooks, so they are
    // joined before those go out of scope.
    vm.JoinWorkers();
    Drop();
  }
}

TEST_F(ScanRunTest, StopWhileListing) {
  MainViewModel& vm = Make();
  vm.SetFolderPath(QString::fromStdString(Lights().string()));
  auto run = vm.ScanAsync();
  // The event loop has not run since the scan was started, so the stop arrives before any frame
  // has been taken up.
  vm.Cancel();
  ASSERT_FALSE(RunToEnd(std::move(run)));
  EXPECT_EQ(vm.StatusText().toStdString(), "Cancelled while looking for frames - nothing was scanned.");
  EXPECT_FALSE(vm.IsError());
  EXPECT_FALSE(vm.IsRunning());
  EXPECT_FALSE(vm.IsCancelling());
  EXPECT_TRUE(vm.AllRows().empty());
  // Nothing was running then: Stop does nothing.
  vm.Cancel();
  EXPECT_FALSE(vm.IsCancelling());
}

TEST_F(ScanRunTest, AFixedUnreadableFileReplacesItsRow) {
  MainViewModel& vm = Make();
  ASSERT_FALSE(Scan(Lights()));
  // Holds the old row past the second scan, so the two can be compared by address.
  const auto old = RowOf("truncated_001.fits");
  vm.SetFrameSelection({old});
  fs::copy_file(Lights() / "light_002.fits", Lights() / "truncated_001.fits", fs::copy_options::overwrite_existing);
  ASSERT_FALSE(Scan(Lights()));
  // A file that could not be read is tried again on the next scan, unlike the five lights already
  // in the table: 5 + 1 = 6.
  EXPECT_EQ(vm.StatusText().toStdString(),
            "Added 1 frame - 6 light frames in all · 2 calibration frames (darks, flats, bias) skipped · "
            "1 stacked or processed files skipped.");
  // Still 6 rows, so the new one has taken the place of the old one and was not added beside it.
  EXPECT_EQ(RowPaths().size(), 6u);
  const auto now = RowOf("truncated_001.fits");
  ASSERT_NE(now, nullptr);
  EXPECT_NE(now, old);
  EXPECT_TRUE(now->IsReadable());
  EXPECT_EQ(vm.FrameSummary().toStdString(), "6 light frames");
  // The selection still holds the old row, alive.
  ASSERT_EQ(vm.SelectedFrames().size(), 1u);
  EXPECT_FALSE(vm.SelectedFrames()[0]->IsReadable());
}

// A pipe or a device named like a frame, also in a hidden subfolder: the
// scan ends, and each is a row of an unreadable file. Should a read wait on
// one instead, a watchdog ends the test process rather than let it hang.
TEST_F(ScanRunTest, PipesAndDevicesNamedLikeFramesEndAsUnreadableRows) {
  // Opening a pipe to read normally waits until someone opens it to write, and nobody does here.
  ASSERT_EQ(::mkfifo(InLights("pipe_001.fits").c_str(), 0600), 0);
  fs::create_directory(Lights() / ".hidden");
  ASSERT_EQ(::mkfifo(InLights(".hidden/pipe_002.xisf").c_str(), 0600), 0);
  // The link leads to a device that delivers zeros without end, so a read up to the end of the
  // file would never finish. The type that counts is that of the target, not of the link.
  fs::create_symlink("/dev/zero", Lights() / ".hidden" / "zero_001.fits");
  fs::create_symlink("/dev/zero", Lights() / "zero_002.fits");

  std::mutex lock;
  std::condition_variable ended;
  bool done = false;
  // The wait gives false only if the minute passes with done still unset. _Exit ends the process
  // without running destructors, which might themselves wait for the stuck read.
  std::thread watchdog([&] {
    std::unique_lock guard(lock);
    if (!ended.wait_for(guard, std::chrono::seconds(60), [&] { return done; })) {
      std::fprintf(stderr, "The scan of pipes and devices did not end within 60 s.\n");
      std::_Exit(1);
    }
  });
  MainViewModel& vm = Make();
  // Kept and checked after the join: an ASSERT that returned from here would destroy a thread that
  // is still joinable, and that ends the program.
  const std::exception_ptr error = Scan(Lights());
  {
    std::lock_guard guard(lock);
    // Set under the mutex, so the watchdog cannot check the flag, miss the notice and then sleep
    // on.
    done = true;
  }
  ended.notify_all();
  watchdog.join();

  ASSERT_FALSE(error);
  EXPECT_FALSE(vm.IsRunning());
  for (const char* name : {"pipe_001.fits", ".hidden/pipe_002.xisf", ".hidden/zero_001.fits", "zero_002.fits"}) {
    SCOPED_TRACE(name);
    const auto row = RowOf(name);
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->IsReadable());
    // The text names the kind of file as the cause, so the file was turned down for its type and
    // not for its content.
    EXPECT_EQ(row->Status().toStdString(), "unreadable - IOException: The file '" + InLights(name) +
                                               "' is not a regular file (a pipe, a device or a socket).");
  }
  // The sound frames are measured as ever.
  const auto light = RowOf("light_001.fits");
  ASSERT_NE(light, nullptr);
  EXPECT_TRUE(light->Result().Measured);
}

// With 900 results queued and at most 400 taken by the first tick, at least 500 are left for the
// second, which must then stop at exactly 400.
TEST_F(ScanRunTest, NoTickMakesMoreThan400Rows) {
  const fs::path many = Frames() / "many";
  CopyLights(many, 901);
  m_settings.KeepScans = false;
  MainViewModel& vm = Make();
  vm.SetMeasureStars(false);
  std::vector<int> ticks;
  int finalRows = -1;
  // One frame is held back until two ticks have drained; the first tick
  // waits until every other result is queued, so the second finds 500 or
  // more.
  std::atomic<int> handedOver{0};
  // Atomic because the workers and the drain wait for each other's counts.
  std::atomic<int> tickCount{0};
  vm.BeforeFrameHandedOver = [&](const std::string& path) {
    // This one frame keeps the run from ending before the second tick. It is not among the 900
    // that the first tick waits for, so the two waits cannot block each other.
    if (path.ends_with("copy_00900.fits")) {
      while (tickCount.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ++handedOver;
  };
  vm.DrainObserved = [&](bool final, int made, double) {
    // The final drain is kept apart because the limit per tick is not checked for it.
    if (final) {
      finalRows = made;
      return;
    }
    // The observer is told the number of rows made, so the first tick has already taken its share
    // when it waits here.
    if (ticks.empty()) {
      while (handedOver.load() < 900) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ticks.push_back(made);
    ++tickCount;
  };
  QSignalSpy inserted(vm.Rows(), &QAbstractItemModel::rowsInserted);
  ASSERT_FALSE(Scan(many));
  EXPECT_EQ(vm.StatusText().toStdString(), "Read the headers of 901 light frames.");
  // Ticks and final drain together must account for all 901 frames, with none lost or made twice.
  int total = finalRows;
  for (int made : ticks) {
    EXPECT_LE(made, MainViewModel::kRowsPerTick);
    total += made;
  }
  EXPECT_EQ(total, 901);
  // Guards the access to ticks[1] below.
  ASSERT_GE(ticks.size(), 2u);
  EXPECT_EQ(ticks[1], 400) << "more than 400 were queued";
  // One insert per drain that made rows.
  EXPECT_EQ(inserted.count(), std::count_if(ticks.begin(), ticks.end(), [](int n) { return n > 0; }) + (finalRows > 0));
  EXPECT_EQ(vm.Rows()->Count(), 901);
}

TEST_F(ScanRunTest, TheNextScanWorksAfterAnUnexpectedError) {
  MainViewModel& vm = Make();
  vm.BeforeFrameHandedOver = [](const std::string& path) {
    if (path.ends_with("light_002.fits")) throw std::runtime_error("queue broke");
  };
  // The exception is thrown in the hook of a worker and has to come out of the scan itself, so it
  // is caught here and examined.
  const std::exception_ptr error = Scan(Lights());
  ASSERT_TRUE(error);
  EXPECT_THROW(std::rethrow_exception(error), std::runtime_error);
  // The state must be reset on this way out too, or the next scan would be refused as if a run
  // were under way.
  EXPECT_FALSE(vm.IsRunning());
  EXPECT_FALSE(vm.IsCancelling());
  EXPECT_TRUE(vm.IsError());
  EXPECT_EQ(vm.StatusText().toStdString(), "The scan stopped on an unexpected error: queue broke");

  // The hook would throw again on the same file. Clearing empties the table, so the next status
  // starts with "Measured" and not with "Added".
  vm.BeforeFrameHandedOver = nullptr;
  vm.ClearScan();
  ASSERT_FALSE(Scan(Lights()));
  // Compares the first 24 characters, up to the blank after "frames". The rest may depend on how
  // many frames were stored before the error.
  EXPECT_EQ(vm.StatusText().toStdString().substr(0, 24), "Measured 5 light frames ");
  EXPECT_EQ(RowPaths().size(), 6u);
}

TEST_F(ScanRunTest, ClearAndIncludeAnyway) {
  MainViewModel& vm = Make();
  Brannic::App::Command* clear = vm.ClearScanCommand();
  EXPECT_FALSE(clear->CanExecute()) << "empty table";
  vm.SetFolderPath(QString::fromStdString(Lights().string()));
  // Left unfinished on purpose, so that the command can be checked during the run.
  auto run = vm.ScanAsync();
  EXPECT_FALSE(clear->CanExecute()) << "during a run";
  ASSERT_FALSE(RunToEnd(std::move(run)));
  EXPECT_TRUE(clear->CanExecute());

  const auto floatRow = RowOf("float_001.fits");
  const auto plain = RowOf("light_001.fits");
  // The float frame is left out because it looks stacked, which makes it the one row that the
  // include and leave-out commands can act on.
  ASSERT_TRUE(floatRow->IsLeftOut());
  Brannic::App::Command* include = vm.IncludeAnywayCommand();
  Brannic::App::Command* leaveOut = vm.LeaveOutCommand();
  QSignalSpy includeChanged(include, &Brannic::App::CommandBase::canExecuteChanged);

  vm.SetFrameSelection({plain});
  EXPECT_FALSE(include->CanExecute());
  const QString before = vm.StatusText();
  vm.IncludeAnyway();
  EXPECT_EQ(vm.StatusText(), before) << "nothing stacked-looking selected: no status";

  // A mixed selection is enough to enable the command, and it counts just the row it applies to:
  // "1 frame", not two. The float row is at index 1, which the check after the clear relies on.
  vm.SetFrameSelection({plain, floatRow});
  EXPECT_TRUE(include->CanExecute());
  EXPECT_FALSE(leaveOut->CanExecute());
  include->execute();
  EXPECT_EQ(vm.StatusText().toStdString(), "1 frame will be uploaded although it looks stacked.");
  EXPECT_TRUE(floatRow->ForceInclude());
  EXPECT_FALSE(include->CanExecute());
  EXPECT_TRUE(leaveOut->CanExecute());
  // A lower bound, since the two selections and the command may each send a notice.
  EXPECT_GE(includeChanged.count(), 2);
  leaveOut->execute();
  EXPECT_EQ(vm.StatusText().toStdString(), "1 frame left out again.");
  EXPECT_FALSE(floatRow->ForceInclude());

  // Attached right before the clear, so the one signal counted below belongs to it.
  QSignalSpy rowsChanged(&vm, &MainViewModel::rowsChanged);
  clear->execute();
  EXPECT_EQ(vm.StatusText().toStdString(), "Cleared. Choose a folder and press Scan.");
  EXPECT_FALSE(vm.IsError());
  EXPECT_TRUE(vm.AllRows().empty());
  EXPECT_EQ(vm.Rows()->Count(), 0);
  EXPECT_EQ(rowsChanged.count(), 1);
  EXPECT_TRUE(vm.FrameSummary().isEmpty());
  EXPECT_FALSE(clear->CanExecute());
  // The selection's rows are still alive; a new scan makes new rows.
  EXPECT_TRUE(vm.SelectedFrames()[1]->IsLeftOut());
  // Results still waiting to be written would otherwise count as new in the scan below, which
  // expects 7 known.
  RunToEnd(vm.Cache()->FlushAsync());
  ASSERT_FALSE(Scan(Lights()));
  EXPECT_EQ(vm.StatusText().toStdString(),
            "Measured 5 light frames · 1 new, 7 known from earlier scans · 1 could not be read · "
            "2 calibration frames (darks, flats, bias) skipped · 1 stacked or processed files skipped.")
      << "Clear forgets the calibration frames, which the stored scans serve again";
}

}  // namespace
}  // namespace Corvane::Test
