#include "service/AsyncGate.h"

#include <algorithm>
#include <utility>

namespace Brannic::App::Sync {
namespace {

struct Suspend {
  std::coroutine_handle<>* slot;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) noexcept { *slot = handle; }
  void await_resume() const noexcept {}
};

}  // namespace

QCoro::Task<bool> AsyncGate::AcquireAsync(CancellationToken token) {
  if (token.IsCancellationRequested()) co_return false;
  if (!m_held) {
    m_held = true;
    co_return true;
  }
  Waiter waiter;
  m_waiters.push_back(&waiter);
  const auto registration = token.Register([this, &waiter] {
    // Only a waiter still in the queue can be cancelled; a granted one owns
    // the gate already and is on its way to resume.
    const auto it = std::find(m_waiters.begin(), m_waiters.end(), &waiter);
    if (it == m_waiters.end()) return;
    m_waiters.erase(it);
    std::exchange(waiter.handle, {}).resume();
  });
  co_await Suspend{&waiter.handle};
  co_return waiter.granted;
}

void AsyncGate::Release() {
  if (m_waiters.empty()) {
    m_held = false;
    return;
  }
  Waiter* next = m_waiters.front();
  m_waiters.pop_front();
  next->granted = true;  // the gate passes on held
  std::exchange(next->handle, {}).resume();
}

}  // namespace Brannic::App::Sync
