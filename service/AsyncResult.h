#pragma once

// A value that an asynchronous operation delivers once and any number of
// coroutines may wait for, before or after it arrived. Shared through a
// std::shared_ptr between the operation that sets it and whoever waits, so
// neither has to outlive the other.
//
// Single-threaded: set and awaited on one thread (the UI thread). Waiters are
// resumed inside Set(), in the order they began to wait.

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

namespace Brannic::App::Sync {

template <typename T>
class AsyncResult {
 public:
  AsyncResult() = default;
  AsyncResult(const AsyncResult&) = delete;
  AsyncResult& operator=(const AsyncResult&) = delete;

  bool IsReady() const { return m_value.has_value(); }
  // The value once set; nullopt before.
  const std::optional<T>& Value() const { return m_value; }

  // Delivers the value and resumes every waiter. A second call is ignored.
  void Set(T value) {
    if (m_value) return;
    m_value = std::move(value);
    for (std::coroutine_handle<> waiter : std::exchange(m_waiters, {})) waiter.resume();
  }

  // Completes with (a copy of) the value once it is set. Holds `result`
  // while it waits.
  static QCoro::Task<T> Await(std::shared_ptr<AsyncResult> result) {
    co_await Awaiter{result.get()};
    co_return *result->m_value;
  }

 private:
  // Points at the result rather than holding anything: QCoro may copy what
  // is awaited.
  struct Awaiter {
    AsyncResult* result;
    bool await_ready() const noexcept { return result->m_value.has_value(); }
    void await_suspend(std::coroutine_handle<> waiter) { result->m_waiters.push_back(waiter); }
    void await_resume() const noexcept {}
  };

  std::optional<T> m_value;
  std::vector<std::coroutine_handle<>> m_waiters;
};

}  // namespace Brannic::App::Sync
