#pragma once

#include <QApplication>

namespace Corvane::App {

// The application object: the program's name, Inter as its font, Qt's own
// log at Warning and above, the controls' base style, and the UI thread's
// error hook. A QApplication, because the system folder picker is a widget
// dialog.
class App final : public QApplication {
  Q_OBJECT

 public:
  // What must be set before the application object exists: Qt's log filter
  // (QT_LOGGING_RULES still overrides it), the controls' base style ("Basic",
  // under our own controls, so no platform style leaks in) and, when asked
  // for, the scene graph's software renderer as the only renderer.
  static void ConfigurePlatform(bool softwareRendering);

  App(int& argc, char** argv);

  // An exception escaping the delivery of an event (a slot, a handler, a
  // posted call) goes to CrashReports::OnUiThreadError; the program goes on
  // when that allows it, and ends otherwise. Errors of asynchronous commands
  // are rethrown inside a posted event, so they arrive here too.
  bool notify(QObject* receiver, QEvent* event) override;

  static constexpr char kName[] = "Corvane Uploader";
  // The window's font size (device-independent units).
  static constexpr int kFontPixelSize = 13;
};

}  // namespace Corvane::App
