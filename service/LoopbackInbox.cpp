#include "service/LoopbackInbox.h"

#include <utility>

#include <QHostAddress>
#include <QMetaObject>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#if __has_include(<sys/socket.h>)
#include <sys/socket.h>
#endif

namespace Brannic::App::Sync {
namespace {

// The listen() backlog: the largest the system admits (the kernel cuts a
// larger request down to its own limit anyway).
#ifdef SOMAXCONN
constexpr int kBacklog = SOMAXCONN;
#else
constexpr int kBacklog = 4096;
#endif

}  // namespace

std::shared_ptr<LoopbackInbox> LoopbackInbox::Open(quint16 port, QString* error) {
  std::shared_ptr<LoopbackInbox> inbox(new LoopbackInbox());
  inbox->m_context = std::make_unique<QObject>();
  auto listener = std::make_unique<QTcpServer>();
  listener->setListenBacklogSize(kBacklog);
  if (!listener->listen(QHostAddress(QHostAddress::LocalHost), port)) {
    *error = listener->errorString();
    return nullptr;
  }
  inbox->m_port = listener->serverPort();
  inbox->m_listener = listener.release();

  LoopbackInbox* self = inbox.get();
  QObject::connect(self->m_listener, &QTcpServer::newConnection, self->m_context.get(),
                   [self] { self->TakeConnections(); });
  QObject::connect(self->m_listener, &QTcpServer::acceptError, self->m_context.get(),
                   [self](QAbstractSocket::SocketError) {
                     if (!self->m_acceptError) self->m_acceptError = self->m_listener->errorString();
                     self->Wake();
                   });
  return inbox;
}

LoopbackInbox::~LoopbackInbox() {
  Close();
  m_context.reset();  // no handler of ours runs from here on, no posted wake either
  // The wait may end inside a signal of one of the sockets the listener
  // owns, so they go from the event loop.
  if (m_listener) m_listener->deleteLater();
}

void LoopbackInbox::TakeConnections() {
  while (m_listener->hasPendingConnections()) {
    QTcpSocket* socket = m_listener->nextPendingConnection();
    if (socket == nullptr) break;
    if (m_closed) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    // Qt reads no more from the system than this until it is taken, so a
    // client that sends a flood costs one buffer.
    socket->setReadBufferSize(kReadSize);
    auto* silence = new QTimer(socket);
    silence->setSingleShot(true);
    const auto firstReadDone = std::make_shared<bool>(false);

    QObject::connect(socket, &QTcpSocket::readyRead, m_context.get(), [this, socket, silence, firstReadDone] {
      if (*firstReadDone) {
        socket->readAll();  // only the first read counts; the rest is dropped
        return;
      }
      *firstReadDone = true;
      silence->stop();
      m_ready.push_back(Request{socket, socket->read(kReadSize)});
      Wake();
    });
    // Before its first bytes, a connection that fails, closes or stays
    // silent is nobody's business but ours.
    const auto drop = [this, socket, firstReadDone] {
      if (*firstReadDone) return;
      *firstReadDone = true;
      socket->disconnect(m_context.get());
      socket->abort();
      socket->deleteLater();
    };
    QObject::connect(socket, &QAbstractSocket::errorOccurred, m_context.get(), drop);
    QObject::connect(socket, &QAbstractSocket::disconnected, m_context.get(), drop);
    QObject::connect(silence, &QTimer::timeout, m_context.get(), drop);
    silence->start(kSilenceLimit);
    if (socket->bytesAvailable() > 0) emit socket->readyRead();
  }
}

LoopbackInbox::Request LoopbackInbox::TakeRequest() {
  Request request = std::move(m_ready.front());
  m_ready.pop_front();
  return request;
}

void LoopbackInbox::Wake() {
  if (!m_waiter || m_wakePosted) return;
  m_wakePosted = true;
  QMetaObject::invokeMethod(
      m_context.get(),
      [this] {
        m_wakePosted = false;
        if (m_waiter && HasNews()) std::exchange(m_waiter, {}).resume();
      },
      Qt::QueuedConnection);
}

void LoopbackInbox::ReachTimeLimit() {
  m_timeLimitReached = true;
  Wake();
}

void LoopbackInbox::Abandon() {
  m_abandoned = true;
  if (m_waiter) std::exchange(m_waiter, {}).resume();
}

void LoopbackInbox::Finish(QTcpSocket* socket) {
  if (socket == nullptr) return;
  socket->readAll();
  socket->disconnectFromHost();  // sends what is still buffered, then closes
  if (socket->state() == QAbstractSocket::UnconnectedState) {
    socket->deleteLater();
  } else {
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
  }
}

void LoopbackInbox::Close() {
  if (m_closed) return;
  m_closed = true;
  if (m_listener) {
    m_listener->close();
    // Connections not answered yet (silent, or read and queued) end now;
    // answered ones (closing) finish sending on their own.
    for (QTcpSocket* socket : m_listener->findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly)) {
      if (socket->state() == QAbstractSocket::ClosingState) continue;
      socket->disconnect(m_context.get());
      socket->abort();
    }
  }
  m_ready.clear();
}

}  // namespace Brannic::App::Sync
