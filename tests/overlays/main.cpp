#include <gtest/gtest.h>

#include <ctime>

#include <QLocale>
#include <QtQml/qqmlextensionplugin.h>

#include "Views/AccessibleButton.h"
#include "app/App.h"

Q_IMPORT_QML_PLUGIN(Corvane_ViewsPlugin)

// The overlays run in the real main view, in the program's own application
// object (Inter, the Basic style under our controls), on Qt's offscreen
// platform unless QT_QPA_PLATFORM says otherwise (the screenshots run them
// on a virtual X display). Texts are American English, the zone fixed.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("TZ", "<+02>-2");
  tzset();
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  Corvane::App::App::ConfigurePlatform(qEnvironmentVariableIsSet("CORVANE_SOFTWARE_RENDERING") ||
                                       qgetenv("QT_QPA_PLATFORM") == "offscreen");
  Corvane::App::App app(argc, argv);
  // What a screen reader is offered, as the program's main window installs it.
  Corvane::App::Views::InstallAccessibleButtons();
  return RUN_ALL_TESTS();
}
