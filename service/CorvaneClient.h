#pragma once

// The API client of the Corvane service: the user's lists, the creation of
// locations and equipment, the staging progress of an upload and the bulk
// upload. Every operation yields a ServiceResult (a value or a text for the
// user) and never throws for a network, server or parsing failure.
//
// Request starts are spaced at least 160 ms apart across all operations by a
// one-permit gate held only for the spacing wait, so requests themselves
// overlap freely. The token and the address are read from CorvaneAuth at each
// request. Only answers outside 200-299 (not the upload's) are written to the
// sign-in log, with the body masked.
//
// UI thread only: operations are QCoro tasks that continue on the thread that
// started them; several may run at once. The client, the HTTP client and the
// CorvaneAuth must outlive every running operation.

#include <chrono>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include "service/AsyncGate.h"
#include "service/Cancellation.h"
#include "service/Clock.h"
#include "service/CorvaneAuth.h"
#include "service/HttpClient.h"
#include "service/NinaUploadRequest.h"
#include "service/ServiceMessages.h"
#include "service/ServiceResult.h"
#include "storage/json/JsonContract.h"

namespace Brannic::App::Sync {

class CorvaneClient {
 public:
  // Least time between two request starts.
  static constexpr std::chrono::milliseconds kSpacing{160};
  // Rate-limit retries of one upload: attempts 0 to 5.
  static constexpr int kLastUploadAttempt = 5;
  // Longest wait between two upload attempts, whatever Retry-After asks.
  static constexpr std::chrono::seconds kLongestRetryWait{60};

  // `clock` drives the spacing and the rate-limit waits (tests pass their own).
  CorvaneClient(HttpClient& http, CorvaneAuth& auth, std::shared_ptr<Clock> clock = Clock::System());
  CorvaneClient(const CorvaneClient&) = delete;
  CorvaneClient& operator=(const CorvaneClient&) = delete;

  // CorvaneAuth's address with every trailing "/" removed.
  QString BaseUrl() const;

  // The user's lists in the service's order. On failure (an answer of JSON
  // null included) the value is an empty list and the error says why.
  QCoro::Task<ServiceResult<QList<Location>>> GetLocationsAsync(CancellationToken token = {});
  QCoro::Task<ServiceResult<QList<Equipment>>> GetEquipmentsAsync(CancellationToken token = {});
  QCoro::Task<ServiceResult<QList<Project>>> GetProjectsAsync(CancellationToken token = {});

  // The created record, or no value and the service's explanation. Made
  // only under the sign-in held when the call began (kSignInChanged).
  QCoro::Task<ServiceResult<Location>> CreateLocationAsync(CreateLocationRequest request,
                                                           CancellationToken token = {});
  QCoro::Task<ServiceResult<Equipment>> CreateEquipmentAsync(CreateEquipmentRequest request,
                                                             CancellationToken token = {});

  // The state of a staged batch; no value (and no error) when the service
  // answers JSON null. A batch id belongs to the account that sent it: when
  // the sign-in changes during the spacing wait, nothing is sent and the
  // error says so.
  QCoro::Task<ServiceResult<StagingProgressResponse>> GetStagingProgressAsync(QString batchId,
                                                                              CancellationToken token = {});

  // Sends `records` as one gzip-compressed NDJSON body filed under the given
  // location and equipment ids, again after a wait while the service answers
  // that it is rate-limiting (at most six attempts). A 2xx answer gives its
  // parsed response and no error; an empty 2xx body gives neither, and any
  // other 2xx body that does not read as the response (a JSON object) gives
  // kUnreadableUploadAnswer: nothing may count as uploaded on it. Any other
  // status gives the parsed response, if any, and an error. The time limit,
  // or a connection that closed after the whole body went out, gives
  // kUploadAnswerLost; a cancellation through `token`, "Cancelled.". Nothing
  // is logged. The ids are the signed-in account's: every attempt goes under the
  // sign-in held when the call began, and when the sign-in changed before an
  // attempt (during a spacing or rate-limit wait) none is made and the error
  // says so.
  // Throws only when serialising or compressing fails (out of memory).
  QCoro::Task<ServiceResult<BulkUploadResponse>> UploadBulkAsync(QList<NinaUploadRequest> records,
                                                                 qint64 locationId, qint64 equipmentId,
                                                                 CancellationToken token = {});

  // -- Building blocks, public for tests. --

  // The gzip stream of the records' NDJSON lines, each ending in a line
  // feed, the records serialised one at a time straight into the compressor.
  static QByteArray CompressRecords(const QList<NinaUploadRequest>& records);

  // The first line of an error answer for the user: trimmed; empty for an
  // empty body or an HTML page; cut to 200 characters and "…".
  static QString FirstLine(const QString& body);

  // The wait the answer's Retry-After asks for when it is a positive number of
  // seconds or an HTTP date after `utcNow`; otherwise `fallback`.
  static std::chrono::milliseconds ResolveRetryAfter(const HttpResponse& response,
                                                     std::chrono::milliseconds fallback, const QDateTime& utcNow);

  // Completes when a request may start (true), at least kSpacing after the
  // previous start; false when cancelled first.
  QCoro::Task<bool> ThrottleAsync(CancellationToken token);

  // The body of a 2xx answer, or an error text; exactly one is present.
  struct SendResult {
    std::optional<QString> Body;
    std::optional<QString> Error;
  };
  // `sameSignIn`: only under the sign-in held when the call began (see
  // kSignInChanged).
  QCoro::Task<SendResult> SendAsync(QByteArray method, QString url, std::optional<QByteArray> jsonBody,
                                    CancellationToken token, bool sameSignIn = false);

  // The error of an upload whose answer was lost or came too late: the
  // client's time limit ran out, or the connection closed after the whole
  // body went out. The service may have filed the frames all the same.
  static constexpr char kUploadAnswerLost[] =
      "The upload went out, but Corvane's answer was lost or came too late, so Corvane may already have these "
      "frames. They are not marked as uploaded: uploading again may send them a second time.";

  // The error of an upload whose 2xx answer is not the service's.
  static constexpr char kUnreadableUploadAnswer[] =
      "The answer to the upload could not be read as Corvane's, so nothing was recorded as uploaded - a network's "
      "sign-in page (public Wi-Fi, a hotel) or a proxy may have answered instead. Open a web page to check the "
      "connection, then upload again.";

  // The error of a request that carries one account's ids (or is made for
  // one sign-in) when another sign-in (or none) was taken before it went out.
  static constexpr char kSignInChanged[] =
      "The Corvane sign-in changed before the request went out - nothing was sent.";

 private:
  bool IsSignedIn() const;
  QList<HttpHeader> AuthorizationHeader() const;
  QString CouldNotReach(const QString& message) const;

  template <typename Response, typename Item>
  QCoro::Task<ServiceResult<QList<Item>>> GetListAsync(const Json::Record<Response>& contract, const char* path,
                                                       const char* what,
                                                       std::optional<QList<Item>> Response::*list,
                                                       CancellationToken token);

  HttpClient& m_http;
  CorvaneAuth& m_auth;
  std::shared_ptr<Clock> m_clock;
  AsyncGate m_gate;
  std::optional<Clock::TimePoint> m_lastStart;  // none: the first request never waits
};

}  // namespace Brannic::App::Sync
