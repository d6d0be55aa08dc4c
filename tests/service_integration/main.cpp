// The loopback suite runs its coroutines in a real Qt event loop, and keeps
// the sign-in log out of the user's folders.

#include <gtest/gtest.h>

#include <cstdlib>

#include <QCoreApplication>

#include "support/TestSupport.h"

int main(int argc, char** argv) {
  // The log's path is fixed on its first use: point the per-user folders at a
  // temporary home before anything runs.
  const Corvane::Test::TempDir home;
  setenv("HOME", home.Path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home.Path() / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home.Path() / "data").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);

  QCoreApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
