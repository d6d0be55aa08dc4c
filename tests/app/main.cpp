#include <gtest/gtest.h>

#include <QtGlobal>

#include "app/App.h"

// The shell's tests run inside the program's own application object, on Qt's
// offscreen platform with the software renderer.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  Corvane::App::App::ConfigurePlatform(true);
  Corvane::App::App app(argc, argv);
  return RUN_ALL_TESTS();
}
