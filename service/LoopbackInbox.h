#pragma once

// The socket side of the sign-in's loopback callback: a listener on
// 127.0.0.1 that takes every connection at once, reads each one's first bytes
// (one read of at most kReadSize bytes) and hands the connections out in the
// order their first bytes arrived. A connection that stays silent, fails or
// closes before it sent anything is dropped without ever reaching the
// caller, so a browser's spare connections and a stray client neither end
// nor stall the wait; one that stays silent is closed after kSilenceLimit.
//
// The caller (CorvaneAuth's loopback wait) answers one request at a time and
// then hands the connection back with Finish(). Bytes a client sends after
// its first read are read and dropped, so closing never meets unread data
// (which would make the system reset the connection under the answer).
//
// UI thread only. Held through std::shared_ptr by the wait and its time
// limit; the caller must not hold a Request's socket past Close().

#include <chrono>
#include <coroutine>
#include <deque>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QPointer>
#include <QString>

class QObject;
class QTcpServer;
class QTcpSocket;

namespace Brannic::App::Sync {

class LoopbackInbox {
 public:
  static constexpr qint64 kReadSize = 8192;  // bytes of a request that are looked at
  static constexpr std::chrono::seconds kSilenceLimit{30};

  struct Request {
    QPointer<QTcpSocket> Socket;  // owned by the inbox
    QByteArray FirstRead;         // the bytes of the connection's first read
  };

  // Listens on 127.0.0.1 at `port` (0: a free port the system picks) with the
  // largest backlog the system allows. nullptr when that fails; `error` then
  // holds the system's words.
  static std::shared_ptr<LoopbackInbox> Open(quint16 port, QString* error);

  ~LoopbackInbox();
  LoopbackInbox(const LoopbackInbox&) = delete;
  LoopbackInbox& operator=(const LoopbackInbox&) = delete;

  quint16 Port() const { return m_port; }

  // Completes when there is something to act on: a request, a failure of the
  // listener, the end of the time limit or the owner's going away. Only one
  // coroutine may wait at a time. It is resumed from the event loop (never
  // inside a socket's signal), except by Abandon(), which resumes it at once.
  struct NextAwaiter {
    LoopbackInbox* inbox;  // points, never holds: QCoro may copy awaiters
    bool await_ready() const noexcept { return inbox->HasNews(); }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { inbox->m_waiter = waiter; }
    void await_resume() const noexcept {}
  };
  NextAwaiter Next() { return NextAwaiter{this}; }

  bool HasRequest() const { return !m_ready.empty(); }
  Request TakeRequest();  // precondition: HasRequest()
  // The listener's failure to accept, once it happened.
  const std::optional<QString>& AcceptError() const { return m_acceptError; }
  bool TimeLimitReached() const { return m_timeLimitReached; }
  bool Abandoned() const { return m_abandoned; }

  // Called by the wait's time limit.
  void ReachTimeLimit();
  // Called when the owner goes away: the waiting coroutine is resumed inside
  // this call and must end without touching its owner.
  void Abandon();

  // Closes an answered connection: its answer is still sent, then the
  // connection ends.
  void Finish(QTcpSocket* socket);

  // Stops listening (the port is released) and aborts every connection not
  // yet answered. Nothing is handed out afterwards.
  void Close();

 private:
  LoopbackInbox() = default;

  bool HasNews() const { return m_abandoned || m_timeLimitReached || m_acceptError || !m_ready.empty(); }
  void Wake();
  void TakeConnections();

  std::unique_ptr<QObject> m_context;  // receiver of every connection made here
  QTcpServer* m_listener = nullptr;    // owns the sockets; deleted later, never inside one of their signals
  quint16 m_port = 0;
  std::deque<Request> m_ready;
  std::optional<QString> m_acceptError;
  bool m_timeLimitReached = false;
  bool m_abandoned = false;
  bool m_closed = false;
  bool m_wakePosted = false;
  std::coroutine_handle<> m_waiter;
};

}  // namespace Brannic::App::Sync
