#include "app/Program.h"

#include <cstdio>
#include <cstdlib>

#include <QQuickWindow>
#include <QUrl>
#include <QtQml/qqmlextensionplugin.h>

#include "Views/MainWindow.h"
#include "app/App.h"
#include "app/HeapReserve.h"
#include "app/SingleInstanceLock.h"
#include "service/ClientIdentity.h"
#include "storage/AppSettings.h"
#include "storage/CrashReports.h"
#include "storage/SyncLog.h"
#include "storage/SyncPaths.h"
#include "storage/SyncSettings.h"
#include "viewmodels/MainViewModel.h"

// The views' QML module is linked in statically.
Q_IMPORT_QML_PLUGIN(Corvane_ViewsPlugin)

namespace Corvane::App {

namespace {

using Brannic::App::AppSettings;
using Brannic::App::CrashReports;
using Brannic::App::Sync::SyncPaths;
using Brannic::App::Sync::SyncSettings;
using Brannic::App::ViewModels::MainViewModel;

const QString kServerOption = QStringLiteral("--server");

void WriteLine(const QString& line) {
  const QByteArray bytes = (line + QLatin1Char('\n')).toLocal8Bit();
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
  std::fflush(stderr);
}

// The scheme's own port, which the normalised address leaves out.
int DefaultPort(const QString& scheme) { return scheme == QLatin1String("https") ? 443 : 80; }

// The application from its start to the window's closing, then the end of
// the process.
[[noreturn]] void RunDesktopLifetime(int& argc, char** argv, SingleInstanceLock& lock) {
  App::ConfigurePlatform(Program::SoftwareRendering);
  App app(argc, argv);
  // The window first (its constructor reads the settings), then the view
  // model, which the window hands to the view before showing itself.
  Views::MainWindow window;
  MainViewModel viewModel(AppSettings::Current());
  window.SetDataContext(&viewModel);
  window.Show();
  // Once the window has shown itself, the UI thread's heap is readied for
  // the cells a first scan makes.
  QObject::connect(
      window.Window(), &QQuickWindow::frameSwapped, &app, [&app] { ReserveUiHeap(&app); }, Qt::SingleShotConnection);
  App::exec();
  Program::EndProcess(viewModel, lock);
}

}  // namespace

std::optional<QString> Program::ServerArgument(const QStringList& args) {
  // 1. The last value given wins; "--server" takes the argument after it,
  // which is then read like any other.
  std::optional<QString> value;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& arg = args[i];
    if (arg == kServerOption && i + 1 < args.size())
      value = args[i + 1];
    else if (arg.size() >= 9 && arg.startsWith(kServerOption + QLatin1Char('=')))
      value = arg.mid(9);
  }
  // 2. No option.
  if (!value) return std::nullopt;
  // 3. An absolute http(s) address with a host.
  QUrl url(value->trimmed(), QUrl::TolerantMode);
  const QString scheme = url.scheme();
  if (!url.isValid() || url.isRelative() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
      url.host().isEmpty()) {
    // 4. Rejected: the value as given, its user information masked.
    WriteLine(QString::fromLatin1(kServerRejected) + Brannic::App::Sync::SyncLog::MaskUserInfo(*value));
    return std::nullopt;
  }
  // 5. Scheme and authority, then the path without its trailing slashes.
  if (url.port() == DefaultPort(scheme)) url.setPort(-1);
  QString path = url.path(QUrl::FullyEncoded);
  while (path.endsWith(QLatin1Char('/'))) path.chop(1);
  return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString(QUrl::FullyEncoded) +
         path;
}

bool Program::WantsSoftwareRendering(const QStringList& args, const QByteArray& environmentValue) {
  return args.contains(QStringLiteral("--software-rendering"), Qt::CaseSensitive) || environmentValue == "1";
}

void Program::ConfigureProcess(const QStringList& args) {
  // 1. The process-wide values, in this order.
  SyncPaths::SetFolderName(QStringLiteral("Corvane"));
  Brannic::App::Sync::ClientIdentity::SetClientId(QStringLiteral("corvane-uploader"));
  CrashReports::SetAppName(QString::fromLatin1(App::kName));
  SyncSettings::SetDefaultBaseUrl(QString::fromLatin1(SyncSettings::kProductionBaseUrl));
  SyncSettings::SetUseStoredServer(false);
  SyncSettings::SetServerOverride(ServerArgument(args));

  // 2. Crash handlers, before anything that can fail.
  CrashReports::Install();
}

int Program::Main(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args.append(QString::fromLocal8Bit(argv[i]));
  ConfigureProcess(args);

  // 3. One instance per user. Denied access throws to the crash handler.
  SingleInstanceLock lock;
  if (lock.Acquire(SyncPaths::LocalDirectory()) != SingleInstanceLock::Outcome::Held) {
    WriteLine(QString::fromLatin1(kAlreadyRunning));
    return 0;
  }

  // 4. The renderer.
  SoftwareRendering = WantsSoftwareRendering(args, qgetenv("CORVANE_SOFTWARE_RENDERING"));

  // 5.-6. The application until its window closes; the lock is released
  // before an error that escapes it reaches the crash handler.
  try {
    RunDesktopLifetime(argc, argv, lock);
  } catch (...) {
    lock.Release();
    throw;
  }
}

void Program::EndProcess(MainViewModel& viewModel, SingleInstanceLock& lock) {
  if (viewModel.IsRunning()) viewModel.Cancel();
  lock.Release();
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace Corvane::App
