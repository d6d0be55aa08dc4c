/*
 * Builds a main view model and its window for a test, opens overlays over them and takes both down
 * again. Start has to run before the Show methods, which go through m_vm and m_view, null until
 * then. Each Show method changes view model state and then settles the window, so a test can check
 * the overlay on return.
 */
#include "overlays/OverlayFixture.h"

#include <QDir>

#include "storage/SyncPaths.h"
#include "support/TestSupport.h"

namespace Corvane::Test {

OverlayTest::~OverlayTest() {
  // The view goes first, because its window is bound to the view model. m_vm is still null when
  // the test never called Start.
  m_view.reset();
  if (m_vm) m_vm->JoinWorkers();
  m_vm.reset();
}

void OverlayTest::Start(bool welcome) {
  const QByteArray scale = qgetenv("CORVANE_SCREENSHOT_SCALE");
  if (!scale.isEmpty()) m_scale = scale.toDouble();
  m_settings.ShowWelcome = welcome;
  m_vm = std::make_unique<MainViewModel>(m_settings);
  m_view = std::make_unique<OverlayView>(*m_vm, m_scale);
}

void OverlayTest::BindNewLocationToFixture() {
  Item("NewLocationOverlay")->setProperty("batch", QVariant::fromValue(m_batch.get()));
  m_view->Settle();
}

void OverlayTest::ShowPreview() {
  AddFrames("M31", 3,
            Joined(kHillSite, {{"RA", "10.6847"}, {"DEC", "41.2687"}, {"EXPTIME", "300"}, {"FILTER", "Ha"},
                               {"GAIN", "100"}, {"CCD-TEMP", "-10"}}));
  Rebuild();
  m_vm->PreviewUpload(*m_batch, {});
  m_view->Settle();
}

void OverlayTest::ShowSettings() {
  m_vm->OpenSettingsCommand()->execute();
  m_view->Settle();
}

void OverlayTest::ShowConfirm(bool destructive) {
  // The action is an empty lambda, so confirming deletes nothing.
  m_vm->RequestConfirm(QStringLiteral("Delete the stored scans?"), QStringLiteral("Every stored measurement goes."),
                       [] {}, QStringLiteral("Delete"), destructive);
  m_view->Settle();
}

void OverlayTest::ShowNewLocation() {
  BindNewLocationToFixture();
  m_account.SignIn(QStringLiteral("ann"));
  // front() must not be called on an empty list, so frames are added only when there is no group
  // yet.
  if (m_batch->Groups().empty()) {
    AddFrames("M31", 3, kHillSite);
    Rebuild();
  }
  m_batch->OpenNewLocation({m_batch->Groups().front()});
  m_view->Settle();
}

void OverlayTest::ShowFolderPicker() {
  QCoro::waitFor(m_vm->FolderPicker()->OpenAsync());
  m_view->Settle();
}

void OverlayTest::ShowCrash() {
  m_vm->ShowCrash(QStringLiteral("/home/ann/.local/share/Corvane/crash-reports/crash-20250914-231500.txt"),
                  QStringLiteral("Something went wrong"),
                  QStringLiteral("The app kept running. The report below has the details."));
  m_view->Settle();
}

void OverlayTest::ShowAll() {
  ShowPreview();
  ShowSettings();
  ShowConfirm();
  ShowNewLocation();
  ShowFolderPicker();
  ShowCrash();
}

std::string OverlayTest::StoredSetting(const char* key) const {
  const QString file = QDir(Brannic::App::Sync::SyncPaths::Directory()).filePath(QStringLiteral("uploader.json"));
  // The value comes back as JSON text: a string keeps its quotes, and a missing key reads as null.
  return RunPython("import json, sys\nprint(json.dumps(json.load(open(sys.argv[1])).get(sys.argv[2])))\n",
                   {file.toStdString(), key});
}

}  // namespace Corvane::Test
