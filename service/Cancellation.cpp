/*
 * Source, tokens and registrations share one state: registering files a callback there under a
 * rising id, and cancelling empties that map from the lowest id up. A registration refers to the
 * state weakly, so it does not keep it alive and can be reset after it is gone.
 */
#include "service/Cancellation.h"

namespace Brannic::App::Sync {

CancellationRegistration::CancellationRegistration(CancellationRegistration&& other) noexcept
    : m_state(std::move(other.m_state)), m_id(other.m_id) {
  other.m_id = -1;
}

CancellationRegistration& CancellationRegistration::operator=(CancellationRegistration&& other) noexcept {
  if (this != &other) {
    Reset();
    m_state = std::move(other.m_state);
    m_id = other.m_id;
    other.m_id = -1;
  }
  return *this;
}

void CancellationRegistration::Reset() {
  // Ids start at 0, so -1, or an id Cancel() has already taken out, erases nothing.
  if (const auto state = m_state.lock()) state->callbacks.erase(m_id);
  m_state.reset();
  m_id = -1;
}

CancellationRegistration CancellationToken::Register(std::function<void()> callback) const {
  if (!m_state || m_state->cancelled) return {};
  const int id = m_state->nextId++;
  m_state->callbacks.emplace(id, std::move(callback));
  return CancellationRegistration(m_state, id);
}

void CancellationSource::Cancel() {
  if (m_state->cancelled) return;
  m_state->cancelled = true;
  // Take one callback out at a time: running it may resume a coroutine that
  // destroys other registrations, which must then no longer run.
  const auto keepAlive = m_state;
  while (!keepAlive->callbacks.empty()) {
    auto first = keepAlive->callbacks.begin();
    // Moved into a local because its map entry is erased before it runs.
    auto callback = std::move(first->second);
    keepAlive->callbacks.erase(first);
    callback();
  }
}

}  // namespace Brannic::App::Sync
