#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include <QString>

#include "engine/base/Dates.h"

namespace Brannic::App {

// Plain-text reports of errors nobody handled, in "crash-reports" in the
// local data folder: the newest 20 are kept, and an error that ends the
// program leaves a "pending" marker naming its report, which the next start
// shows. Report texts pass through SyncLog::Redact, so secrets in error
// messages are masked.
//
// Everything here is thread-safe and never fails its caller.
class CrashReports {
 public:
  static constexpr int kKeptReports = 20;

  // The outcome texts a report's "Outcome: " line gives.
  // an error ended the process
  static constexpr char kAppClosed[] = "The app closed";
  // a fire-and-forget task failed; the program goes on
  static constexpr char kBackgroundFailed[] = "A background task failed (the app kept running)";
  // a UI-thread error, reported once per signature
  static constexpr char kKeptRunning[] = "The app kept running";
  // the 16th UI-thread error within 10 s ends the program
  static constexpr char kErrorStorm[] = "The app closed: the same error kept happening";

  // The application name at the head of every report; the entry point sets
  // it ("Corvane Uploader") before Install().
  static void SetAppName(const QString& name);
  static QString AppName();

  // SyncPaths::LocalDirectory() joined with "crash-reports"; not created here.
  static QString Folder();

  // Installs the process-wide handlers, once, at start (main thread):
  // - std::set_terminate: an exception that escapes any thread (or any other
  //   call of std::terminate) is written as a report with kAppClosed and
  //   marked pending; then the previous handler ends the process as before;
  // - fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT): an
  //   async-signal-safe handler writes a minimal report (head lines, the
  //   signal, raw frames) with write(2) and the pending marker, then the
  //   signal's default action ends the process. It runs on an alternate
  //   stack on the installing thread, so a stack overflow there is reported.
  // Only the first error that ends the process writes a report.
  static void Install();

  // The hook for an exception that reached the UI thread's event loop; the
  // application object calls it there (on the UI thread) and goes on when it
  // returns true. It reports each distinct signature once ("The app kept
  // running", then Reported), swallows repeats silently, and returns false
  // for the 16th error within 10 s, after writing a kErrorStorm report and
  // the pending marker: the caller then ends the process (rethrowing is
  // fine; no second report is written).
  static bool OnUiThreadError(const std::exception_ptr& error);

  // The reporter that fire-and-forget tasks call with a failure nobody
  // awaited: writes a kBackgroundFailed report; the program goes on.
  static void ReportBackgroundFailure(const std::exception_ptr& error);

  // Ends a subscription when its last copy is released (an empty one is
  // fine); it may outlive the handler list it came from.
  using Subscription = std::shared_ptr<void>;

  // Adds a handler of Reported: called with the report's path, on the UI
  // thread, for a UI-thread error from which the program went on. The handler
  // is called until the returned subscription is released (objects that die
  // before the process, view models in tests, release it).
  [[nodiscard]] static Subscription SubscribeReported(std::function<void(const QString&)> handler);

  // Takes the pending marker: deletes it and returns the report it names,
  // but only when that is an existing report file (crash-*.txt) directly
  // inside Folder(); nullopt otherwise, and when the marker could not be
  // read or deleted.
  static std::optional<QString> TakePending();

  // The application's version for reports: the informational version cut
  // before its first "+" (unless the text begins with it), else the version
  // number, else "?".
  static QString Version();
  static QString VersionFrom(const QString& informational, const QString& number);

  // The build time (PlatformInfo), nullopt when unknown.
  static std::optional<Engine::UtcTime> BuildDate();

  // The first line of a report: "<app> <version>, built yyyy-MM-dd HH:mm UTC",
  // with "?" in place of an unknown build time.
  static QString HeadLine(const QString& version, std::optional<Engine::UtcTime> built);

  // The error's full type name, "|", and the first line of its stack trimmed.
  // An Engine::Error carries its stack; any other error has the one recorded
  // where it was thrown (ThrowSites). The part after "|" is empty when there
  // is no stack (an error made without a throw, a thrown object that is no
  // std::exception); the message never goes into it.
  static QString Signature(const std::exception_ptr& error);

  // The error as a report shows it: type, message, wrapped (nested) errors
  // and the stack; "(no exception details)" for a null pointer and for a
  // thrown object that is no std::exception. Ends with "\n".
  static QString ErrorText(const std::exception_ptr& error);

  // Writes one report (0600, folder 0700) and prunes the folder. Returns the
  // report's full path; nullopt when anything failed (the report may then
  // still have been written, when only the pruning failed).
  static std::optional<QString> Write(const std::exception_ptr& error, const QString& outcome);

  // Writes `reportPath` as the whole content of "pending". Failures are ignored.
  static void MarkPending(const QString& reportPath);

  // Keeps the kKeptReports reports with the greatest names (newest first);
  // files that cannot be deleted are skipped.
  static void Prune();
};

// The rule for errors on the UI thread, with its own memory of recent error
// times and reported signatures. CrashReports::OnUiThreadError uses one
// process-wide instance; tests drive their own with a clock of their choice.
class UiErrorHandler {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kWindow{10};
  static constexpr int kStormCount = 16;

  // See CrashReports::OnUiThreadError. `now` is the error's arrival time.
  bool Handle(const std::exception_ptr& error, Clock::time_point now);
  [[nodiscard]] CrashReports::Subscription SubscribeReported(std::function<void(const QString&)> handler);

 private:
  std::mutex m_lock;  // guards the two members below, never held while writing
  std::deque<Clock::time_point> m_recent;
  std::set<QString> m_signatures;

  // Shared with the subscriptions, which remove their entry when released.
  struct Handlers {
    std::mutex lock;
    std::uint64_t next = 0;
    std::vector<std::pair<std::uint64_t, std::function<void(const QString&)>>> list;
  };
  std::shared_ptr<Handlers> m_handlers = std::make_shared<Handlers>();
};

}  // namespace Brannic::App
