#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>

#include <QEventLoop>
#include <QLocale>
#include <QQmlEngine>
#include <QStringList>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

#include <qcoro/qcorotask.h>

#include "app/App.h"
#include "storage/AppSettings.h"
#include "storage/StorageTestSupport.h"
#include "support/TestSupport.h"
#include "viewmodels/MainViewModel.h"

Q_IMPORT_QML_PLUGIN(Corvane_ViewsPlugin)

namespace {

using Brannic::App::AppSettings;
using Brannic::App::RecentFolder;
using Brannic::App::ViewModels::MainViewModel;
namespace fs = std::filesystem;

// What the surface tests drive: one real main view model over settings in a
// temporary home, scans of the "grid" fixture frames (tools/fixtures/
// gen_grid.py) run to their end, and a hold on the scan's workers. QML sees
// it as the singleton Fixture of Corvane.Test.
class Fixture : public QObject {
  Q_OBJECT
  Q_PROPERTY(MainViewModel* viewModel READ ViewModel CONSTANT)

 public:
  Fixture() {
    fs::copy(Corvane::Test::FixtureDir() / "grid", Grid(), fs::copy_options::recursive);
    // A remembered archive, scanned with its subfolders long ago, that has
    // since gained a folder of frames: the start-up search finds it.
    fs::create_directories(m_archive.Path() / "M31");
    fs::copy_file(Grid() / "night1" / "a.fits", m_archive.Path() / "M31" / "a.fits");
    RecentFolder archive;
    archive.Path = QString::fromStdString(m_archive.Path().string());
    archive.Subfolders = true;
    archive.Scanned.Wall = Brannic::Engine::UtcTime(std::chrono::sys_days(std::chrono::year{2020} / 1 / 1));
    archive.Frames = 1;
    m_settings.RecentFolders = {archive};
    m_settings.ShowWelcome = false;
    m_vm = std::make_unique<MainViewModel>(m_settings);
    m_vm->BeforeFrameHandedOver = [this](const std::string&) {
      std::unique_lock lock(m_holdMutex);
      if (m_passing < 0) return;
      if (m_passing > 0) {
        --m_passing;
        return;
      }
      m_released.wait(lock, [this] { return m_passing < 0; });
    };
  }
  ~Fixture() override {
    release();
    m_vm->JoinWorkers();
  }

  MainViewModel* ViewModel() const { return m_vm.get(); }

  // The grid fixture folder (a copy), or a folder in it.
  Q_INVOKABLE QString folder(const QString& relative = {}) const {
    return QString::fromStdString((relative.isEmpty() ? Grid() : Grid() / relative.toStdString()).string());
  }

  // Clears the table and scans `folders` (a folder-set text) to the end of
  // the scan command, session-file step included; the status it ended on.
  Q_INVOKABLE QString scan(const QString& folders, bool subfolders) {
    m_vm->ClearScan();
    m_vm->SetScanSubfolders(subfolders);
    m_vm->SetFolderPath(folders);
    QEventLoop loop;
    bool done = false;
    auto run = [](MainViewModel& vm, bool& done, QEventLoop& loop) -> QCoro::Task<> {
      co_await vm.ScanAsync();
      done = true;
      loop.quit();
    }(*m_vm, done, loop);
    if (!done) loop.exec();
    return m_vm->StatusText();
  }

  // The file names of the frames the view model holds as selected, in the
  // order it was given them.
  Q_INVOKABLE QStringList selectedFrames() const {
    QStringList names;
    for (const auto& row : m_vm->SelectedFrames())
      names << QString::fromStdString(fs::path(row->Result().Path).filename().string());
    return names;
  }

  // From now on the scan hands over `count` more frames and then holds its
  // workers until release().
  Q_INVOKABLE void holdAfter(int count) {
    std::lock_guard lock(m_holdMutex);
    m_passing = count;
  }
  Q_INVOKABLE void release() {
    {
      std::lock_guard lock(m_holdMutex);
      m_passing = -1;
    }
    m_released.notify_all();
  }

 private:
  fs::path Grid() const { return m_frames.Path() / "grid"; }

  Corvane::Test::UserFolders m_folders;
  Corvane::Test::TempDir m_frames;
  Corvane::Test::TempDir m_archive;
  AppSettings m_settings;
  std::unique_ptr<MainViewModel> m_vm;
  std::mutex m_holdMutex;
  std::condition_variable m_released;
  int m_passing = -1;  // frames still let through; -1: no hold
};

class Setup : public QObject {
  Q_OBJECT

 public slots:
  void qmlEngineAvailable(QQmlEngine* engine) {
    engine->addImportPath(QStringLiteral("qrc:/"));
    if (m_fixture) return;
    m_fixture = std::make_unique<Fixture>();
    qmlRegisterSingletonInstance("Corvane.Test", 1, 0, "Fixture", m_fixture.get());
  }
  void cleanupTestCase() { m_fixture.reset(); }

 private:
  std::unique_ptr<Fixture> m_fixture;
};

}  // namespace

// The sessions and frames surface and the main view's frame in Qt Quick Test,
// in the program's own application object on Qt's offscreen platform, over a
// real main view model and real scans. Numbers and dates read in American
// English and UTC.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("TZ", "UTC");
  tzset();
  Corvane::App::App::ConfigurePlatform(true);
  Corvane::App::App app(argc, argv);
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  Setup setup;
  return quick_test_main_with_setup(argc, argv, "surface", CORVANE_QML_TEST_DIR, &setup);
}

#include "main.moc"
