#pragma once

// The time source of the service client: a monotonic clock for the request
// spacing, the wall clock for HTTP dates, and cancellable waits. Injected so
// that tests can drive the 160 ms spacing and the rate-limit waits without
// sleeping.

#include <chrono>
#include <memory>

#include <QDateTime>

#include <qcoro/qcorotask.h>

#include "service/Cancellation.h"

namespace Brannic::App::Sync {

class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;

  // Monotonic time: never jumps with changes of the system clock.
  virtual TimePoint Now() const = 0;
  // The current wall-clock time in UTC.
  virtual QDateTime UtcNow() const = 0;
  // Completes with true after `duration` (at once when it is zero or
  // negative), or with false as soon as `token` is cancelled (at once when it
  // already is). Resumes on the calling thread's event loop.
  virtual QCoro::Task<bool> Delay(std::chrono::milliseconds duration, CancellationToken token) = 0;

  // The real clocks and precise Qt timers; one shared instance.
  static std::shared_ptr<Clock> System();
};

}  // namespace Brannic::App::Sync
