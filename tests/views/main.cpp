#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

#include "app/App.h"

Q_IMPORT_QML_PLUGIN(Corvane_ViewsPlugin)

// The views' Qt Quick tests run in the program's own application object
// (Inter registered, the log filter, the Basic style, the software renderer),
// on Qt's offscreen platform.
class Setup : public QObject {
  Q_OBJECT

 public slots:
  void qmlEngineAvailable(QQmlEngine* engine) { engine->addImportPath(QStringLiteral("qrc:/")); }
};

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  Corvane::App::App::ConfigurePlatform(true);
  Corvane::App::App app(argc, argv);
  Setup setup;
  return quick_test_main_with_setup(argc, argv, "views", CORVANE_QML_TEST_DIR, &setup);
}

#include "main.moc"
