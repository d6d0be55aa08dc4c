#include "service/Clock.h"

#include <coroutine>
#include <utility>

#include <QTimer>

namespace Brannic::App::Sync {
namespace {

// Suspends one coroutine until Fire(); firing first makes the wait not
// suspend at all. The awaiter only points at the state: QCoro's promise may
// copy what is awaited, and a copied state would never see Fire().
class OneShot {
 public:
  struct Awaiter {
    OneShot* state;
    bool await_ready() const noexcept { return state->m_fired; }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { state->m_waiter = waiter; }
    void await_resume() const noexcept {}
  };

  Awaiter Wait() { return Awaiter{this}; }

  void Fire() {
    if (m_fired) return;
    m_fired = true;
    if (auto waiter = std::exchange(m_waiter, {})) waiter.resume();
  }

 private:
  bool m_fired = false;
  std::coroutine_handle<> m_waiter;
};

class SystemClock final : public Clock {
 public:
  TimePoint Now() const override { return std::chrono::steady_clock::now(); }
  QDateTime UtcNow() const override { return QDateTime::currentDateTimeUtc(); }

  QCoro::Task<bool> Delay(std::chrono::milliseconds duration, CancellationToken token) override {
    if (token.IsCancellationRequested()) co_return false;
    if (duration.count() <= 0) co_return true;
    OneShot done;
    bool cancelled = false;
    // A precise timer: the default coarse timer may fire 5 % early, which
    // would let two requests start less than the spacing apart.
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&done] { done.Fire(); });
    const auto registration = token.Register([&] {
      cancelled = true;
      timer.stop();
      done.Fire();
    });
    timer.start(duration);
    co_await done.Wait();
    co_return !cancelled;
  }
};

}  // namespace

std::shared_ptr<Clock> Clock::System() {
  static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
  return clock;
}

}  // namespace Brannic::App::Sync
