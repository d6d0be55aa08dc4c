/*
 * Drives the main view model through its properties, commands and awaited tasks, and checks what
 * the user would see and what ends up on disk. Settings and files are prepared before Make(),
 * because the view model takes its starting state from them. A stored choice is checked by loading
 * the settings afresh, not by asking the view model again. Results that come from a worker are
 * awaited with Eventually() or RunToEnd(), which let the calling thread go on handling events.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <memory>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>

#include "storage/CrashReports.h"
#include "viewmodels/ViewModelTestSupport.h"

namespace Corvane::Test {
namespace {

namespace fs = std::filesystem;
using Brannic::App::CrashReports;

// Adds nothing to the shared fixture; the derived class only gives these tests a suite name of
// their own.
class MainViewModelTest : public ViewModelTest {};

// Runs the event loop until `done` holds (at most 5 s); whether it does.
template <class Done>
bool Eventually(Done done) {
  // The condition is tested before the deadline, so one that already holds passes without handling
  // an event, and one met in the last round still counts. The 10 ms cap returns control here even
  // under a steady stream of events, so the deadline is looked at again.
  QDeadlineTimer deadline(5000);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// The error colour lives once in C++ (the frame rows, which the status line
// borrows) and once in the views' theme; the two must not drift apart.
TEST(ErrorBrushTest, TheViewsThemeAndTheRowsAgree) {
  // The source folder is a string literal joined at compile time, so the test reads the theme from
  // the source tree whatever the working directory is.
  QFile theme(QStringLiteral(CORVANE_SOURCE_DIR "/Views/Theme.qml"));
  ASSERT_TRUE(theme.open(QIODevice::ReadOnly));
  // Exactly six hex digits must stand between the quotes. An eight-digit colour with alpha does
  // not match and fails the assertion below.
  const QRegularExpression bad(QStringLiteral(R"re(property color bad:\s*"(#[0-9A-Fa-f]{6})")re"));
  const QRegularExpressionMatch found = bad.match(QString::fromUtf8(theme.readAll()));
  ASSERT_TRUE(found.hasMatch()) << "Theme.qml names no bad colour";
  // Comparing rgba() reduces both colours to eight bits a channel, so how each QColor was built
  // plays no part.
  EXPECT_EQ(QColor(found.captured(1)).rgba(), Brannic::App::FrameRow::ErrorBrush().rgba());
  // The addresses are compared, not the values: the view model has to hand out the row's own
  // object, and an equal copy would fail.
  EXPECT_EQ(&MainViewModel::ErrorBrush(), &Brannic::App::FrameRow::ErrorBrush());
}

TEST_F(MainViewModelTest, StartsFromTheSettings) {
  m_settings.ScanSubfolders = false;
  m_settings.MeasureStars = false;
  m_settings.KeepScans = false;
  m_settings.ShowWelcome = false;
  m_settings.UiScale = 1.5;
  MainViewModel& vm = Make();
  EXPECT_EQ(vm.StatusText().toStdString(), "Choose a folder of FITS or XISF frames and press Scan.");
  EXPECT_FALSE(vm.IsError());
  EXPECT_EQ(vm.StatusBrush(), QColor(0xA9, 0xB4, 0xC0));
  EXPECT_FALSE(vm.ScanSubfolders());
  EXPECT_FALSE(vm.MeasureStars());
  EXPECT_FALSE(vm.KeepScans());
  EXPECT_EQ(vm.Cache(), nullptr);
  EXPECT_FALSE(vm.WelcomeVisible());
  EXPECT_FALSE(vm.ShowWelcomeOnStartup());
  EXPECT_DOUBLE_EQ(vm.UiScale(), 1.5);
  EXPECT_EQ(vm.ConfirmActionText().toStdString(), "Create");
  EXPECT_FALSE(fs::exists(ScansDb())) << "no cache is opened while stored scans are off";

  // Created after Make(), so it counts only the one change from the normal colour to the error
  // colour.
  QSignalSpy brush(&vm, &MainViewModel::statusBrushChanged);
  vm.SetStatus(QStringLiteral("Bad"), true);
  EXPECT_EQ(vm.StatusBrush(), QColor(0xF8, 0x51, 0x49));
  EXPECT_EQ(brush.count(), 1);

  // Choices are stored in the settings file as they change.
  vm.SetScanSubfolders(true);
  vm.SetMeasureStars(true);
  // Read only to print the file's content if the next check fails.
  const std::string stored = ReadText(m_folders.Config() / "Corvane" / "uploader.json");
  EXPECT_EQ(AppSettings::Load().ScanSubfolders, true) << stored;
  EXPECT_EQ(AppSettings::Load().MeasureStars, true);
}

TEST_F(MainViewModelTest, InterfaceScale) {
  MainViewModel& vm = Make();
  QSignalSpy transform(&vm, &MainViewModel::uiScaleTransformChanged);
  vm.ApplyAutoUiScale(1.25);
  EXPECT_DOUBLE_EQ(vm.UiScale(), 1.25);
  EXPECT_FALSE(m_settings.UiScalePicked) << "the automatic scale is not stored";
  // The setter for a picked scale writes this file, so its absence shows that the automatic scale
  // took another path and saved nothing.
  EXPECT_FALSE(fs::exists(m_folders.Config() / "Corvane" / "uploader.json"));
  EXPECT_EQ(transform.count(), 1);

  vm.SetUiScale(1.75);  // picked in the status bar
  EXPECT_TRUE(m_settings.UiScalePicked);
  EXPECT_DOUBLE_EQ(m_settings.UiScale, 1.75);
  EXPECT_DOUBLE_EQ(AppSettings::Load().UiScale, 1.75);
  EXPECT_EQ(vm.UiScaleTransform().m11(), 1.75);

  // UiScalePicked is set by now, so the automatic 1.0 is ignored and 1.75 stays.
  vm.ApplyAutoUiScale(1.0);
  EXPECT_DOUBLE_EQ(vm.UiScale(), 1.75) << "a picked scale wins";
  EXPECT_EQ(MainViewModel::UiScaleOptions(), (QList<double>{1.0, 1.25, 1.5, 1.75, 2.0}));
}

TEST_F(MainViewModelTest, SurfacesAndWelcome) {
  MainViewModel& vm = Make();
  QSignalSpy frames(&vm, &MainViewModel::isFramesSurfaceChanged);
  vm.ShowUploadCommand()->execute();
  EXPECT_TRUE(vm.IsUploadSurface());
  EXPECT_FALSE(vm.IsFramesSurface());
  vm.ShowFramesCommand()->execute();
  EXPECT_TRUE(vm.IsFramesSurface());
  // Two signals: one on leaving the frames surface for the upload surface, one on coming back.
  EXPECT_EQ(frames.count(), 2);

  // Fatal, because dismissing a welcome that was never shown would prove nothing.
  ASSERT_TRUE(vm.WelcomeVisible());
  vm.SetShowWelcomeOnStartup(false);
  vm.DismissWelcomeCommand()->execute();
  EXPECT_FALSE(vm.WelcomeVisible());
  EXPECT_FALSE(AppSettings::Load().ShowWelcome) << "the next start shows no welcome";
}

TEST_F(MainViewModelTest, StoredScansTexts) {
  // One call of StoredScansText(): whether the cache is open, the frames and bytes in it, and the
  // text expected for them.
  struct Row {
    const char* name;
    bool open;
    std::int64_t frames, bytes;
    std::string text;
  };
  // Megabytes are units of 1048576 bytes. 3565158 bytes are 3.4 of them and read as 3 MB, while
  // 921600 bytes are 0.88 and read as under 1 MB, not rounded up to 1. With the cache open, zero
  // frames mean nothing is stored even if the file takes 40960 bytes; with it closed, the bytes
  // alone decide.
  const Row rows[] = {
      {"nothing", true, 0, 0, "Nothing stored."},
      {"nothing, off", false, 0, 0, "Nothing stored."},
      {"1,500 frames in 3.4 MB", true, 1500, 3565158, "1,500 frames · 3 MB on disk."},
      {"1,500 frames in 900 KB", true, 1500, 921600, "1,500 frames · under 1 MB on disk."},
      {"one frame", true, 1, 2000, "1 frame · under 1 MB on disk."},
      {"open, empty file", true, 0, 40960, "Nothing stored."},
      {"off", false, 0, 3565158, "3 MB on disk, not used while this is off."},
      {"grouped megabytes", true, 2, 1536LL * 1048576, "2 frames · 1,536 MB on disk."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(MainViewModel::StoredScansText(row.open, row.frames, row.bytes).toStdString(), row.text);
  }
}

TEST_F(MainViewModelTest, StoredScansOnAndOffAndDelete) {
  MainViewModel& vm = Make();
  // This scan stores seven frames, the number that the later summaries and row counts rest on.
  ASSERT_FALSE(Scan(Lights()));
  ASSERT_FALSE(RunToEnd(vm.OpenSettingsAsync()));
  EXPECT_TRUE(vm.IsSettingsVisible());
  EXPECT_EQ(vm.StoredScansSummary().toStdString(), "7 frames · under 1 MB on disk.");

  // Off: the cache closes, the file stays and is reported as unused.
  vm.SetKeepScans(false);
  EXPECT_EQ(vm.Cache(), nullptr);
  EXPECT_FALSE(AppSettings::Load().KeepScans);
  // The cache is gone at once, but the summary is counted anew on a worker, so its text has to be
  // awaited.
  EXPECT_TRUE(Eventually([&] {
    return vm.StoredScansSummary() == QStringLiteral("under 1 MB on disk, not used while this is off.");
  }));
  // Opening the cache again finds the same seven frames, which shows that switching off discarded
  // none.
  vm.SetKeepScans(true);
  ASSERT_NE(vm.Cache(), nullptr);
  EXPECT_TRUE(Eventually([&] { return vm.StoredScansSummary() == QStringLiteral("7 frames · under 1 MB on disk."); }));

  // Delete asks first; cancelling deletes nothing.
  Brannic::App::Command* remove = vm.DeleteStoredScansCommand();
  EXPECT_TRUE(remove->CanExecute());
  remove->execute();
  EXPECT_TRUE(vm.IsConfirmVisible());
  EXPECT_EQ(vm.ConfirmTitle().toStdString(), "Delete the stored scans?");
  EXPECT_EQ(vm.ConfirmMessage().toStdString(),
            "Every frame will be read from disk again on its next scan. The frames themselves are not touched.");
  EXPECT_EQ(vm.ConfirmActionText().toStdString(), "Delete");
  EXPECT_TRUE(vm.IsConfirmDestructive());
  vm.CancelConfirmCommand()->execute();
  EXPECT_FALSE(vm.IsConfirmVisible());
  EXPECT_EQ(StoredRows(), 7);

  remove->execute();
  vm.ConfirmCommand()->execute();
  // Waiting for the summary first ensures the deletion is over before the status and the rows are
  // checked.
  EXPECT_TRUE(Eventually([&] { return vm.StoredScansSummary() == QStringLiteral("Nothing stored."); }));
  EXPECT_EQ(vm.StatusText().toStdString(), "Deleted the stored scans.");
  EXPECT_FALSE(vm.IsError());
  EXPECT_EQ(StoredRows(), 0);
  vm.CloseSettingsCommand()->execute();
  EXPECT_FALSE(vm.IsSettingsVisible());
}

TEST_F(MainViewModelTest, ClosingWhileTheStoredScansAreCountedEndsTheRefreshQuietly) {
  MainViewModel& vm = Make();
  ASSERT_FALSE(Scan(Lights()));
  ASSERT_NE(vm.Cache(), nullptr);
  // The statistics worker waits until the view model is gone.
  struct Gate {
    // Atomic because the worker sets it while the test thread polls it.
    std::atomic<bool> entered{false};
    std::promise<void> release;
  };
  // Shared with the hook, so the gate lives as long as either side still needs it.
  const auto gate = std::make_shared<Gate>();
  // A shared future can be copied along with the lambda that holds it; a plain std::future would
  // make that lambda move-only.
  std::shared_future<void> released = gate->release.get_future().share();
  vm.BeforeStoredScansStats = [gate, released] {
    gate->entered = true;
    released.wait();
  };
  vm.DeleteStoredScansCommand();  // re-queried by the refresh's last step
  QCoro::Task<> open = vm.OpenSettingsAsync();
  // Kept and asserted only after the release. A fatal failure here would leave the test with the
  // worker still blocked at the gate.
  const bool held = Eventually([&] { return gate->entered.load(); });
  // Taken before the reset, so the worker can still be waited for once the view model is gone.
  const std::shared_ptr<Brannic::App::ViewModels::WorkerTracker> workers = vm.Workers();
  // The destructor has to return while the worker is blocked. If it waited for that worker the
  // test would hang, since the gate opens only on the next line.
  m_vm.reset();
  gate->release.set_value();
  ASSERT_TRUE(held);
  workers->WaitIdle();
  // The refresh resumes after the worker and ends without touching the
  // destroyed view model.
  EXPECT_FALSE(RunToEnd(std::move(open)));
}

TEST_F(MainViewModelTest, AReplacedConfirmRunsOnlyTheSecondAction) {
  MainViewModel& vm = Make();
  int first = 0;
  int second = 0;
  vm.RequestConfirm(QStringLiteral("One"), QStringLiteral("m1"), [&] { ++first; }, QStringLiteral("Create"), false);
  // The second request replaces the first one's texts and action; the first action is dropped, not
  // queued.
  vm.RequestConfirm(QStringLiteral("Two"), QStringLiteral("m2"), [&] { ++second; }, QStringLiteral("Go"), true);
  EXPECT_EQ(vm.ConfirmTitle().toStdString(), "Two");
  vm.Confirm();
  vm.Confirm();  // nothing pending any more
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  EXPECT_FALSE(vm.IsConfirmVisible());
}

TEST_F(MainViewModelTest, CrashOverlay) {
  // A report left pending by the last run shows at start.
  const fs::path folder = m_folders.Data() / "Corvane" / "crash-reports";
  fs::create_directories(folder);
  const fs::path report = folder / "crash-20240501-120000-000.txt";
  WriteText(report, "Corvane Uploader 1.0\nOutcome: The app closed\n");
  // The marker file holds the path of the report. Both files must exist before Make(), which is
  // when the pending report is picked up.
  WriteText(folder / "pending", report.string());
  MainViewModel& vm = Make();
  EXPECT_TRUE(vm.CrashVisible());
  EXPECT_EQ(vm.CrashTitle().toStdString(), "The app closed unexpectedly last time");
  EXPECT_EQ(vm.CrashMessage().toStdString(),
            "It hit an error it could not recover from. Your frames were not touched. A report was saved; sending "
            "it helps get this fixed.");
  EXPECT_EQ(vm.CrashReportPath().toStdString(), report.string());
  EXPECT_EQ(vm.CrashReportText().toStdString(), "Corvane Uploader 1.0\nOutcome: The app closed\n");
  vm.CloseCrashCommand()->execute();
  EXPECT_FALSE(vm.CrashVisible());

  // A UI-thread error the program survives shows the other text.
  ASSERT_TRUE(CrashReports::OnUiThreadError(std::make_exception_ptr(std::runtime_error("survived"))));
  EXPECT_TRUE(vm.CrashVisible());
  EXPECT_EQ(vm.CrashTitle().toStdString(), "Something went wrong");
  // Deleted before the text of this second report is asked for, so reading it fails and the path
  // takes its place.
  fs::remove(vm.CrashReportPath().toStdString());
  EXPECT_EQ(vm.CrashReportText(), vm.CrashReportPath()) << "an unreadable report is copied as its path";

  // The folder that nothing opens.
  vm.OpenFolder = [](const QString&) { return false; };
  vm.OpenCrashFolderCommand()->execute();
  EXPECT_TRUE(vm.IsError());
  EXPECT_EQ(vm.StatusText().toStdString(), "Could not open " + folder.string() + ": no program opened it.");

  // A destroyed view model hears no more reports.
  Drop();
  // The report is still handled, with true returned, when no view model is left to show it.
  EXPECT_TRUE(CrashReports::OnUiThreadError(std::make_exception_ptr(std::logic_error("after"))));
}

}  // namespace
}  // namespace Corvane::Test
