#include "viewmodels/WorkerThreads.h"

#include <atomic>
#include <thread>

#include <QPromise>

namespace Brannic::App::ViewModels {

void WorkerTracker::Started() {
  const std::lock_guard lock(m_lock);
  ++m_active;
}

void WorkerTracker::Ended() {
  const std::lock_guard lock(m_lock);
  if (--m_active == 0) m_idle.notify_all();
}

void WorkerTracker::WaitIdle() {
  std::unique_lock lock(m_lock);
  m_idle.wait(lock, [this] { return m_active == 0; });
}

namespace {

// The future the awaiting thread holds, finished once by whichever comes
// first: the work's end or the stop.
struct Race {
  QPromise<void> Promise;
  std::atomic<bool> Finished{false};

  void Finish() {
    if (!Finished.exchange(true)) Promise.finish();
  }
};

}  // namespace

QFuture<void> StartWorkerThread(std::shared_ptr<WorkerTracker> tracker, std::function<void()> work,
                                std::optional<std::stop_token> stop) {
  auto race = std::make_shared<Race>();
  race->Promise.start();
  QFuture<void> future = race->Promise.future();
  // Runs at once, on this thread, when the stop was requested already; else
  // on the thread that requests it.
  std::unique_ptr<std::stop_callback<std::function<void()>>> onStop;
  if (stop) onStop = std::make_unique<std::stop_callback<std::function<void()>>>(*stop, [race] { race->Finish(); });

  tracker->Started();
  try {
    std::thread([tracker, race, onStop = std::move(onStop), work = std::move(work)]() mutable {
      work();
      race->Finish();
      // Everything this thread holds is released before it counts itself
      // out, so that after WaitIdle no worker still owns a run, a cache or a
      // future.
      onStop.reset();
      race.reset();
      work = nullptr;
      tracker->Ended();
    }).detach();
  } catch (...) {
    tracker->Ended();
    throw;
  }
  return future;
}

QCoro::Task<> OnWorkerAsync(std::shared_ptr<WorkerTracker> tracker, std::function<void()> work) {
  auto error = std::make_shared<std::exception_ptr>();
  // A named job, as in the template above.
  std::function<void()> job = [error, work = std::move(work)] {
    try {
      work();
    } catch (...) {
      *error = std::current_exception();
    }
  };
  co_await StartWorkerThread(std::move(tracker), std::move(job));
  if (*error) std::rethrow_exception(*error);
}

}  // namespace Brannic::App::ViewModels
