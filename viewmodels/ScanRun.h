#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <QFuture>
#include <QString>
#include <QStringList>

#include "engine/FrameResult.h"
#include "storage/ScanCache.h"
#include "viewmodels/WorkerThreads.h"

namespace Brannic::App::ViewModels {

// One result handed over by a worker: the frame's result (without its star
// list and background map), its run's generation, and the target guess made
// on the worker (for a readable light frame).
struct PendingResult {
  Engine::FrameResult Result;
  std::uint64_t Generation = 0;
  std::optional<QString> GuessedTarget;
};

// The queue between the workers (any number of producers) and the UI thread
// (the one consumer). Producers take a lock per push; the consumer takes the
// whole shared part at once into a private buffer and pops from that, so a
// drain of thousands of results locks a handful of times.
class ResultQueue {
 public:
  void Push(PendingResult item);
  // The next result, or false when none is queued. Consumer only.
  bool TryPop(PendingResult& out);
  // Results queued and not popped yet (both parts). Consumer only.
  std::size_t Count();

 private:
  std::mutex m_lock;
  std::deque<PendingResult> m_shared;  // guarded by m_lock
  std::deque<PendingResult> m_taken;   // the consumer's
};

// The state of one scan run that its worker threads share with the UI thread.
// Workers hold this by shared ownership and nothing else (no view model, row
// or model), so a worker of a stopped run that finishes its frame after the
// next run has started touches only its own run: its counters, its queue, its
// cache.
//
// The UI thread writes the captured values before any worker starts; after
// that workers only read them. Counters are atomic; the queue locks.
struct ScanRun {
  std::stop_source Stop;

  // Listing (the UI thread reads these after the listing's wait ended and the
  // listing had finished).
  QStringList Folders;
  bool Subfolders = false;
  QStringList Listed;
  std::exception_ptr ListingError;

  // Measuring
  std::vector<std::string> Files;  // in the file system's encoding, sorted
  std::uint64_t Generation = 0;
  bool MeasureStars = true;
  std::shared_ptr<ScanCache> Cache;
  // Runs on a worker before a result is handed over; tests raise errors
  // outside a frame's read through it.
  std::function<void(const std::string& path)> BeforeHandOver;

  ResultQueue Queue;
  std::atomic<int> Done{0};   // results handed over
  std::atomic<int> Known{0};  // of those, served by the scan cache
  std::atomic<std::size_t> Next{0};

  // The first error outside a frame's read and measure; the run's workers
  // start no further frame once it is set, and the UI thread rethrows it.
  void Fail(std::exception_ptr error);
  std::exception_ptr Failure();
  bool HasFailed() const { return m_failed.load(std::memory_order_acquire); }

 private:
  std::mutex m_failureLock;
  std::exception_ptr m_failure;
  std::atomic<bool> m_failed{false};
};

// Runs `work` (ListFrames or MeasureFrames) on a worker thread that holds
// `run` by shared ownership; the future finishes when the work has ended or as
// soon as the run's stop is requested. An error of `work` goes to run.Fail.
QFuture<void> StartRunStep(const std::shared_ptr<ScanRun>& run, std::shared_ptr<WorkerTracker> tracker,
                           void (*work)(ScanRun&));

// The listing of the run's folders (FrameFiles::List) into run.Listed, or the
// listing's error into run.ListingError.
void ListFrames(ScanRun& run);

// The measuring loop's driver: plans the workers for the first file, starts
// that many threads pulling indices, and joins them.
void MeasureFrames(ScanRun& run);

// The per-frame step of one file: from the cache or read and measured; the
// result is queued unless the run has been stopped meanwhile.
void MeasureOne(ScanRun& run, const std::string& path);

}  // namespace Brannic::App::ViewModels
