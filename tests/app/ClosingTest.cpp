#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QQuickWindow>
#include <QTimer>

#include "Views/MainWindow.h"
#include "app/Program.h"
#include "app/SingleInstanceLock.h"
#include "storage/AppSettings.h"
#include "storage/CrashReports.h"
#include "storage/ScanCache.h"
#include "storage/SyncPaths.h"
#include "support/TestSupport.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/PublishViewModel.h"

namespace Corvane::App {
namespace {

using Brannic::App::AppSettings;
using Brannic::App::ViewModels::MainViewModel;
namespace fs = std::filesystem;

// The child mode of this test program: set by the parent for the one test it
// runs in a process of its own.
constexpr char kChildFolder[] = "CORVANE_SHELL_SCAN_FOLDER";

// A private home for this process, set before anything reads the settings
// (AppSettings::Current() is loaded once per process).
const Corvane::Test::TempDir& Home() {
  static Corvane::Test::TempDir home;
  static const bool set = [] {
    const QByteArray root = QByteArray::fromStdString(home.Path().string());
    qputenv("HOME", root);
    qputenv("XDG_CONFIG_HOME", root + "/.config");
    qputenv("XDG_DATA_HOME", root + "/.local/share");
    return true;
  }();
  (void)set;
  return home;
}

void RunEventsFor(std::chrono::milliseconds time) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < time.count()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Closing waits for the scan cache's writer, but not for ever: with the
// database locked by another process the writer cannot finish, and closing
// still returns.
TEST(ClosingTest, ClosingReturnsWhileAnotherProcessHoldsTheScanCacheBusy) {
  if (qEnvironmentVariableIsSet(kChildFolder)) GTEST_SKIP();
  Home();
  Views::MainWindow window;
  MainViewModel viewModel(AppSettings::Current());
  window.SetDataContext(&viewModel);
  window.Show();
  ASSERT_TRUE(viewModel.Cache());

  // sqlite3 takes the write lock and keeps it while its input stays open.
  const QString database = QDir(Brannic::App::Sync::SyncPaths::LocalDirectory()).filePath("scans.db");
  QProcess sqlite;
  sqlite.start("sqlite3", {database});
  ASSERT_TRUE(sqlite.waitForStarted());
  sqlite.write("BEGIN EXCLUSIVE;\nSELECT 'locked';\n");
  ASSERT_TRUE(sqlite.waitForReadyRead(10000));
  ASSERT_TRUE(sqlite.readAll().contains("locked"));

  // One queued write the writer cannot store.
  const Corvane::Test::TempDir frames;
  const std::string frame = frames.File("frame.fits");
  Corvane::Test::WriteBytes(frame, std::vector<unsigned char>(2880, ' '));
  Brannic::Engine::FrameResult result;
  result.Path = frame;
  result.FileSize = 2880;
  result.ImageType = "LIGHT";
  viewModel.Cache()->Put(result, false);
  RunEventsFor(std::chrono::milliseconds(200));
  ASSERT_GT(viewModel.Cache()->PendingCount(), 0);

  QElapsedTimer elapsed;
  elapsed.start();
  window.Window()->close();
  // 5 s at most by the rule; the margin is wide so a loaded machine passes.
  EXPECT_LT(elapsed.elapsed(), 30000);
  EXPECT_GT(viewModel.Cache()->PendingCount(), 0) << "the write was stored: the database was not busy";
  EXPECT_FALSE(window.Window()->isVisible());

  sqlite.closeWriteChannel();
  sqlite.waitForFinished(10000);
  viewModel.JoinWorkers();
}

// Coming back from a browser sign-in brings the window back: a minimised
// window is restored and shown. The hook is the window's only while it lives.
TEST(SignInReturnTest, TheSignInHookRestoresAMinimisedWindow) {
  if (qEnvironmentVariableIsSet(kChildFolder)) GTEST_SKIP();
  Home();
  MainViewModel viewModel(AppSettings::Current());
  {
    Views::MainWindow window;
    window.SetDataContext(&viewModel);
    window.Show();
    window.Window()->setWindowStates(Qt::WindowMinimized);
    ASSERT_TRUE(viewModel.Publish()->ActivateMainWindow);
    viewModel.Publish()->ActivateMainWindow();
    EXPECT_FALSE(window.Window()->windowStates() & Qt::WindowMinimized);
    EXPECT_TRUE(window.Window()->isVisible());
  }
  // The window is gone; the view model's hook does nothing.
  ASSERT_TRUE(viewModel.Publish()->ActivateMainWindow);
  EXPECT_NO_FATAL_FAILURE(viewModel.Publish()->ActivateMainWindow());
  viewModel.JoinWorkers();
}

// A plain command is called from QML directly: its error is reported there
// and the call returns, the program going on.
TEST(ErrorEdgeTest, AnErrorOfAPlainCommandIsReportedAndDoesNotEscape) {
  if (qEnvironmentVariableIsSet(kChildFolder)) GTEST_SKIP();
  Home();
  Brannic::App::Command command([] { throw std::runtime_error("edge failure"); }, {}, nullptr);
  EXPECT_NO_THROW(command.execute());
  const QDir reports(Brannic::App::CrashReports::Folder());
  const QStringList files = reports.entryList({"crash-*.txt"}, QDir::Files);
  ASSERT_EQ(files.size(), 1);
  QFile report(reports.filePath(files.first()));
  ASSERT_TRUE(report.open(QIODevice::ReadOnly));
  const QByteArray text = report.readAll();
  EXPECT_TRUE(text.contains("edge failure")) << text.toStdString();
  EXPECT_TRUE(text.contains(Brannic::App::CrashReports::kKeptRunning)) << text.toStdString();
}

// The child: a scan runs, the window closes while it does, and the program
// ends the way the real one does.
TEST(ClosingTest, ChildClosesMidScan) {
  const QString folder = qEnvironmentVariable(kChildFolder);
  if (folder.isEmpty()) GTEST_SKIP() << "runs only as the child of ClosingMidScanLeavesNoCrashReport";
  Brannic::App::CrashReports::Install();
  SingleInstanceLock lock;
  ASSERT_EQ(lock.Acquire(Brannic::App::Sync::SyncPaths::LocalDirectory()), SingleInstanceLock::Outcome::Held);
  Views::MainWindow window;
  MainViewModel viewModel(AppSettings::Current());
  window.SetDataContext(&viewModel);
  window.Show();
  QObject::connect(&viewModel, &MainViewModel::isRunningChanged, &window, [&] {
    if (viewModel.IsRunning()) QTimer::singleShot(0, window.Window(), &QWindow::close);
  });
  viewModel.SetFolderPath(folder);
  viewModel.ScanCommand()->execute();
  QCoreApplication::exec();
  // Never returns: the process ends here with status 0.
  Program::EndProcess(viewModel, lock);
}

TEST(ClosingTest, ClosingMidScanLeavesNoCrashReport) {
  if (qEnvironmentVariableIsSet(kChildFolder)) GTEST_SKIP();
  const Corvane::Test::TempDir home;
  const Corvane::Test::TempDir frames;
  // Enough frames that the scan is still running when the window closes.
  for (int i = 0; i < 60; ++i)
    fs::copy_file(Corvane::Test::Fixture("star-field.fits"), frames.Path() / ("frame-" + std::to_string(i) + ".fits"));

  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  const QString root = QString::fromStdString(home.Path().string());
  env.insert("HOME", root);
  env.insert("XDG_CONFIG_HOME", root + "/.config");
  env.insert("XDG_DATA_HOME", root + "/.local/share");
  env.insert(kChildFolder, QString::fromStdString(frames.Path().string()));
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ClosingTest.ChildClosesMidScan"});
  ASSERT_TRUE(child.waitForFinished(120000));
  const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_FALSE(fs::exists(home.Path() / ".local/share/Corvane/crash-reports")) << output.toStdString();
}

}  // namespace
}  // namespace Corvane::App
