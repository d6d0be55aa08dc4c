#include <gtest/gtest.h>

#include <ctime>

#include <QLocale>
#include <QtQml/qqmlextensionplugin.h>

#include "Views/AccessibleButton.h"
#include "app/App.h"

Q_IMPORT_QML_PLUGIN(Corvane_ViewsPlugin)

// The real main view in the program's own application object (Inter, the
// Basic style, the software renderer) on Qt's offscreen platform, with the
// culture and zone fixed: American English, two hours ahead of UTC.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("TZ", "<+02>-2");
  tzset();
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  Corvane::App::App::ConfigurePlatform(true);
  Corvane::App::App app(argc, argv);
  // What a screen reader is offered, as the program's main window installs it.
  Corvane::App::Views::InstallAccessibleButtons();
  return RUN_ALL_TESTS();
}
