#pragma once

// A gate that admits one holder at a time (a semaphore with one permit) for
// coroutines on one thread. Waiters are admitted in arrival order.

#include <coroutine>
#include <list>

#include <qcoro/qcorotask.h>

#include "service/Cancellation.h"

namespace Brannic::App::Sync {

class AsyncGate {
 public:
  AsyncGate() = default;
  AsyncGate(const AsyncGate&) = delete;
  AsyncGate& operator=(const AsyncGate&) = delete;

  // Completes with true once the caller holds the gate, or with false when
  // `token` is cancelled first (the caller then does not hold it). Every true
  // must be followed by one Release().
  QCoro::Task<bool> AcquireAsync(CancellationToken token);

  // Hands the gate to the longest waiter (resumed inside this call) or opens
  // it when nobody waits.
  void Release();

  bool IsHeld() const { return m_held; }

 private:
  struct Waiter {
    std::coroutine_handle<> handle;
    bool granted = false;
  };

  bool m_held = false;
  std::list<Waiter*> m_waiters;
};

// Releases a held gate when it goes out of scope, also on a cancelled wait or
// an exception.
class GateHold {
 public:
  explicit GateHold(AsyncGate& gate) : m_gate(gate) {}
  ~GateHold() { m_gate.Release(); }
  GateHold(const GateHold&) = delete;
  GateHold& operator=(const GateHold&) = delete;

 private:
  AsyncGate& m_gate;
};

}  // namespace Brannic::App::Sync
