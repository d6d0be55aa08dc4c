#pragma once

// The HTTP layer of the service client: one QNetworkAccessManager with
// default request headers and a limit on the whole request.
//
// - The limit covers everything from sending to the last byte of the answer:
//   a timer aborts the reply. (QNetworkRequest's transfer time-out only fires
//   on silence and would let a server that trickles its answer run forever.)
// - Redirects are followed only within the same origin (scheme, host and
//   port), so the Authorization header never reaches another origin; a
//   redirect elsewhere comes back as the redirect answer itself, and so does
//   a 307 or 308 for a request sent once (HttpRequest::SendOnce), since
//   following it means sending the body again.
// - A header value holding a line break or another control character (tab
//   aside) fails the request before anything is sent, as a network failure.
// - Every header is set explicitly: default headers first, then the
//   request's own (a request header replaces a default of the same name).
//   Qt itself adds Accept-Encoding (and decodes the answer), Accept-Language,
//   Connection and Content-Length.
//
// UI thread only (the thread that made the client), and it must outlive
// every request it is running. Never throws for a network, server or
// time-out failure: SendAsync reports it in the result.

#include <chrono>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include "service/Cancellation.h"

class QNetworkAccessManager;

namespace Brannic::App::Sync {

struct HttpHeader {
  QByteArray Name;
  QByteArray Value;
};

struct HttpRequest {
  QByteArray Method = "GET";
  QString Url;  // absolute; its query already percent-encoded
  QList<HttpHeader> Headers;
  std::optional<QByteArray> Body;  // sent as is; none: no body
  // The body goes out at most once. Qt sends a request again by itself when
  // its connection closes before any answer (a kept-alive connection the
  // server dropped, or a server that read the request and closed), as long
  // as it can rewind the body; with this set the body is handed over as a
  // stream it cannot rewind, so such a close fails the request instead, as
  // a network failure. A 307 or 308 redirect, which asks for the body again
  // elsewhere, is then not followed either: it is the answer. For requests
  // the service must not receive twice unasked. Only a request with a body
  // can be held to it.
  bool SendOnce = false;
};

struct HttpResponse {
  int Status = 0;
  QList<HttpHeader> Headers;  // as received
  // The whole body as text, decoded in the charset the Content-Type names
  // (UTF-8 when it names none or one Qt does not know).
  QString Body;

  // The first value of header `name` (compared ignoring case), if any.
  std::optional<QByteArray> Header(QByteArrayView name) const;
};

struct HttpResult {
  enum class FailureKind {
    None,       // Response holds the answer
    Cancelled,  // cancelled by the caller, or the client's time limit ran out
    Network,    // no answer: no connection, name not found, TLS, bad address, cut off
  };

  std::optional<HttpResponse> Response;
  FailureKind Failure = FailureKind::None;
  QString FailureMessage;  // the HTTP library's words; never holds a URL's user information
  // The whole request went out (its last body byte written, or an answer
  // begun) before it failed: the server may have acted on it.
  bool RequestSent = false;
};

class HttpClient {
 public:
  // `timeout`: the limit of one whole request (30 s for the service).
  explicit HttpClient(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  virtual ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  std::chrono::milliseconds Timeout() const { return m_timeout; }

  // Default headers, sent with every request in this order.
  const QList<HttpHeader>& DefaultHeaders() const { return m_defaultHeaders; }
  void AddDefaultHeader(const QByteArray& name, const QByteArray& value);
  // Removes every default header of that name (compared ignoring case).
  void RemoveDefaultHeader(QByteArrayView name);

  // Sends one request and reads the whole answer. Any status is an answer;
  // only a missing answer is a failure.
  virtual QCoro::Task<HttpResult> SendAsync(HttpRequest request, CancellationToken token = {});

 private:
  std::chrono::milliseconds m_timeout;
  QList<HttpHeader> m_defaultHeaders;
  std::unique_ptr<QNetworkAccessManager> m_manager;
};

// RFC 3986 percent-encoding: unreserved characters (ASCII letters, digits,
// "-", ".", "_", "~") stay, every other character becomes the %XX forms of its
// UTF-8 bytes with upper-case hex digits.
QString PercentEncode(const QString& text);

// `url` with the user information of its authority ("user:secret@") removed,
// the rest of the text unchanged; for texts that go to the log or the screen.
QString WithoutUserInfo(const QString& url);

}  // namespace Brannic::App::Sync
