#include "app/App.h"

#include <exception>

#include <QFont>
#include <QFontDatabase>
#include <QLoggingCategory>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include "sessions/Commands.h"

namespace Corvane::App {

void App::ConfigurePlatform(bool softwareRendering) {
  // Qt's own categories below Warning are off; rules given in QT_LOGGING_RULES
  // are applied after these, so a developer can still turn one on.
  QLoggingCategory::setFilterRules(QStringLiteral("qt.*.debug=false\nqt.*.info=false"));
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  if (softwareRendering) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

App::App(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QString::fromLatin1(kName));
  // Inter from the resources is the font of every text; the window's size
  // is its default size.
  for (const char* face : {"Regular", "SemiBold", "Bold"})
    QFontDatabase::addApplicationFont(QStringLiteral(":/Corvane/Views/fonts/Inter-%1.otf").arg(QLatin1String(face)));
  QFont font(QStringLiteral("Inter"));
  font.setPixelSize(kFontPixelSize);
  setFont(font);
  // The UI thread's hook: errors of asynchronous commands come back inside a
  // posted event, rethrown there, so notify() handles them like any other.
  Brannic::App::SetEscapedErrorHook([](const std::exception_ptr& error) { std::rethrow_exception(error); });
}

bool App::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    // Reports the error, and ends the process when too many come at once.
    Brannic::App::DefaultEscapedErrorHook(std::current_exception());
    return false;
  }
}

}  // namespace Corvane::App
