/*
 * Runs the list, create and staging-progress calls to the service; the bulk upload reuses the
 * spacing, sign-in and header helpers but sends its own request. A public method builds a URL and
 * perhaps a JSON body, then SendAsync checks the sign-in, waits in ThrottleAsync, sends, and
 * returns either a 2xx body or an error text. The caller parses that body through SyncJsonContext
 * and turns a read error into text. Concurrent calls share m_gate and m_lastStart, so a call must
 * pass ThrottleAsync before it sends.
 */
#include "service/CorvaneClient.h"

#include <cstdint>
#include <string>

#include "service/HttpStatus.h"
#include "service/SyncJsonContext.h"
#include "storage/SyncLog.h"

namespace Brannic::App::Sync {
namespace {

// UploadBulkAsync spells out these two texts itself, so a change of wording here needs the same
// change there.
const QString kNotSignedIn = QStringLiteral("Not signed in to Corvane.");
const QString kCancelled = QStringLiteral("Cancelled.");

// Both ends are included: 204 passes, while a redirect such as 304 counts as an error.
bool IsSuccess(int status) {
  return status >= 200 && status <= 299;
}

std::string Utf8(const QString& text) {
  return text.toStdString();
}

// QByteArray copies the bytes here, so the result may outlive a temporary `json`.
QByteArray JsonBody(const std::string& json) {
  return QByteArray(json.data(), static_cast<qsizetype>(json.size()));
}

}  // namespace

CorvaneClient::CorvaneClient(HttpClient& http, CorvaneAuth& auth, std::shared_ptr<Clock> clock)
    : m_http(http), m_auth(auth), m_clock(std::move(clock)) {}

QString CorvaneClient::BaseUrl() const {
  QString url = m_auth.BaseUrl();
  while (url.endsWith(u'/')) url.chop(1);
  return url;
}

// A missing token and an empty one both count as signed out.
bool CorvaneClient::IsSignedIn() const {
  return m_auth.ApiToken() && !m_auth.ApiToken()->isEmpty();
}

QList<HttpHeader> CorvaneClient::AuthorizationHeader() const {
  return {{"Authorization", "Bearer " + m_auth.ApiToken().value_or(QString()).toUtf8()}};
}

QString CorvaneClient::CouldNotReach(const QString& message) const {
  // The address may carry user information; it never reaches the screen.
  return QStringLiteral("Could not reach ") + WithoutUserInfo(BaseUrl()) + QStringLiteral(": ") + message;
}

// The permit stays held during the delay, so callers queue and each measures from the start its
// predecessor recorded. With a start at 0 ms, a call at 100 waits 60 and starts at 160; one
// arriving at 110 gets the gate at 160 and starts at 320.
QCoro::Task<bool> CorvaneClient::ThrottleAsync(CancellationToken token) {
  if (!co_await m_gate.AcquireAsync(token)) co_return false;
  const GateHold hold(m_gate);
  if (m_lastStart) {
    const auto elapsed = m_clock->Now() - *m_lastStart;
    if (elapsed < kSpacing) {
      // Rounded up: a wait cut to whole milliseconds must not start early.
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(kSpacing - elapsed);
      // A cancelled wait leaves m_lastStart as it was, so it uses up no slot for the next caller.
      if (!co_await m_clock->Delay(wait, token)) co_return false;
    }
  }
  // The clock is read again because the delay may have run long; the time from before it would let
  // the next request start too early.
  m_lastStart = m_clock->Now();
  co_return true;
}

QCoro::Task<CorvaneClient::SendResult> CorvaneClient::SendAsync(QByteArray method, QString url,
                                                                std::optional<QByteArray> jsonBody,
                                                                CancellationToken token, bool sameSignIn) {
  // Tested before the throttle, so a signed-out call neither waits nor takes a slot.
  if (!IsSignedIn()) co_return SendResult{std::nullopt, kNotSignedIn};
  // Must be read before the first suspension: during the wait other code on the thread may change
  // the sign-in.
  const std::uint64_t signInAtCall = m_auth.SignInNumber();
  if (!co_await ThrottleAsync(token)) co_return SendResult{std::nullopt, kCancelled};
  if (sameSignIn && (m_auth.SignInNumber() != signInAtCall || !IsSignedIn())) {
    co_return SendResult{std::nullopt, QString::fromLatin1(kSignInChanged)};
  }

  HttpRequest request;
  request.Method = method;
  request.Url = url;
  request.Headers = AuthorizationHeader();  // the token as held now, after the wait
  if (jsonBody) {
    request.Headers.append(HttpHeader{"Content-Type", "application/json; charset=utf-8"});
    request.Body = std::move(jsonBody);
  }
  const HttpResult result = co_await m_http.SendAsync(std::move(request), token);
  // Tested before the missing response, which would otherwise report a cancellation as an
  // unreachable server.
  if (result.Failure == HttpResult::FailureKind::Cancelled) co_return SendResult{std::nullopt, kCancelled};
  if (!result.Response) co_return SendResult{std::nullopt, CouldNotReach(result.FailureMessage)};

  const HttpResponse& response = *result.Response;
  // An empty 2xx body is still a present Body, which lets callers dereference it once they have
  // ruled out Error.
  if (IsSuccess(response.Status)) co_return SendResult{response.Body, std::nullopt};

  SyncLog::Write(QString::fromLatin1(method) + u' ' + SyncLog::Redact(WithoutUserInfo(url)) + QStringLiteral(" -> ") +
                 HttpStatusText(response.Status) + QStringLiteral(": ") + SyncLog::Redact(response.Body));
  const QString first = FirstLine(response.Body);
  QString error = QStringLiteral("The server returned ") + HttpStatusText(response.Status);
  // An empty body or a markup page adds nothing for the user, so the sentence just ends after the
  // status.
  error += first.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + first;
  co_return SendResult{std::nullopt, error};
}

QString CorvaneClient::FirstLine(const QString& body) {
  constexpr qsizetype kLongest = 200;
  const QString trimmed = body.trimmed();
  if (trimmed.isEmpty() || trimmed.startsWith(u'<')) return {};
  const qsizetype lineEnd = trimmed.indexOf(u'\n');
  // The second trim drops the carriage return of a CRLF ending: "Bad id\r\nmore" gives "Bad id".
  const QString first = (lineEnd >= 0 ? trimmed.left(lineEnd) : trimmed).trimmed();
  // A line of exactly 200 UTF-16 units stays whole; a longer one becomes 201 with the ellipsis.
  if (first.size() > kLongest) return first.left(kLongest) + QChar(0x2026);
  return first;
}

// `list` points to the member of Response that holds the items, so one body serves all three
// lists. `contract`, `path` and `what` are read after a suspension, so what they refer to must
// live until the task ends. The definition can stay in this source file because it is instantiated
// only here.
template <typename Response, typename Item>
QCoro::Task<ServiceResult<QList<Item>>> CorvaneClient::GetListAsync(const Json::Record<Response>& contract,
                                                                    const char* path, const char* what,
                                                                    std::optional<QList<Item>> Response::*list,
                                                                    CancellationToken token) {
  // Starts as an empty list, so the error returns below still carry a value.
  ServiceResult<QList<Item>> result{QList<Item>{}, std::nullopt};
  const SendResult sent = co_await SendAsync("GET", BaseUrl() + QLatin1String(path), std::nullopt, token);
  if (sent.Error) {
    result.Error = sent.Error;
    co_return result;
  }
  try {
    const auto parsed = SyncJsonContext::Read(Utf8(*sent.Body), contract);
    if (!parsed) {
      // JSON null is no list answer (a proxy's or a filter's, perhaps):
      // taking it as an empty list would drop the user's records.
      result.Error = QStringLiteral("Could not read the %1 list: the answer was null.").arg(QLatin1String(what));
      co_return result;
    }
    // An object without the list field leaves the empty list and sets no error, unlike a JSON null
    // answer.
    if ((*parsed).*list) result.Value = *((*parsed).*list);
  } catch (const Json::ReadError& e) {
    // The name is filled in before the parser's text is appended, so a "%1" inside that text is
    // not taken for a placeholder.
    result.Error = QStringLiteral("Could not read the %1 list: ").arg(QLatin1String(what)) + QString::fromUtf8(e.what());
  }
  co_return result;
}

// Not a coroutine itself: it hands back GetListAsync's task, as the next two methods do.
QCoro::Task<ServiceResult<QList<Location>>> CorvaneClient::GetLocationsAsync(CancellationToken token) {
  return GetListAsync(SyncJsonContext::LocationListResponse(), "/api/v1/list/locations", "location",
                      &LocationListResponse::Locations, token);
}

QCoro::Task<ServiceResult<QList<Equipment>>> CorvaneClient::GetEquipmentsAsync(CancellationToken token) {
  return GetListAsync(SyncJsonContext::EquipmentListResponse(), "/api/v1/list/equipments", "equipment",
                      &EquipmentListResponse::Equipments, token);
}

QCoro::Task<ServiceResult<QList<Project>>> CorvaneClient::GetProjectsAsync(CancellationToken token) {
  return GetListAsync(SyncJsonContext::ProjectListResponse(), "/api/v1/list/projects", "project",
                      &ProjectListResponse::Projects, token);
}

QCoro::Task<ServiceResult<Location>> CorvaneClient::CreateLocationAsync(CreateLocationRequest request,
                                                                        CancellationToken token) {
  ServiceResult<Location> result;
  // Serialised before the first suspension, so the body is fixed before any wait.
  const QByteArray body = JsonBody(SyncJsonContext::Write(request, SyncJsonContext::CreateLocationRequest()));
  const SendResult sent =
      co_await SendAsync("POST", BaseUrl() + QStringLiteral("/api/v1/list/locations"), body, token, true);
  if (sent.Error) {
    result.Error = sent.Error;
    co_return result;
  }
  try {
    const auto parsed = SyncJsonContext::Read(Utf8(*sent.Body), SyncJsonContext::CreateLocationResponse());
    // A 2xx status alone does not prove creation: Success must hold and the record must be there.
    // A JSON null answer fails here too and ends as "no details".
    if (parsed && parsed->Success && parsed->Location) {
      result.Value = *parsed->Location;
    } else {
      result.Error = QStringLiteral("Could not create the location: ") +
                     (parsed && parsed->Message ? *parsed->Message : QStringLiteral("no details"));
    }
  } catch (const Json::ReadError& e) {
    // The service has already answered 2xx by now, so the record may exist although its answer
    // cannot be read; hence "read" rather than "create".
    result.Error = QStringLiteral("Could not read the created location: ") + QString::fromUtf8(e.what());
  }
  co_return result;
}

QCoro::Task<ServiceResult<Equipment>> CorvaneClient::CreateEquipmentAsync(CreateEquipmentRequest request,
                                                                          CancellationToken token) {
  ServiceResult<Equipment> result;
  const QByteArray body = JsonBody(SyncJsonContext::Write(request, SyncJsonContext::CreateEquipmentRequest()));
  // The last argument ties the request to the present sign-in, so a switch of account during the
  // wait cannot create the equipment in the other account.
  const SendResult sent =
      co_await SendAsync("POST", BaseUrl() + QStringLiteral("/api/v1/list/equipments"), body, token, true);
  if (sent.Error) {
    result.Error = sent.Error;
    co_return result;
  }
  try {
    const auto parsed = SyncJsonContext::Read(Utf8(*sent.Body), SyncJsonContext::CreateEquipmentResponse());
    // Same test as for a location: without the record itself there is no value to return, whatever
    // Success says.
    if (parsed && parsed->Success && parsed->Equipment) {
      result.Value = *parsed->Equipment;
    } else {
      result.Error = QStringLiteral("Could not create the equipment: ") +
                     (parsed && parsed->Message ? *parsed->Message : QStringLiteral("no details"));
    }
  } catch (const Json::ReadError& e) {
    result.Error = QStringLiteral("Could not read the created equipment: ") + QString::fromUtf8(e.what());
  }
  co_return result;
}

QCoro::Task<ServiceResult<StagingProgressResponse>> CorvaneClient::GetStagingProgressAsync(QString batchId,
                                                                                           CancellationToken token) {
  ServiceResult<StagingProgressResponse> result;
  // Encoded because a raw `&` or `#` in the id would end the parameter early.
  const QString url = BaseUrl() + QStringLiteral("/api/v1/nina/staging/progress?batchId=") + PercentEncode(batchId);
  const SendResult sent = co_await SendAsync("GET", url, std::nullopt, token, true);
  if (sent.Error) {
    result.Error = sent.Error;
    co_return result;
  }
  try {
    // A null answer passes through as an absent value without an error, so callers must test Value
    // even when Error is empty.
    result.Value = SyncJsonContext::Read(Utf8(*sent.Body), SyncJsonContext::StagingProgressResponse());
  } catch (const Json::ReadError& e) {
    result.Error = QStringLiteral("Could not read staging progress: ") + QString::fromUtf8(e.what());
  }
  co_return result;
}

}  // namespace Brannic::App::Sync
