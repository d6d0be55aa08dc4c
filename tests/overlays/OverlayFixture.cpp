#include "overlays/OverlayFixture.h"

#include <QDir>

#include "storage/SyncPaths.h"
#include "support/TestSupport.h"

namespace Corvane::Test {

OverlayTest::~OverlayTest() {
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

std::string OverlayTest::StoredSetting(const char* key) const {
  const QString file = QDir(Brannic::App::Sync::SyncPaths::Directory()).filePath(QStringLiteral("uploader.json"));
  return RunPython("import json, sys\nprint(json.dumps(json.load(open(sys.argv[1])).get(sys.argv[2])))\n",
                   {file.toStdString(), key});
}

}  // namespace Corvane::Test
