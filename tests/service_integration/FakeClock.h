#pragma once

// A clock whose time moves only when told or when something waits on it:
// Delay records the wait, moves the time on by it and completes at once.

#include <vector>

#include "service/Clock.h"

namespace Corvane::Test {

class FakeClock final : public Brannic::App::Sync::Clock {
 public:
  TimePoint Now() const override { return m_now; }
  QDateTime UtcNow() const override {
    return m_utcStart.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(m_now - TimePoint{}).count());
  }
  QCoro::Task<bool> Delay(std::chrono::milliseconds duration, Brannic::App::Sync::CancellationToken token) override {
    if (token.IsCancellationRequested()) co_return false;
    Delays.push_back(duration);
    m_now += duration;
    co_return true;
  }

  void Advance(std::chrono::milliseconds by) { m_now += by; }

  std::vector<std::chrono::milliseconds> Delays;  // every wait asked for, in order

 private:
  TimePoint m_now{};
  QDateTime m_utcStart = QDateTime(QDate(2026, 1, 31), QTime(21, 5, 0), Qt::UTC);
};

}  // namespace Corvane::Test
