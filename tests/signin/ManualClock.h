#pragma once

// A clock that moves only when the test says so. Delay waits until Advance
// has moved the time past its end (or its token is cancelled), so a test can
// run a five-minute time limit in no time.

#include <algorithm>
#include <coroutine>
#include <list>
#include <utility>
#include <vector>

#include "service/Clock.h"

namespace Corvane::Test {

class ManualClock final : public Brannic::App::Sync::Clock {
 public:
  TimePoint Now() const override { return m_now; }
  QDateTime UtcNow() const override { return m_utc; }

  QCoro::Task<bool> Delay(std::chrono::milliseconds duration, Brannic::App::Sync::CancellationToken token) override {
    if (token.IsCancellationRequested()) co_return false;
    if (duration.count() <= 0) co_return true;
    Waiter waiter{m_now + duration, false, {}};
    m_waiters.push_back(&waiter);
    const auto registration = token.Register([this, &waiter] {
      waiter.cancelled = true;
      Release(&waiter);
    });
    co_await Suspend{&waiter};
    co_return !waiter.cancelled;
  }

  // Moves both clocks on and ends every wait that is due by then.
  void Advance(std::chrono::milliseconds by) {
    m_now += by;
    m_utc = m_utc.addMSecs(by.count());
    std::vector<Waiter*> due;
    for (Waiter* waiter : m_waiters)
      if (waiter->end <= m_now) due.push_back(waiter);
    // A resumed wait may end or start others: each is released only while it
    // is still waiting.
    for (Waiter* waiter : due)
      if (std::find(m_waiters.begin(), m_waiters.end(), waiter) != m_waiters.end()) Release(waiter);
  }

  int PendingDelays() const { return static_cast<int>(m_waiters.size()); }

 private:
  struct Waiter {
    TimePoint end;
    bool cancelled = false;
    std::coroutine_handle<> handle;
  };
  // Points at the waiter: QCoro may copy what is awaited.
  struct Suspend {
    Waiter* waiter;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { waiter->handle = handle; }
    void await_resume() const noexcept {}
  };

  void Release(Waiter* waiter) {
    m_waiters.remove(waiter);
    if (auto handle = std::exchange(waiter->handle, {})) handle.resume();
  }

  TimePoint m_now{};
  QDateTime m_utc = QDateTime(QDate(2026, 1, 31), QTime(21, 5, 0), Qt::UTC);
  std::list<Waiter*> m_waiters;
};

}  // namespace Corvane::Test
