#include <gtest/gtest.h>

#include <ctime>

#include <QGuiApplication>
#include <QLocale>

// The main view's logic runs on a Qt event loop with a GUI application
// (offscreen), over real view models.
// Texts use the user's culture and dates the computer's zone, so both are
// fixed for the whole run: American English, and a zone two hours ahead of
// UTC all year (no daylight saving), so that a frame's UTC and local dates
// can differ. A test that needs another zone sets its own and restores this.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("TZ", "<+02>-2");
  tzset();
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QGuiApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
