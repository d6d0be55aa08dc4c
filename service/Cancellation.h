#pragma once

// Cooperative cancellation for the service's asynchronous operations.
//
// A CancellationSource cancels once; its tokens report it and run the
// callbacks registered on them. A default-constructed token is never
// cancelled (callers that pass none). Single-threaded: sources, tokens and
// registrations belong to the thread that runs the operations (the UI
// thread); callbacks run synchronously inside Cancel().

#include <functional>
#include <map>
#include <memory>

namespace Brannic::App::Sync {

namespace detail {
struct CancellationState {
  bool cancelled = false;
  int nextId = 0;
  std::map<int, std::function<void()>> callbacks;
};
}  // namespace detail

// Keeps a callback registered while it lives; destroying it unregisters the
// callback (a callback that already ran or never will is simply dropped).
class CancellationRegistration {
 public:
  CancellationRegistration() = default;
  CancellationRegistration(std::weak_ptr<detail::CancellationState> state, int id)
      : m_state(std::move(state)), m_id(id) {}
  CancellationRegistration(CancellationRegistration&& other) noexcept;
  CancellationRegistration& operator=(CancellationRegistration&& other) noexcept;
  CancellationRegistration(const CancellationRegistration&) = delete;
  CancellationRegistration& operator=(const CancellationRegistration&) = delete;
  ~CancellationRegistration() { Reset(); }

  void Reset();

 private:
  std::weak_ptr<detail::CancellationState> m_state;
  int m_id = -1;
};

class CancellationToken {
 public:
  CancellationToken() = default;

  bool IsCancellationRequested() const { return m_state && m_state->cancelled; }

  // Runs `callback` once when cancellation is requested, for as long as the
  // returned registration lives. When the token is already cancelled the
  // callback is not run (callers test IsCancellationRequested first).
  [[nodiscard]] CancellationRegistration Register(std::function<void()> callback) const;

 private:
  friend class CancellationSource;
  explicit CancellationToken(std::shared_ptr<detail::CancellationState> state) : m_state(std::move(state)) {}
  std::shared_ptr<detail::CancellationState> m_state;
};

class CancellationSource {
 public:
  CancellationSource() : m_state(std::make_shared<detail::CancellationState>()) {}

  CancellationToken Token() const { return CancellationToken(m_state); }
  bool IsCancellationRequested() const { return m_state->cancelled; }

  // Marks the tokens cancelled and runs every registered callback once, in
  // registration order. A callback may destroy other registrations; those
  // callbacks then do not run. Later calls do nothing.
  void Cancel();

 private:
  std::shared_ptr<detail::CancellationState> m_state;
};

}  // namespace Brannic::App::Sync
