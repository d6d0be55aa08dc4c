#include "sessions/Commands.h"

#include <mutex>
#include <utility>

#include <QCoreApplication>
#include <QPointer>

#include "storage/CrashReports.h"

namespace Brannic::App {

namespace {

// The hook is read from posted events on the UI thread and may be replaced
// by a test on that thread, but RaiseOnUiThread may run anywhere: a lock
// keeps the copy sound.
std::mutex g_hookLock;
ErrorHook g_hook;

ErrorHook CurrentHook() {
  std::lock_guard lock(g_hookLock);
  return g_hook ? g_hook : ErrorHook(&DefaultEscapedErrorHook);
}

// The process ends by letting the error escape a function that may not
// throw: std::terminate, whose handler (CrashReports::Install) knows a
// report was already written for it.
[[noreturn]] void EndProcess(const std::exception_ptr& error) noexcept { std::rethrow_exception(error); }

}  // namespace

CommandBase::CommandBase(CanRun canRun, QObject* parent) : QObject(parent), m_canRun(std::move(canRun)) {}

bool CommandBase::CanExecute() const { return TestPasses(); }

Command::Command(std::function<void()> run, CanRun canRun, QObject* parent)
    : CommandBase(std::move(canRun), parent), m_run([run = std::move(run)](const QVariant&) { run(); }) {}

Command::Command(std::function<void(const QVariant&)> run, CanRun canRun, QObject* parent)
    : CommandBase(std::move(canRun), parent), m_run(std::move(run)) {}

void Command::execute(const QVariant& argument) {
  // QML calls this directly, and an exception must not unwind through the QML
  // engine: it is handled here, at the edge, as an error on the UI thread.
  try {
    m_run(argument);
  } catch (...) {
    DefaultEscapedErrorHook(std::current_exception());
  }
}

AsyncCommand::AsyncCommand(std::function<QCoro::Task<>()> run, CanRun canRun, QObject* parent)
    : CommandBase(std::move(canRun), parent), m_run([run = std::move(run)](const QVariant&) { return run(); }) {}

AsyncCommand::AsyncCommand(std::function<QCoro::Task<>(const QVariant&)> run, CanRun canRun, QObject* parent)
    : CommandBase(std::move(canRun), parent), m_run(std::move(run)) {}

bool AsyncCommand::CanExecute() const { return m_runs == 0 && TestPasses(); }

void AsyncCommand::execute(const QVariant& argument) {
  // Nobody awaits the run: dropping its task lets the coroutine finish on its
  // own, and Run itself catches everything, so no error is lost with it.
  Run(argument);
}

QCoro::Task<> AsyncCommand::Run(QVariant argument) {
  QPointer<AsyncCommand> self(this);
  ++m_runs;
  emit canExecuteChanged();
  std::exception_ptr error;
  try {
    co_await m_run(argument);
  } catch (...) {
    error = std::current_exception();
  }
  // The owner, and the command with it, may have gone while the task ran.
  if (self) {
    --self->m_runs;
    emit self->canExecuteChanged();
  }
  if (error) RaiseOnUiThread(std::move(error));
}

void SetEscapedErrorHook(ErrorHook hook) {
  std::lock_guard lock(g_hookLock);
  g_hook = std::move(hook);
}

void DefaultEscapedErrorHook(const std::exception_ptr& error) {
  if (!CrashReports::OnUiThreadError(error)) EndProcess(error);
}

void RaiseOnUiThread(std::exception_ptr error) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) {
    CurrentHook()(error);
    return;
  }
  QMetaObject::invokeMethod(app, [error = std::move(error)] { CurrentHook()(error); }, Qt::QueuedConnection);
}

}  // namespace Brannic::App
