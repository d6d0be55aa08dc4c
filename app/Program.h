#pragma once

#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace Brannic::App::ViewModels {
class MainViewModel;
}

namespace Corvane::App {

class SingleInstanceLock;

// The process entry: the process-wide values, the crash handlers, the
// single-instance lock, the renderer choice, then the application, the main
// window and the main view model, until the window closes.
class Program {
 public:
  // Runs the program; the process's exit status (0 in every case handled
  // here). `argv` is read before Qt removes its own options from it.
  static int Main(int argc, char** argv);

  // Main's first steps: the process-wide values (folder name, client id,
  // crash-report name, service address from `args`) and the crash handlers.
  // Programs that start the window as Main does (the window benchmark) call
  // it too.
  static void ConfigureProcess(const QStringList& args);

  // The service address of the last "--server <value>" or "--server=<value>"
  // among `args` (the program name excluded): trimmed, with its scheme, user
  // information, host and non-default port, and its path without trailing
  // slashes; query and fragment dropped. A value that is no absolute http(s)
  // address with a host is rejected with one line on stderr (its user
  // information masked) and gives nullopt, as does no option at all.
  static std::optional<QString> ServerArgument(const QStringList& args);

  // Software rendering: "--software-rendering" among `args` (exact), or the
  // environment variable CORVANE_SOFTWARE_RENDERING holding exactly "1".
  static bool WantsSoftwareRendering(const QStringList& args, const QByteArray& environmentValue);

  // The switch as Main decided it.
  static inline bool SoftwareRendering = false;

  // The lines Main writes on stderr.
  static constexpr char kAlreadyRunning[] = "Corvane is already running.";
  static constexpr char kServerRejected[] = "--server: not an http(s) address, ignored: ";

  // Ends the process once the window has closed. Background work may still
  // run (a scan, a poll, a sign-in wait): it is asked to stop and abandoned,
  // and the process ends without tearing down what it still uses (the
  // application object, the view model, the thread pools, static objects),
  // so it cannot crash on its way out. The lock is released first. Output
  // streams are flushed.
  [[noreturn]] static void EndProcess(Brannic::App::ViewModels::MainViewModel& viewModel, SingleInstanceLock& lock);
};

}  // namespace Corvane::App
