#include <gtest/gtest.h>

#include <QGuiApplication>

// Frame rows, commands and their notices live on a Qt event loop; the QML
// check of the row's bindings needs a GUI application (offscreen in tests).
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
