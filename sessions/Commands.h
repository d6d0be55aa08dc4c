#pragma once

#include <exception>
#include <functional>

#include <QObject>
#include <QVariant>

#include <qcoro/qcorotask.h>

namespace Brannic::App {

// A command of a view model or row, as a control binds it: `canExecute`
// enables the control, `execute(argument)` runs the operation. Running never
// consults the can-run test (keyboard shortcuts run commands whatever it
// says), so every operation guards its own preconditions.
//
// Commands live on the UI thread. Owners make each one on the first read of
// its `<Name>Command` accessor, as a child of the owner, and keep it (see
// ObservableObject::CommandOnce).
class CommandBase : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool canExecute READ CanExecute NOTIFY canExecuteChanged)

 public:
  using CanRun = std::function<bool()>;

  // The can-run test; true when the command has none.
  virtual bool CanExecute() const;

  // Runs the operation with `argument` (ignored by a command without one).
  Q_INVOKABLE virtual void execute(const QVariant& argument = QVariant()) = 0;

  // Tells bound controls to ask CanExecute again.
  void RaiseCanExecuteChanged() { emit canExecuteChanged(); }

 signals:
  void canExecuteChanged();

 protected:
  CommandBase(CanRun canRun, QObject* parent);
  bool TestPasses() const { return !m_canRun || m_canRun(); }

 private:
  CanRun m_canRun;
};

// A command whose operation runs to its end before execute returns: plain
// (no argument) or with one argument, whose type the owner states and reads
// from the QVariant. An error escaping the operation does not leave execute
// (QML calls it, and exceptions must not cross the QML engine): it goes to
// DefaultEscapedErrorHook at once, which reports it and ends the process when
// too many errors come at once.
class Command final : public CommandBase {
  Q_OBJECT

 public:
  Command(std::function<void()> run, CanRun canRun, QObject* parent);
  Command(std::function<void(const QVariant&)> run, CanRun canRun, QObject* parent);

  void execute(const QVariant& argument = QVariant()) override;

 private:
  std::function<void(const QVariant&)> m_run;
};

// A command whose operation is a coroutine (`<Name>Async`). From the start of
// each run until that run's task ends the command answers no to CanExecute
// (runs are counted, so with two runs under way it answers no until both
// ended), and it signals canExecuteChanged at both moments. A direct run
// meanwhile starts another run.
//
// An error escaping the operation is handed to the UI thread in a posted event
// and passed to EscapedErrorHook() there (see SetEscapedErrorHook).
//
// The operation must not depend on the command's own lifetime after its first
// suspension (a command dies with its owner); it normally calls a coroutine
// member of the owner, which is the owner's concern.
class AsyncCommand final : public CommandBase {
  Q_OBJECT

 public:
  AsyncCommand(std::function<QCoro::Task<>()> run, CanRun canRun, QObject* parent);
  AsyncCommand(std::function<QCoro::Task<>(const QVariant&)> run, CanRun canRun, QObject* parent);

  bool CanExecute() const override;
  void execute(const QVariant& argument = QVariant()) override;

  // Runs whose task has not ended yet.
  int RunsInProgress() const { return m_runs; }

 private:
  QCoro::Task<> Run(QVariant argument);

  std::function<QCoro::Task<>(const QVariant&)> m_run;
  int m_runs = 0;
};

// Receives, on the UI thread, an error that escaped an asynchronous command's
// operation. The application object, whose notify() already deals with every
// error that reaches the UI thread's event loop, installs a hook that rethrows
// (the posted event runs inside its notify()). Without it (tests, headless
// programs) the default hook applies the same rule itself:
// CrashReports::OnUiThreadError, and the process ends when that answers false.
using ErrorHook = std::function<void(const std::exception_ptr&)>;

// Replaces the hook; an empty function restores the default. UI thread only.
void SetEscapedErrorHook(ErrorHook hook);

// The default hook described above.
void DefaultEscapedErrorHook(const std::exception_ptr& error);

// Posts `error` to the UI thread (the application object's thread), where the
// current hook receives it from a queued event; without an application object
// the hook is called at once. Any thread.
void RaiseOnUiThread(std::exception_ptr error);

}  // namespace Brannic::App
