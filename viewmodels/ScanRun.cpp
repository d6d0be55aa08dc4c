/*
 * Lists the frames of a scan's folders and measures them on worker threads, handing results over
 * through a queue. StartRunStep runs either step in the background; measuring starts its own
 * threads, which draw file indices from one shared counter until the files run out, the run is
 * stopped or it has failed. A standard exception while a frame is read or measured becomes part of
 * that frame's result, whereas an error elsewhere in the loop is kept by Fail and ends the run's
 * work.
 */
#include "viewmodels/ScanRun.h"

#include <thread>
#include <utility>

#include "engine/base/Error.h"
#include "engine/image/PixelBuffer.h"
#include "engine/read/FitsReader.h"
#include "engine/FrameAnalyzer.h"
#include "engine/FrameDescription.h"
#include "engine/WorkerPlanning.h"
#include "sessions/FrameRow.h"
#include "storage/FrameFiles.h"

namespace Brannic::App::ViewModels {

// --- ResultQueue -----------------------------------------------------------

void ResultQueue::Push(PendingResult item) {
  const std::lock_guard lock(m_lock);
  m_shared.push_back(std::move(item));
}

bool ResultQueue::TryPop(PendingResult& out) {
  // The lock is taken only once the private buffer is empty, so the swap keeps the order of
  // arrival. With three results queued, the first call swaps, the next two pop without locking,
  // and the fourth locks again.
  if (m_taken.empty()) {
    const std::lock_guard lock(m_lock);
    m_taken.swap(m_shared);
  }
  if (m_taken.empty()) return false;
  out = std::move(m_taken.front());
  m_taken.pop_front();
  return true;
}

std::size_t ResultQueue::Count() {
  const std::lock_guard lock(m_lock);
  return m_shared.size() + m_taken.size();
}

// --- ScanRun -----------------------------------------------------------------

void ScanRun::Fail(std::exception_ptr error) {
  const std::lock_guard lock(m_failureLock);
  if (!m_failure) m_failure = std::move(error);
  // Set after the error is stored; workers poll this flag between frames without taking the lock.
  m_failed.store(true, std::memory_order_release);
}

std::exception_ptr ScanRun::Failure() {
  const std::lock_guard lock(m_failureLock);
  return m_failure;
}

// --- Threads -----------------------------------------------------------------

QFuture<void> StartRunStep(const std::shared_ptr<ScanRun>& run, std::shared_ptr<WorkerTracker> tracker,
                           void (*work)(ScanRun&)) {
  return StartWorkerThread(
      std::move(tracker),
      [run, work] {
        try {
          work(*run);
        } catch (...) {
          run->Fail(std::current_exception());
        }
      },
      run->Stop.get_token());
}

void ListFrames(ScanRun& run) {
  try {
    run.Listed = FrameFiles::List(run.Folders, run.Subfolders, run.Stop.get_token());
  } catch (const Engine::Error& error) {
    // Only an Engine::Error lands here; any other exception reaches StartRunStep and is kept by
    // Fail.
    run.ListingError = std::current_exception();
  }
}

void MeasureFrames(ScanRun& run) {
  if (run.Files.empty()) return;
  const int workers = Engine::WorkerPlanning::PlanWorkers(run.Files.front(), 1);
  const std::stop_token stop = run.Stop.get_token();
  // Each worker's next frame takes the blocks its last one freed, instead of
  // fresh pages the kernel must clear first; they are returned when the run
  // ends.
  const Engine::KeepPixelBlocks keep;
  auto loop = [&run, stop] {
    try {
      while (!stop.stop_requested() && !run.HasFailed()) {
        // Each index goes to one worker, and relaxed order is enough as only the number matters.
        // With 3 files and 2 workers, 0 to 2 are measured while 3 and 4 end the loops.
        const std::size_t index = run.Next.fetch_add(1, std::memory_order_relaxed);
        if (index >= run.Files.size()) break;
        MeasureOne(run, run.Files[index]);
      }
    } catch (...) {
      // An exception that left a thread's function would terminate the process.
      run.Fail(std::current_exception());
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(workers));
  try {
    for (int w = 0; w < workers; ++w) threads.emplace_back(loop);
  } catch (...) {
    // If a thread cannot be started, those already running see the failure, finish their current
    // frame and are still joined below.
    run.Fail(std::current_exception());
  }
  for (std::thread& thread : threads) thread.join();
}

namespace {

// Rows keep no star list or background map (nothing above the cache reads
// them); a measured frame's can be large.
void DropStarsAndMap(Engine::FrameResult& result) {
  // Swapping with an empty vector releases the memory, which clear() would keep as capacity.
  std::vector<Engine::Star>().swap(result.Stars);
  result.BackgroundMap.reset();
}

}  // namespace

void MeasureOne(ScanRun& run, const std::string& path) {
  const std::stop_token stop = run.Stop.get_token();
  if (stop.stop_requested()) return;

  std::optional<Engine::FrameResult> cached;
  if (run.Cache) cached = run.Cache->TryGet(path, run.MeasureStars);
  if (cached) {
    DropStarsAndMap(*cached);
    PendingResult item{std::move(*cached), run.Generation, std::nullopt};
    item.GuessedTarget = FrameRow::GuessTarget(item.Result);
    if (run.BeforeHandOver) run.BeforeHandOver(path);
    run.Known.fetch_add(1, std::memory_order_relaxed);
    // Counted before the push, so Done already includes a result by the time it is popped; Done
    // may briefly run ahead of the queue.
    run.Done.fetch_add(1, std::memory_order_relaxed);
    run.Queue.Push(std::move(item));
    return;
  }

  Engine::FrameResult result;
  try {
    const Engine::FitsImage header = Engine::FitsReader::ReadHeaderOnly(path);
    result = Engine::FrameDescription::Describe(header, path);
    if (run.MeasureStars && result.IsLightFrame()) {
      const Engine::FitsImage image = Engine::FitsReader::Read(path);
      result = Engine::FrameAnalyzer::Analyze(image, path);
    }
  } catch (const std::exception& error) {
    // Starts afresh, because Describe may have filled the result before reading the pixels threw.
    result = Engine::FrameResult();
    result.Path = path;
    result.Error = Engine::DescribeException(error);
  }
  if (run.Cache) run.Cache->Put(result, false);
  // Only now, with the stored form written: the row's inputs.
  DropStarsAndMap(result);
  std::optional<QString> guess = FrameRow::GuessTarget(result);
  // Tested after the cache has been given the result, so a stop at this point only keeps it from
  // being counted and queued.
  if (stop.stop_requested()) return;
  if (run.BeforeHandOver) run.BeforeHandOver(path);
  run.Done.fetch_add(1, std::memory_order_relaxed);
  run.Queue.Push(PendingResult{std::move(result), run.Generation, std::move(guess)});
}

}  // namespace Brannic::App::ViewModels
