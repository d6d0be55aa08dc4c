#include "service/HttpClient.h"

#include <QIODevice>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcoronetworkreply.h>

#include <algorithm>
#include <cstring>

namespace Brannic::App::Sync {
namespace {

struct DeleteLater {
  void operator()(QObject* object) const { object->deleteLater(); }
};

bool SameName(QByteArrayView a, QByteArrayView b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The charset parameter of a Content-Type value, if any.
QByteArray CharsetOf(const QByteArray& contentType) {
  for (const QByteArray& part : contentType.split(';')) {
    const QByteArray p = part.trimmed();
    if (p.size() > 8 && SameName(p.left(8), "charset=")) {
      QByteArray value = p.mid(8).trimmed();
      if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) value = value.mid(1, value.size() - 2);
      return value;
    }
  }
  return {};
}

QString DecodeBody(const QByteArray& bytes, const QByteArray& contentType) {
  const QByteArray charset = CharsetOf(contentType);
  if (!charset.isEmpty()) {
    QStringDecoder decoder(charset.constData());
    if (decoder.isValid()) return decoder.decode(bytes);
  }
  return QString::fromUtf8(bytes);
}

// Errors that leave the answer missing or incomplete even when a status line
// arrived (a connection cut inside the body, a broken chunk). Qt also reports
// HTTP statuses as errors (400 as ProtocolInvalidOperationError, 407 as a
// proxy error): with a status those are answers. A redirect that was not
// followed is an answer too, the redirect status itself.
bool IsTransportError(QNetworkReply::NetworkError error) {
  if (error == QNetworkReply::InsecureRedirectError || error == QNetworkReply::TooManyRedirectsError) return false;
  return (error >= QNetworkReply::ConnectionRefusedError && error <= QNetworkReply::UnknownNetworkError) ||
         error == QNetworkReply::ProtocolFailure;
}

// RFC 9110 field values: visible characters, blanks and tabs. A line break
// would end the header early and smuggle in text of its own (a token pasted
// with a line break inside, say), so a request with any other control
// character is not built.
bool IsValidHeaderValue(QByteArrayView value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return false;
  }
  return true;
}

// A request body Qt cannot rewind: a sequential device that hands its bytes
// out once. With buffering switched off and the length given, Qt reads it
// straight onto the connection; whenever it then wants to send the request
// again it cannot reset the device and fails the reply with
// ContentReSendError instead.
class OneWayBody final : public QIODevice {
 public:
  explicit OneWayBody(QByteArray bytes) : m_bytes(std::move(bytes)) {
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  }

  bool isSequential() const override { return true; }
  // Never, and without QIODevice's warning about seeking a sequential device.
  bool reset() override { return false; }
  qint64 bytesAvailable() const override { return m_bytes.size() - m_read + QIODevice::bytesAvailable(); }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    const qint64 n = std::min(maxSize, static_cast<qint64>(m_bytes.size()) - m_read);
    // The end of a sequential device is -1; 0 would mean "more to come later".
    if (n <= 0) return -1;
    std::memcpy(data, m_bytes.constData() + m_read, static_cast<std::size_t>(n));
    m_read += n;
    return n;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray m_bytes;
  qint64 m_read = 0;
};

HttpResult Failed(HttpResult::FailureKind kind, QString message) {
  HttpResult result;
  result.Failure = kind;
  result.FailureMessage = std::move(message);
  return result;
}

}  // namespace

std::optional<QByteArray> HttpResponse::Header(QByteArrayView name) const {
  for (const HttpHeader& h : Headers)
    if (SameName(h.Name, name)) return h.Value;
  return std::nullopt;
}

HttpClient::HttpClient(std::chrono::milliseconds timeout)
    : m_timeout(timeout), m_manager(std::make_unique<QNetworkAccessManager>()) {
  m_manager->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

HttpClient::~HttpClient() = default;

void HttpClient::AddDefaultHeader(const QByteArray& name, const QByteArray& value) {
  m_defaultHeaders.append(HttpHeader{name, value});
}

void HttpClient::RemoveDefaultHeader(QByteArrayView name) {
  m_defaultHeaders.removeIf([&](const HttpHeader& h) { return SameName(h.Name, name); });
}

QCoro::Task<HttpResult> HttpClient::SendAsync(HttpRequest request, CancellationToken token) {
  using Kind = HttpResult::FailureKind;
  if (token.IsCancellationRequested()) co_return Failed(Kind::Cancelled, QStringLiteral("The request was cancelled."));

  const QUrl url(request.Url, QUrl::TolerantMode);
  if (!url.isValid() || url.isRelative()) {
    // QUrl's own message quotes the whole address, user information included.
    co_return Failed(Kind::Network, QStringLiteral("The address is not a valid absolute URL."));
  }

  for (const QList<HttpHeader>* headers : {&m_defaultHeaders, &request.Headers}) {
    for (const HttpHeader& h : *headers) {
      if (!IsValidHeaderValue(h.Value)) {
        // The value may be a secret: only the header's name is told.
        co_return Failed(Kind::Network, QStringLiteral("The %1 header holds a line break or another control character.")
                                            .arg(QString::fromLatin1(h.Name)));
      }
    }
  }

  QNetworkRequest networkRequest(url);
  networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
  for (const HttpHeader& h : m_defaultHeaders) networkRequest.setRawHeader(h.Name, h.Value);
  for (const HttpHeader& h : request.Headers) networkRequest.setRawHeader(h.Name, h.Value);

  QNetworkReply* sent = nullptr;
  if (request.Body && request.SendOnce) {
    // Without buffering Qt needs the length up front; it then sends exactly
    // that many bytes of the device.
    networkRequest.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    networkRequest.setHeader(QNetworkRequest::ContentLengthHeader, request.Body->size());
    auto* body = new OneWayBody(*request.Body);
    sent = m_manager->sendCustomRequest(networkRequest, request.Method, body);
    body->setParent(sent);  // read until the reply ends, so it lives as long
  } else if (request.Body) {
    sent = m_manager->sendCustomRequest(networkRequest, request.Method, *request.Body);
  } else {
    sent = m_manager->sendCustomRequest(networkRequest, request.Method);
  }
  const std::unique_ptr<QNetworkReply, DeleteLater> reply(sent);

  // Both the limit and a cancellation abort the reply from the event loop,
  // not from inside the timer or the caller's Cancel(), so that the resumed
  // coroutine never runs inside their call stacks.
  bool timedOut = false;
  bool cancelled = false;
  QTimer limit;
  limit.setSingleShot(true);
  // A precise timer: a coarse one may fire 5 % early, and from 20 s on Qt
  // rounds it to whole seconds, which would cut the 30 s limit short by up to
  // a second.
  limit.setTimerType(Qt::PreciseTimer);
  QObject::connect(&limit, &QTimer::timeout, sent, [&timedOut, sent] {
    timedOut = true;
    QMetaObject::invokeMethod(sent, &QNetworkReply::abort, Qt::QueuedConnection);
  });
  const auto registration = token.Register([&cancelled, sent] {
    cancelled = true;
    QMetaObject::invokeMethod(sent, &QNetworkReply::abort, Qt::QueuedConnection);
  });
  // Whether the whole request reached the connection: the last byte of its
  // body was written.
  bool bodyWritten = !request.Body || request.Body->isEmpty();
  QObject::connect(sent, &QNetworkReply::uploadProgress, sent, [&bodyWritten](qint64 done, qint64 total) {
    if (total > 0 && done >= total) bodyWritten = true;
  });
  limit.start(m_timeout);

  co_await qCoro(sent).waitForFinished();
  limit.stop();

  const QVariant status = sent->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // An answer that began also says the request arrived whole.
  const auto failed = [&](Kind kind, const QString& message) {
    HttpResult result = Failed(kind, message);
    result.RequestSent = bodyWritten || status.isValid();
    return result;
  };
  if (timedOut) co_return failed(Kind::Cancelled, QStringLiteral("The request timed out."));
  if (cancelled || sent->error() == QNetworkReply::OperationCanceledError)
    co_return failed(Kind::Cancelled, QStringLiteral("The request was cancelled."));

  if (sent->error() == QNetworkReply::ContentReSendError && !status.isValid()) {
    // Only a request sent once gets here: its connection closed before any
    // answer, and Qt could not send it again. Qt's own words name the resend
    // it gave up, not what happened. (With a status, the resend Qt gave up
    // was a 307 or 308 redirect's: that answer is the answer, below.)
    co_return failed(Kind::Network, QStringLiteral("The connection closed before the server answered."));
  }
  if (!status.isValid() || IsTransportError(sent->error())) {
    // Qt's messages name hosts, not whole addresses; should one ever quote
    // the address, its user information still stays out.
    QString message = sent->errorString();
    for (const QString& secret : {url.userInfo(), url.password(QUrl::FullyDecoded)})
      if (!secret.isEmpty()) message.replace(secret, QStringLiteral("…"));
    co_return failed(Kind::Network, message);
  }

  HttpResponse response;
  response.Status = status.toInt();
  for (const auto& [name, value] : sent->rawHeaderPairs()) response.Headers.append(HttpHeader{name, value});
  response.Body = DecodeBody(sent->readAll(), sent->rawHeader("Content-Type"));
  HttpResult result;
  result.Response = std::move(response);
  co_return result;
}

QString PercentEncode(const QString& text) {
  return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString WithoutUserInfo(const QString& url) {
  const qsizetype scheme = url.indexOf(QStringLiteral("://"));
  if (scheme < 0) return url;
  const qsizetype authorityStart = scheme + 3;
  qsizetype authorityEnd = url.size();
  for (const QChar end : {QChar('/'), QChar('?'), QChar('#')}) {
    const qsizetype at = url.indexOf(end, authorityStart);
    if (at >= 0 && at < authorityEnd) authorityEnd = at;
  }
  const qsizetype at = url.lastIndexOf(QChar('@'), authorityEnd - 1);
  if (at < authorityStart) return url;
  return url.left(authorityStart) + url.mid(at + 1);
}

}  // namespace Brannic::App::Sync
