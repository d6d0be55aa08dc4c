// The bulk upload of CorvaneClient: one gzip-compressed NDJSON body, sent
// again after a wait while the service says it is rate-limiting.

#include <algorithm>
#include <cstdint>
#include <string>

#include "service/CorvaneClient.h"
#include "service/Gzip.h"
#include "service/HttpDate.h"
#include "service/HttpStatus.h"
#include "service/SyncJsonContext.h"

namespace Brannic::App::Sync {
namespace {

// Either wording in an answer's body means rate limiting, whatever the
// status; some proxies answer 200 with such a page.
bool SaysRateLimited(const HttpResponse& response) {
  return response.Status == 429 || response.Body.contains(QLatin1String("rate limit"), Qt::CaseInsensitive) ||
         response.Body.contains(QLatin1String("too many requests"), Qt::CaseInsensitive);
}

// A Retry-After of delta-seconds: digits only, within the 32-bit range the
// header's value is read into; anything longer is not a number of seconds.
std::optional<qint64> DeltaSeconds(QByteArrayView text) {
  if (text.isEmpty() || text.size() > 10) return std::nullopt;
  qint64 value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > 2147483647) return std::nullopt;
  return value;
}

}  // namespace

QByteArray CorvaneClient::CompressRecords(const QList<NinaUploadRequest>& records) {
  GzipWriter gzip;
  std::string line;
  for (const NinaUploadRequest& record : records) {
    line.clear();
    record.AppendNdjsonLine(line);
    gzip.Write(line);
  }
  return gzip.Finish();
}

std::chrono::milliseconds CorvaneClient::ResolveRetryAfter(const HttpResponse& response,
                                                           std::chrono::milliseconds fallback,
                                                           const QDateTime& utcNow) {
  const auto header = response.Header("Retry-After");
  if (!header) return fallback;
  const QByteArrayView text = QByteArrayView(*header).trimmed();
  if (const auto seconds = DeltaSeconds(text)) {
    return *seconds > 0 ? std::chrono::milliseconds(*seconds * 1000) : fallback;
  }
  if (const auto date = ParseHttpDate(text, utcNow)) {
    const qint64 ms = utcNow.msecsTo(*date);
    if (ms > 0) return std::chrono::milliseconds(ms);
  }
  return fallback;
}

QCoro::Task<ServiceResult<BulkUploadResponse>> CorvaneClient::UploadBulkAsync(QList<NinaUploadRequest> records,
                                                                               qint64 locationId, qint64 equipmentId,
                                                                               CancellationToken token) {
  ServiceResult<BulkUploadResponse> result;
  if (!IsSignedIn()) {
    result.Error = QStringLiteral("Not signed in to Corvane.");
    co_return result;
  }
  if (records.isEmpty()) {
    result.Error = QStringLiteral("Nothing selected to upload.");
    co_return result;
  }
  const QString url = BaseUrl() + QStringLiteral("/api/v1/nina/upload/bulk?location=") + QString::number(locationId) +
                      QStringLiteral("&equipment=") + QString::number(equipmentId);
  // Built once before the first attempt; every attempt sends the same bytes.
  const QByteArray body = CompressRecords(records);
  records.clear();
  // The location and equipment ids are this sign-in's.
  const std::uint64_t signInAtCall = m_auth.SignInNumber();

  for (int attempt = 0; attempt <= kLastUploadAttempt; ++attempt) {
    if (!co_await ThrottleAsync(token)) {
      result.Error = QStringLiteral("Cancelled.");
      co_return result;
    }
    if (m_auth.SignInNumber() != signInAtCall || !IsSignedIn()) {
      result.Error = QString::fromLatin1(kSignInChanged);
      co_return result;
    }
    HttpRequest request;
    request.Method = "POST";
    request.Url = url;
    request.Headers = AuthorizationHeader();  // the token of the call, checked above
    request.Headers.append(HttpHeader{"Content-Type", "application/x-ndjson"});
    request.Headers.append(HttpHeader{"Content-Encoding", "gzip"});
    request.Body = body;
    // One attempt of this loop is one request at the service: a connection
    // that closes before any answer ends the upload, never a silent resend
    // (the service may have filed what it read).
    request.SendOnce = true;
    const HttpResult sent = co_await m_http.SendAsync(std::move(request), token);
    if (sent.Failure == HttpResult::FailureKind::Cancelled && token.IsCancellationRequested()) {
      result.Error = QStringLiteral("Cancelled.");
      co_return result;
    }
    if (!sent.Response) {
      // Past the time limit, or cut off once the body was out, the service
      // may have filed the frames without its answer reaching us; before
      // that, it cannot have.
      const bool timedOut = sent.Failure == HttpResult::FailureKind::Cancelled;
      result.Error = timedOut || sent.RequestSent ? QString::fromLatin1(kUploadAnswerLost)
                                                  : QStringLiteral("Upload failed: ") + sent.FailureMessage;
      co_return result;
    }
    const HttpResponse& response = *sent.Response;

    if (SaysRateLimited(response)) {
      if (attempt == kLastUploadAttempt) {
        result.Error = QStringLiteral("The server kept rate-limiting the upload - try again in a minute.");
        co_return result;
      }
      // 2, 4, 8, 16 and 32 s unless Retry-After asks for another positive
      // wait; never more than a minute.
      const std::chrono::milliseconds fallback = std::chrono::seconds(2LL << attempt);
      const auto wait = std::min<std::chrono::milliseconds>(
          ResolveRetryAfter(response, fallback, m_clock->UtcNow()), kLongestRetryWait);
      if (!co_await m_clock->Delay(wait, token)) {
        result.Error = QStringLiteral("Cancelled.");
        co_return result;
      }
      continue;
    }
    if (response.Status == 426) {
      result.Error = QStringLiteral("This build is older than the server's minimum - please update.");
      co_return result;
    }

    try {
      result.Value = SyncJsonContext::Read(response.Body.toStdString(), SyncJsonContext::BulkUploadResponse());
    } catch (const Json::ReadError&) {
      // An unreadable answer has no text of its own: the status decides.
    }
    const bool success = response.Status >= 200 && response.Status <= 299;
    if (success && !result.Value && !response.Body.isEmpty()) {
      // A network's sign-in page or a proxy can answer 200 in the service's
      // place: only the service's own answer (a JSON object) says the frames
      // arrived. An empty body is the one answer without a text to read.
      result.Error = QString::fromLatin1(kUnreadableUploadAnswer);
      co_return result;
    }
    if (!success) {
      if (result.Value && result.Value->Error) {
        result.Error = result.Value->Error;
      } else if (result.Value && result.Value->Message) {
        result.Error = result.Value->Message;
      } else {
        result.Error = QStringLiteral("The server returned ") + QString::number(response.Status) + u' ' +
                       HttpStatusName(response.Status) + u'.';
      }
    }
    co_return result;
  }
  co_return result;  // not reached: the last attempt always returns
}

}  // namespace Brannic::App::Sync
