#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include <QFuture>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

namespace Brannic::App::ViewModels {

// Counts the worker threads a view model started (scan listings, loop
// drivers, short tasks it awaits) so tests and headless programs can wait for
// all of them before destroying the view model; the program itself never
// waits. A thread counts itself out as its very last act, after it has
// released everything else it held.
class WorkerTracker {
 public:
  void Started();
  void Ended();
  void WaitIdle();

 private:
  std::mutex m_lock;
  std::condition_variable m_idle;
  int m_active = 0;
};

// Runs `work` on a new thread of its own (not one of Qt's global pool, which
// the application object waits for when it ends; nobody joins this one). The
// future finishes when `work` has ended or, with `stop`, as soon as the stop
// is requested, whichever comes first. It carries no result and is never
// cancelled (an awaited cancelled future would be read as a finished one);
// `work` must not throw (errors travel in what it captures).
QFuture<void> StartWorkerThread(std::shared_ptr<WorkerTracker> tracker, std::function<void()> work,
                                std::optional<std::stop_token> stop = std::nullopt);

// Runs `work` on a worker thread and continues on the awaiting (UI) thread
// with its result; an error `work` raises is raised again there. For short
// tasks the UI thread awaits (statistics, clearing the stored scans, the
// N.I.N.A. search and index). Whatever `work` captures must be owned by it
// (shared pointers, copies), never the view model.
template <class R>
QCoro::Task<R> OnWorkerAsync(std::shared_ptr<WorkerTracker> tracker, std::function<R()> work) {
  struct Box {
    std::optional<R> value;
    std::exception_ptr error;
  };
  auto box = std::make_shared<Box>();
  // A named job: GCC 12 mishandles a std::function made from a lambda as a
  // temporary inside the co_await expression.
  std::function<void()> job = [box, work = std::move(work)] {
    try {
      box->value.emplace(work());
    } catch (...) {
      box->error = std::current_exception();
    }
  };
  co_await StartWorkerThread(std::move(tracker), std::move(job));
  if (box->error) std::rethrow_exception(box->error);
  co_return std::move(*box->value);
}

// The same for work without a result.
QCoro::Task<> OnWorkerAsync(std::shared_ptr<WorkerTracker> tracker, std::function<void()> work);

}  // namespace Brannic::App::ViewModels
