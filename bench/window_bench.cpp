// window_bench: the program's own window, started the way the program starts
// it (the process-wide values, the crash handlers, the single-instance lock,
// the renderer choice, the application object, MainWindow and the main view
// model), with FOLDER in the folder box. It presses nothing itself: a real
// key or click on Scan comes from outside (bench/window_scan_bench.py sends
// Ctrl+Enter with xdotool under Xvfb). It only watches the view model's
// signals and prints JSON lines on standard output:
//
//   {"kind":"ready"}    the window has drawn its first frame
//   {"kind":"scan","frames","status_ms","command_ms","status"}
//                       status_ms from the Scan command's start to the closing
//                       status; command_ms to the command's end (the
//                       session-file step after the status included), as
//                       scan_bench's scan_ms is timed
//
// then ends the process as the program does when its window closes.
//
//   window_bench [--software-rendering] FOLDER
//
// The settings come from uploader.json in the usual settings folder: point
// HOME and the XDG folders at a fresh home to choose them. Exit 2 for a usage
// error, 1 when another instance holds the lock.

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include "Views/MainWindow.h"
#include "app/App.h"
#include "app/Program.h"
#include "app/SingleInstanceLock.h"
#include "bench/ResultJson.h"
#include "engine/base/Numbers.h"
#include "storage/AppSettings.h"
#include "storage/SyncPaths.h"
#include "viewmodels/MainViewModel.h"

Q_IMPORT_QML_PLUGIN(Corvane_ViewsPlugin)

namespace {

using Brannic::App::AppSettings;
using Brannic::App::CommandBase;
using Brannic::App::Sync::SyncPaths;
using Brannic::App::ViewModels::MainViewModel;
using Clock = std::chrono::steady_clock;
using Corvane::App::App;
using Corvane::App::Program;
using Corvane::App::SingleInstanceLock;
using Corvane::Bench::JsonNumber;
using Corvane::Bench::JsonString;

void PrintLine(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

[[noreturn]] void Usage(const char* problem) {
  std::fprintf(stderr, "window_bench: %s\nusage: window_bench [--software-rendering] FOLDER\n", problem);
  std::exit(2);
}

// The moments of one scan, noted from the view model's signals.
struct ScanWatch {
  std::optional<Clock::time_point> started;  // the Scan command's run began
  bool ranThenStopped = false;               // IsRunning went on and off again
  std::optional<Clock::time_point> status;   // the first status after that
  std::optional<Clock::time_point> ended;    // the command's run ended
};

}  // namespace

int main(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args.append(QString::fromLocal8Bit(argv[i]));
  QString folder;
  for (const QString& arg : args) {
    if (arg == QLatin1String("--software-rendering")) continue;
    if (arg.startsWith(QLatin1String("--"))) Usage("unknown option");
    if (!folder.isEmpty()) Usage("one folder only");
    folder = arg;
  }
  if (folder.isEmpty()) Usage("no folder given");

  // The program's process-wide values, crash handlers, lock and renderer, in
  // its order; no service address is given, as in a start without --server.
  Program::ConfigureProcess(args);
  SingleInstanceLock lock;
  if (lock.Acquire(SyncPaths::LocalDirectory()) != SingleInstanceLock::Outcome::Held) {
    std::fprintf(stderr, "window_bench: %s\n", Program::kAlreadyRunning);
    return 1;
  }
  Program::SoftwareRendering = Program::WantsSoftwareRendering(args, qgetenv("CORVANE_SOFTWARE_RENDERING"));

  App::ConfigurePlatform(Program::SoftwareRendering);
  App app(argc, argv);
  Corvane::App::Views::MainWindow window;
  MainViewModel viewModel(AppSettings::Current());
  viewModel.SetFolderPath(folder);
  window.SetDataContext(&viewModel);

  QObject::connect(window.Window(), &QQuickWindow::frameSwapped, &viewModel,
                   [] { PrintLine("{\"kind\":\"ready\"}"); }, Qt::SingleShotConnection);

  ScanWatch watch;
  CommandBase* scan = viewModel.ScanCommand();
  QObject::connect(&viewModel, &MainViewModel::isRunningChanged, &viewModel, [&] {
    if (watch.started && !viewModel.IsRunning()) watch.ranThenStopped = true;
  });
  QObject::connect(&viewModel, &MainViewModel::statusTextChanged, &viewModel, [&] {
    if (watch.ranThenStopped && !watch.status) watch.status = Clock::now();
  });
  QObject::connect(scan, &CommandBase::canExecuteChanged, &viewModel, [&] {
    if (!watch.started && !scan->CanExecute()) {
      watch.started = Clock::now();
    } else if (watch.started && !watch.ended && scan->CanExecute()) {
      watch.ended = Clock::now();
      using Brannic::Engine::RoundTo;
      const double statusMs = watch.status ? Ms(*watch.status - *watch.started) : -1;
      std::string line = "{\"kind\":\"scan\",\"frames\":" + std::to_string(viewModel.Rows()->Count());
      line += ",\"status_ms\":" + (watch.status ? JsonNumber(RoundTo(statusMs, 1)) : std::string("null"));
      line += ",\"command_ms\":" + JsonNumber(RoundTo(Ms(*watch.ended - *watch.started), 1));
      line += ",\"status\":" + JsonString(viewModel.StatusText().toStdString()) + "}";
      PrintLine(line);
      // As the program ends once its window has closed.
      Program::EndProcess(viewModel, lock);
    }
  });

  window.Show();
  App::exec();
  Program::EndProcess(viewModel, lock);
}
