// The loopback callback of a browser sign-in: the wait that answers every
// request to the listener with a small page and hands a token that comes
// with the state of a live attempt to the token exchange.

#include <QTcpSocket>

#include <qcoro/qcoroabstractsocket.h>

#include "service/Cancellation.h"
#include "service/CorvaneAuth.h"
#include "service/LoopbackInbox.h"
#include "storage/SyncLog.h"

namespace Brannic::App::Sync {
namespace {

const QString kWaitingPage = QStringLiteral("Waiting for the sign-in to come back…");
const QString kSignedInPage = QStringLiteral("Signed in. You can close this tab and go back to the app.");
const QString kTimedOut = QStringLiteral("The sign-in timed out - press Sign in again.");

// How long an answer of a few hundred bytes may take to leave; only a peer
// that stopped reading gets near it.
constexpr std::chrono::seconds kAnswerLimit{10};

// Ends the wait's time limit when it runs out, unless `stop` comes first.
QCoro::Task<> RunTimeLimitAsync(std::shared_ptr<LoopbackInbox> inbox, std::shared_ptr<Clock> clock,
                                CancellationToken stop) {
  // Awaited outside the condition: GCC 12 miscompiles a co_await in an if
  // condition whose call has a temporary argument.
  const bool elapsed = co_await clock->Delay(CorvaneAuth::kLoopbackLimit, stop);
  if (elapsed) inbox->ReachTimeLimit();
}

}  // namespace

QByteArray CorvaneAuth::LoopbackAnswer(const QString& pageText) {
  const QByteArray body = QStringLiteral(
                              "<!DOCTYPE html>\n"
                              "<html><head><meta charset=\"utf-8\"><title>Corvane</title></head>\n"
                              "<body style=\"font-family: sans-serif; text-align: center; padding: 60px;\">\n"
                              "<h1>%1</h1>\n"
                              "</body></html>")
                              .arg(pageText)
                              .toUtf8();
  const QByteArray header = "HTTP/1.1 200 OK\r\n"
                            "Content-Type: text/html; charset=utf-8\r\n"
                            "Content-Length: " +
                            QByteArray::number(body.size()) +
                            "\r\n"
                            "Connection: close\r\n"
                            "\r\n";
  return header + body;
}

QString CorvaneAuth::RequestTarget(const QByteArray& firstRead) {
  QString text(firstRead.size(), Qt::Uninitialized);
  for (qsizetype i = 0; i < firstRead.size(); ++i) {
    const auto byte = static_cast<unsigned char>(firstRead[i]);
    text[i] = QChar(byte < 0x80 ? byte : u'?');
  }
  const qsizetype lineEnd = text.indexOf(u'\n');
  const QString line = lineEnd < 0 ? text : text.left(lineEnd);
  const QStringList pieces = line.split(u' ', Qt::KeepEmptyParts);
  return pieces.size() > 1 ? pieces[1] : QString();
}

CorvaneAuth::LoopbackRequest CorvaneAuth::ReadLoopbackRequest(const QByteArray& firstRead) {
  LoopbackRequest request;
  request.Target = RequestTarget(firstRead);
  const qsizetype question = request.Target.indexOf(u'?');
  const QStringView query = question < 0 ? QStringView() : QStringView(request.Target).mid(question + 1);
  request.Token = QueryValue(query, u"token");
  request.State = QueryValue(query, u"state");
  return request;
}

QCoro::Task<bool> CorvaneAuth::RespondAsync(QTcpSocket& socket, QString pageText) {
  const QByteArray answer = LoopbackAnswer(pageText);
  if (socket.state() != QAbstractSocket::ConnectedState || socket.write(answer) != answer.size()) co_return false;
  socket.flush();
  while (socket.bytesToWrite() > 0) {
    const std::optional<qint64> written = co_await qCoro(&socket).waitForBytesWritten(kAnswerLimit);
    if (!written) co_return false;
  }
  co_return socket.state() == QAbstractSocket::ConnectedState;
}

QCoro::Task<> CorvaneAuth::RunLoopbackAsync(std::shared_ptr<LoopbackInbox> inbox,
                                            std::shared_ptr<AsyncResult<SignInOutcome>> completion) {
  SignInOutcome outcome = co_await WaitForLoopbackAsync(inbox);
  // An owner that went away waits for nothing any more.
  if (!inbox->Abandoned()) completion->Set(std::move(outcome));
}

QCoro::Task<SignInOutcome> CorvaneAuth::WaitForLoopbackAsync(std::shared_ptr<LoopbackInbox> inbox) {
  CancellationSource limit;
  [[maybe_unused]] auto limitRunning = RunTimeLimitAsync(inbox, m_clock, limit.Token());
  // However the wait ends: the time limit stops, the listener stops (its port
  // is released) and connections not answered yet are closed.
  struct Cleanup {
    CancellationSource& limit;
    LoopbackInbox& inbox;
    ~Cleanup() {
      limit.Cancel();
      inbox.Close();
    }
  } cleanup{limit, *inbox};

  for (;;) {
    co_await inbox->Next();
    // From here on, `this` may be gone: nothing of the owner is touched.
    if (inbox->Abandoned()) co_return SignInOutcome{};
    if (inbox->TimeLimitReached()) {
      SyncLog::Write(QStringLiteral("loopback callback timed out"));
      co_return SignInOutcome{kTimedOut, false};
    }
    if (const auto& error = inbox->AcceptError()) {
      SyncLog::Write(QStringLiteral("loopback callback threw SocketException: ") + *error);
      co_return SignInOutcome{QStringLiteral("Sign-in failed: ") + *error, false};
    }

    const LoopbackInbox::Request request = inbox->TakeRequest();
    const LoopbackRequest read = ReadLoopbackRequest(request.FirstRead);
    const std::optional<QString>& token = read.Token;
    SyncLog::Write(QStringLiteral("loopback request: ") + SyncLog::Redact(read.Target));

    // A request without a token (the browser's icon request, a reload, a
    // probe) or with a refused one gets its page, and the wait goes on; a
    // connection that is gone by now simply gets nothing.
    QString page = kWaitingPage;
    bool accepted = false;
    if (token && !token->isEmpty()) {
      if (const auto refusal = CheckAttempt(read.State, /*stateRequired=*/true)) {
        page = Refuse(*refusal).Message;
      } else {
        page = kSignedInPage;
        accepted = true;
      }
    }
    if (request.Socket) co_await RespondAsync(*request.Socket, page);
    if (inbox->Abandoned()) co_return SignInOutcome{};
    if (!accepted) {
      inbox->Finish(request.Socket);
      continue;
    }
    // The attempt is used up: its token is exchanged even when the page did
    // not reach the browser.
    SignInOutcome outcome = co_await ExchangeAsync(*token);
    inbox->Finish(request.Socket);
    co_return outcome;
  }
}

}  // namespace Brannic::App::Sync
