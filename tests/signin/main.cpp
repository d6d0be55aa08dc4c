// The sign-in suite runs its coroutines in a real Qt event loop and keeps the
// sign-in log, the settings and the saved sign-in out of the user's folders.
// The secret store is whatever the environment offers: tools/with-keyring.sh
// gives it a throw-away gnome-keyring, and the NoSecretStore cases run with a
// session bus address that leads nowhere.

#include <gtest/gtest.h>

#include <cstdlib>

#include <QCoreApplication>

#include "storage/SyncLog.h"
#include "support/TestSupport.h"

int main(int argc, char** argv) {
  const Corvane::Test::TempDir home;
  setenv("HOME", home.Path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home.Path() / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home.Path() / "data").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The log's path is fixed by its first use: here, inside the temporary home.
  Brannic::App::Sync::SyncLog::Path();

  QCoreApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
