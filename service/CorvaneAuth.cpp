/*
 * Signs the user in and holds the resulting API token. StartBrowserLogin() records a random state
 * and opens the browser; the answer comes through a loopback port, or as a link pasted into
 * CompleteLoginAsync(). There CheckAttempt() spends the matching attempt and ExchangeAsync()
 * trades the one-time token for an API token, while UseApiTokenAsync() skips the browser and
 * validates a pasted token. A new sign-in is stored first, then taken into memory, then announced
 * through Changed. ValidateAsync() drops a held token once the server refuses it.
 */
#include "service/CorvaneAuth.h"

#include <algorithm>
#include <array>
#include <string>

#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSysInfo>
#include <QThreadPool>
#include <QUrl>

#include "engine/base/Error.h"
#include "service/HttpClient.h"
#include "service/HttpStatus.h"
#include "service/LoopbackInbox.h"
#include "service/SyncJsonContext.h"
#include "storage/CredentialStore.h"
#include "storage/SyncLog.h"
#include "storage/json/JsonValue.h"

namespace Brannic::App::Sync {
namespace {

const QString kSigningIn =
    QStringLiteral("Signing in - finish in the browser. This window completes it automatically.");
const QString kNothingPending = QStringLiteral("No sign-in is in progress - press Sign in first.");
const QString kExpired = QStringLiteral("The sign-in expired - press Sign in again.");
const QString kMismatch = QStringLiteral("Sign-in state mismatch - callback rejected.");
const QString kPasteLinkFirst = QStringLiteral("Paste the callback URL first.");
const QString kNotALink = QStringLiteral("That does not look like a valid callback URL.");
const QString kLinkWithoutToken = QStringLiteral("The callback URL has no token.");
const QString kPasteTokenFirst = QStringLiteral("Paste an API token first.");
const QString kNoApiToken = QStringLiteral("Sign-in failed: the server returned no API token.");
const QString kSignInFailed = QStringLiteral("Sign-in failed: ");
const QString kDefaultUsername = QStringLiteral("Corvane user");

// Deep enough for any error answer; deeper texts are not worth a message.
constexpr int kServerMessageDepth = 64;

bool IsSuccess(int status) {
  return status >= 200 && status <= 299;
}

QString WithoutTrailingSlashes(QString url) {
  while (url.endsWith(u'/')) url.chop(1);
  return url;
}

bool IsBlank(const QString& text) {
  return text.trimmed().isEmpty();
}

QString Placeholder(qsizetype length) {
  return QLatin1Char('<') + QString::number(length) + QStringLiteral(" chars>");
}

// The kind of a failure as the log names it.
QString KindOf(const std::exception& e) {
  // An Engine::Error names its own kind; the other types get fixed names, and whatever is not
  // recognised is logged as "Exception".
  if (const auto* error = dynamic_cast<const Engine::Error*>(&e)) return QString::fromStdString(error->Kind());
  if (dynamic_cast<const Json::ReadError*>(&e) != nullptr) return QStringLiteral("JsonException");
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return QStringLiteral("OutOfMemoryException");
  return QStringLiteral("Exception");
}

QString KindOf(HttpResult::FailureKind failure) {
  return failure == HttpResult::FailureKind::Cancelled ? QStringLiteral("TaskCanceledException")
                                                       : QStringLiteral("HttpRequestException");
}

// A pasted text as the log may show it: an address with its secret query
// values masked; anything else (a bare token pasted into the link box) only
// by its length.
QString MaskedPaste(const QString& text) {
  if (text.isEmpty()) return text;
  if (CorvaneAuth::IsAbsoluteUri(text)) return SyncLog::Redact(text);
  return Placeholder(text.size());
}

// The query of an address: after its first "?", up to its fragment.
QStringView QueryOf(const QString& uri) {
  const qsizetype question = uri.indexOf(u'?');
  // Without a query QueryValue finds no token, so the link is refused with the message for a
  // missing one.
  if (question < 0) return {};
  QStringView query = QStringView(uri).mid(question + 1);
  const qsizetype hash = query.indexOf(u'#');
  return hash < 0 ? query : query.left(hash);
}

// Form decoding: "+" is a space and "%" with two hex digits one byte; a "%"
// without them stays as it is (Qt's own decoder would turn "%zz" into a
// byte). The bytes are then read as UTF-8.
QString PercentDecode(QStringView text) {
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  const QByteArray in = text.toUtf8();
  // Bytes are gathered first and decoded together, because one character may span several escapes:
  // "%C3%A9" is two bytes but one letter.
  QByteArray out;
  out.reserve(in.size());
  for (qsizetype i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < in.size() && hex(in[i + 1]) >= 0 && hex(in[i + 2]) >= 0) {
      // "%41" gives 4 * 16 + 1 = 65, the letter "A". A cut-off "%4" at the end fails the length
      // test and is copied as it stands.
      out += static_cast<char>(hex(in[i + 1]) * 16 + hex(in[i + 2]));
      // Skips the two digits; the loop's own step passes the "%".
      i += 2;
    } else {
      out += c;
    }
  }
  return QString::fromUtf8(out);
}

// The computer's name up to its first ".".
QString ShortHostName() {
  const QString host = QSysInfo::machineHostName();
  const qsizetype dot = host.indexOf(u'.');
  return dot < 0 ? host : host.left(dot);
}

// The address is an argument of its own and no shell reads it, so the "&" between its query values
// needs no quoting.
void OpenInSystemBrowser(const QString& url) {
#if defined(Q_OS_MACOS)
  QProcess::startDetached(QStringLiteral("open"), {url});
#elif defined(Q_OS_WIN)
  QProcess::startDetached(QStringLiteral("rundll32"), {QStringLiteral("url.dll,FileProtocolHandler"), url});
#else
  QProcess::startDetached(QStringLiteral("xdg-open"), {url});
#endif
}

}  // namespace

// --- Changed ---

void SignInChangedEvent::Subscribe(Handler handler) {
  // Copy on write: the published list is never changed, only replaced by a longer copy, so Raise()
  // can walk its list without a lock. Both methods dereference the pointer, so it must not be
  // null.
  auto current = m_handlers.load();
  for (;;) {
    auto next = std::make_shared<std::vector<Handler>>(*current);
    next->push_back(handler);
    // When another thread published first, the exchange fails and loads that list into `current`.
    // The next round copies it afresh, so neither subscription is lost.
    if (m_handlers.compare_exchange_weak(current, std::shared_ptr<const std::vector<Handler>>(std::move(next)))) return;
  }
}

void SignInChangedEvent::Raise(CorvaneAuth& sender) const {
  // Works on the list as it was at this moment: a handler subscribed during the round is first
  // called by the next one.
  const auto handlers = m_handlers.load();
  for (const Handler& handler : *handlers) handler(sender);
}

// --- LoginAttempt ---

QString CorvaneAuth::LoginAttempt::ToString() const {
  // The address carries the sign-in state, hence the redaction. All four texts go in through one
  // arg() call, so a "%2" inside one of them is not taken for a place marker.
  return QStringLiteral("LoginAttempt { Ok = %1, Message = %2, Url = %3, Completion = %4 }")
      .arg(Ok ? QStringLiteral("true") : QStringLiteral("false"), Message, SyncLog::Redact(Url),
           Completion ? QStringLiteral("the loopback wait") : QStringLiteral("none"));
}

// --- The object ---

CorvaneAuth::CorvaneAuth(HttpClient& http, CorvaneAuthEnvironment environment)
    : m_http(http),
      m_clock(environment.clock ? std::move(environment.clock) : Clock::System()),
      m_openBrowser(environment.openBrowser ? std::move(environment.openBrowser) : BrowserOpener(&OpenInSystemBrowser)),
      m_loopbackPort(environment.loopbackPort) {}

// The references are weak, so an inbox whose wait has ended and released it is skipped, and those
// still alive are abandoned.
CorvaneAuth::~CorvaneAuth() {
  for (const auto& weak : m_waits)
    if (const auto inbox = weak.lock()) inbox->Abandon();
}

QString CorvaneAuth::TrimmedBaseUrl() const {
  return WithoutTrailingSlashes(m_baseUrl);
}

int CorvaneAuth::PendingAttemptCount() const {
  const std::lock_guard lock(m_lock);
  // Includes expired attempts, which stay in the list until the next StartBrowserLogin() clears
  // them out.
  return static_cast<int>(m_pending.size());
}

void CorvaneAuth::Load() {
  const std::optional<StoredCredential> saved = CredentialStore::Load();
  if (!saved) return;
  // A credential saved without an address passes the server check below and leaves the current
  // base address in place.
  const bool savedWithAddress = !IsBlank(saved->BaseUrl);
  if (m_matchStoredServer && savedWithAddress &&
      WithoutTrailingSlashes(saved->BaseUrl).compare(TrimmedBaseUrl(), Qt::CaseInsensitive) != 0)
    return;
  TakeToken(saved->ApiToken);
  m_username = saved->Username;
  if (savedWithAddress) m_baseUrl = saved->BaseUrl;
  // Raised last, so that handlers see the token, name and address together.
  Changed.Raise(*this);
}

void CorvaneAuth::SignOut() {
  TakeToken(std::nullopt);
  m_username.reset();
  CredentialStore::Delete();
  Changed.Raise(*this);
}

CorvaneAuth::LoginAttempt CorvaneAuth::StartBrowserLogin() {
  const QString state = GenerateState();
  qsizetype pending = 0;
  {
    const std::lock_guard lock(m_lock);
    const QDateTime now = m_clock->UtcNow();
    // An attempt that expires exactly now is kept, in agreement with the `>=` test in
    // CheckAttempt().
    std::erase_if(m_pending, [&](const PendingAttempt& a) { return a.Expiry < now; });
    // Appending keeps the list in order of age. CheckAttempt() relies on this to find the newest
    // at the back, and the trimming below to drop the oldest from the front.
    m_pending.push_back(PendingAttempt{state, now.addSecs(std::chrono::seconds(kAttemptLifetime).count())});
    while (m_pending.size() > static_cast<std::size_t>(kMaxPendingAttempts)) m_pending.erase(m_pending.begin());
    // Copied under the lock for the log line further down, which is written after the lock is
    // released.
    pending = static_cast<qsizetype>(m_pending.size());
  }

  QString listenError;
  // Opened before the address is built, because the callback has to name the port the inbox
  // actually got.
  std::shared_ptr<LoopbackInbox> inbox = LoopbackInbox::Open(m_loopbackPort, &listenError);
  QString callback;
  if (inbox) {
    callback = QStringLiteral("http://127.0.0.1:%1/callback").arg(inbox->Port());
  } else {
    SyncLog::Write(QStringLiteral("loopback listener could not be opened (") + listenError +
                   QStringLiteral("); falling back to the corvane:// route only"));
  }

  QString url = TrimmedBaseUrl() + QStringLiteral("/desktop-auth?state=") + PercentEncode(state);
  // Encoded as a whole, so that its ":" and "/" stay inside one query value. Without an inbox the
  // parameter is left out and the link has to be pasted.
  if (!callback.isEmpty()) url += QStringLiteral("&callback=") + PercentEncode(callback);

  // Stays null without an inbox; a caller must test it before waiting on it.
  std::shared_ptr<AsyncResult<SignInOutcome>> completion;
  if (inbox) {
    completion = std::make_shared<AsyncResult<SignInOutcome>>();
    // Forgets the waits that have ended, so the list does not grow with every sign-in.
    std::erase_if(m_waits, [](const std::weak_ptr<LoopbackInbox>& w) { return w.expired(); });
    m_waits.push_back(inbox);
    // Runs on by itself; its end sets the completion.
    [[maybe_unused]] auto running = RunLoopbackAsync(inbox, completion);
  }

  SyncLog::Write(QStringLiteral("sign-in started against ") + m_baseUrl + QStringLiteral(", loopback=") +
                 (callback.isEmpty() ? QStringLiteral("none") : callback) + QStringLiteral(" (") +
                 QString::number(pending) + QStringLiteral(" attempt(s) pending)"));

  // Runs on a pool thread with its own copies of the opener and the address. It does not capture
  // `this`, so it may outlast the object.
  QThreadPool::globalInstance()->start([open = m_openBrowser, url] {
    try {
      open(url);
    } catch (...) {
      // A browser that cannot be started leaves the pasted-link route.
    }
  });

  // Ok is true even without an inbox, since the pasted link can still complete the sign-in.
  return LoginAttempt{true, kSigningIn, url, completion};
}

// Returns the reason for a refusal, or nullopt after spending the matching attempt. The state is
// compared with live attempts only.
std::optional<QString> CorvaneAuth::CheckAttempt(const std::optional<QString>& state, bool stateRequired) {
  std::size_t total = 0;
  bool anyLive = false;
  bool chosen = false;
  {
    const std::lock_guard lock(m_lock);
    const QDateTime now = m_clock->UtcNow();
    // Counted with the expired ones, which is how "nothing pending" and "expired" are told apart
    // at the end.
    total = m_pending.size();
    // Pointers into m_pending: valid only until the erase below, and only under the lock.
    std::vector<const PendingAttempt*> live;
    for (const PendingAttempt& a : m_pending)
      if (a.Expiry >= now) live.push_back(&a);
    anyLive = !live.empty();
    const PendingAttempt* pick = nullptr;
    // A state that was given has to match, even where none is required; it never falls back to the
    // newest attempt.
    if (state && !state->isEmpty()) {
      for (const PendingAttempt* a : live) {
        if (FixedTimeEquals(a->State, *state)) {
          pick = a;
          break;
        }
      }
    } else if (!stateRequired && anyLive) {
      // Without a state the newest live attempt is taken.
      pick = live.back();
    }
    if (pick != nullptr) {
      chosen = true;
      // A copy, because `pick` points into the vector that the next line rearranges.
      const QString used = pick->State;  // a state completes one sign-in at most
      std::erase_if(m_pending, [&](const PendingAttempt& a) { return a.State == used; });
    }
  }
  // The order picks the most fitting message. With one expired and one live attempt and an unknown
  // state, the total is 2 and one is live, so the answer is the mismatch.
  if (total == 0) return kNothingPending;
  if (!anyLive) return kExpired;
  if (!chosen) return kMismatch;
  return std::nullopt;
}

QCoro::Task<SignInOutcome> CorvaneAuth::CompleteLoginAsync(QString link) {
  const QString trimmed = TrimPastedLink(link);
  SyncLog::Write(QStringLiteral("callback received: ") + MaskedPaste(trimmed));
  // The refusals up to the missing token come before CheckAttempt(), so a wrong paste spends no
  // attempt and the user can paste again.
  if (trimmed.isEmpty()) co_return Refuse(kPasteLinkFirst);
  if (!IsAbsoluteUri(trimmed)) co_return Refuse(kNotALink);
  const QStringView query = QueryOf(trimmed);
  const std::optional<QString> token = QueryValue(query, u"token");
  const std::optional<QString> state = QueryValue(query, u"state");
  if (!token || token->isEmpty()) co_return Refuse(kLinkWithoutToken);
  // Spends the attempt before the exchange starts; if the exchange then fails, this state cannot
  // be used again.
  if (const auto refusal = CheckAttempt(state, /*stateRequired=*/false)) co_return Refuse(*refusal);
  co_return co_await ExchangeAsync(*token);
}

QCoro::Task<SignInOutcome> CorvaneAuth::ExchangeAsync(QString oneTimeToken) {
  // Doubles as the mark of success: it is set only after the credential is saved and taken, and
  // while it is empty `outcome` holds the failure.
  std::optional<QString> username;
  SignInOutcome outcome;
  try {
    TokenExchangeRequest body;
    body.Token = oneTimeToken;
    body.DeviceName = QStringLiteral("Corvane app on ") + ShortHostName();
    body.InstallId = m_installId;
    const std::string json = SyncJsonContext::Write(body, SyncJsonContext::TokenExchangeRequest());

    HttpRequest request;
    request.Method = "POST";
    request.Url = TrimmedBaseUrl() + QStringLiteral("/api/auth/exchange");
    request.Headers.append(HttpHeader{"Content-Type", "application/json"});
    // Copies the bytes, so the request does not depend on `json`.
    request.Body = QByteArray(json.data(), static_cast<qsizetype>(json.size()));
    const HttpResult result = co_await m_http.SendAsync(std::move(request));

    // No response means the request failed or was cancelled on the way; an error status from the
    // server is handled separately below.
    if (!result.Response) {
      SyncLog::Write(QStringLiteral("token exchange threw ") + KindOf(result.Failure) + QStringLiteral(": ") +
                     result.FailureMessage);
      co_return SignInOutcome{kSignInFailed + result.FailureMessage, false};
    }
    const HttpResponse& response = *result.Response;
    const QString status = HttpStatusText(response.Status);
    if (!IsSuccess(response.Status)) {
      SyncLog::Write(QStringLiteral("token exchange: ") + status + QStringLiteral(", body: ") +
                     SyncLog::Redact(response.Body));
      const QString message = ServerMessage(response.Body);
      co_return SignInOutcome{kSignInFailed + QStringLiteral("the server returned ") + status +
                                  (message.isEmpty() ? QStringLiteral(".") : QStringLiteral(" - ") + message),
                              false};
    }
    SyncLog::Write(QStringLiteral("token exchange: ") + status);

    const auto answer = SyncJsonContext::Read(response.Body.toStdString(), SyncJsonContext::TokenExchangeResponse());
    // An unreadable answer, a missing token and an empty one all end in the same message, before
    // anything is stored.
    if (!answer || !answer->ApiToken || answer->ApiToken->isEmpty()) {
      SyncLog::Write(QStringLiteral("token exchange returned no apiToken: ") + SyncLog::Redact(response.Body));
      co_return SignInOutcome{kNoApiToken, false};
    }
    // The default stands in for a missing name only; an empty one is kept.
    const QString name = answer->Username.value_or(kDefaultUsername);
    // Saved first, taken after: a sign-in that could not be saved is not
    // held either, so what the program shows is what the next start finds.
    CredentialStore::Save(*answer->ApiToken, name, m_baseUrl);
    TakeToken(*answer->ApiToken);
    m_username = name;
    username = name;
  } catch (const std::exception& e) {
    SyncLog::Write(QStringLiteral("token exchange threw ") + KindOf(e) + QStringLiteral(": ") +
                   QString::fromUtf8(e.what()));
    outcome = SignInOutcome{kSignInFailed + QString::fromUtf8(e.what()), false};
  }
  if (!username) co_return outcome;
  SyncLog::Write(QStringLiteral("signed in as ") + *username);
  // Outside the try block, so an exception from a handler is not reported as a failed exchange.
  Changed.Raise(*this);
  co_return SignInOutcome{QStringLiteral("Signed in as ") + *username + u'.', true};
}

QCoro::Task<SignInOutcome> CorvaneAuth::UseApiTokenAsync(QString token) {
  const QString trimmed = token.trimmed();
  if (trimmed.isEmpty()) co_return SignInOutcome{kPasteTokenFirst, false};
  // Validated before anything is stored, so a refused token leaves the earlier sign-in untouched.
  // The message goes to the caller as it is.
  SignInOutcome validation = co_await ValidateTokenAsync(trimmed);
  if (!validation.Success) co_return validation;

  // Validation names no user: one from an earlier sign-in stays.
  const QString name = m_username.value_or(kDefaultUsername);
  try {
    // Saved before it is taken, as in ExchangeAsync(): when saving throws, the token and name held
    // so far stay.
    CredentialStore::Save(trimmed, name, m_baseUrl);
  } catch (const std::exception& e) {
    SyncLog::Write(QStringLiteral("saving the sign-in threw ") + KindOf(e) + QStringLiteral(": ") +
                   QString::fromUtf8(e.what()));
    co_return SignInOutcome{kSignInFailed + QString::fromUtf8(e.what()), false};
  }
  TakeToken(trimmed);
  m_username = name;
  Changed.Raise(*this);
  co_return SignInOutcome{QStringLiteral("Signed in as ") + name + u'.', true};
}

// Takes the token as a parameter rather than reading m_apiToken, so that one not yet held can be
// tried. By value, as the coroutine needs it beyond the caller's statement.
QCoro::Task<HttpResult> CorvaneAuth::SendValidationAsync(QString token) {
  HttpRequest request;
  request.Method = "GET";
  request.Url = TrimmedBaseUrl() + QStringLiteral("/api/auth/validate");
  request.Headers.append(HttpHeader{"Authorization", "Bearer " + token.toUtf8()});
  co_return co_await m_http.SendAsync(std::move(request));
}

QCoro::Task<SignInOutcome> CorvaneAuth::ValidateTokenAsync(QString token) {
  const HttpResult result = co_await SendValidationAsync(token);
  if (!result.Response) {
    // The address may carry user information; it never reaches the screen.
    co_return SignInOutcome{QStringLiteral("Could not reach ") + WithoutUserInfo(m_baseUrl) + QStringLiteral(": ") +
                                result.FailureMessage,
                            false};
  }
  if (IsSuccess(result.Response->Status)) co_return SignInOutcome{QStringLiteral("OK"), true};
  co_return SignInOutcome{
      QStringLiteral("The server rejected the token (") + HttpStatusText(result.Response->Status) + QStringLiteral(")."),
      false};
}

// Only an answer of 401 counts. A failed request or a status such as 503 gives false, so an outage
// does not cost the user the sign-in.
QCoro::Task<bool> CorvaneAuth::WasRejectedAsync(QString token) {
  const HttpResult result = co_await SendValidationAsync(token);
  co_return result.Response && result.Response->Status == 401;
}

// False does not by itself mean signed out: the token is dropped only when the first request fails
// and the second is answered with 401. A 503 to both gives false and keeps it.
QCoro::Task<bool> CorvaneAuth::ValidateAsync() {
  if (!m_apiToken || m_apiToken->isEmpty()) co_return false;
  // A copy, since m_apiToken can change while the requests are under way; it is compared with the
  // held token afterwards.
  const QString token = *m_apiToken;
  const SignInOutcome validation = co_await ValidateTokenAsync(token);
  if (validation.Success) co_return true;
  // Asks again because ValidateTokenAsync() reports only success or failure, not the status.
  const bool rejected = co_await WasRejectedAsync(token);
  if (!rejected) co_return false;
  // A sign-in made while the two requests ran is not the one refused.
  if (m_apiToken != token) co_return false;
  TakeToken(std::nullopt);
  m_username.reset();
  CredentialStore::Delete();
  Changed.Raise(*this);
  co_return false;
}

// --- Building blocks ---

QString CorvaneAuth::GenerateState() {
  std::array<quint32, 8> words{};  // 32 bytes
  // The system generator is the operating system's own random source. The 32 bytes become 64 hex
  // digits.
  QRandomGenerator::system()->fillRange(words.data(), words.size());
  return QString::fromLatin1(
      QByteArray(reinterpret_cast<const char*>(words.data()), static_cast<qsizetype>(sizeof(words))).toHex());
}

bool CorvaneAuth::FixedTimeEquals(const QString& a, const QString& b) {
  if (a.size() != b.size()) return false;
  // Characters outside ASCII compare as "?". Generated states consist of hex digits, so a text
  // with such a character does not match one.
  const auto ascii = [](QChar c) -> unsigned { return c.unicode() < 0x80 ? c.unicode() : u'?'; };
  unsigned difference = 0;
  // Gathers the differences without stopping at the first, so the time taken does not tell how
  // many leading characters were right.
  for (qsizetype i = 0; i < a.size(); ++i) difference |= ascii(a[i]) ^ ascii(b[i]);
  return difference == 0;
}

SignInOutcome CorvaneAuth::Refuse(const QString& text) {
  SyncLog::Write(QStringLiteral("callback refused: ") + text);
  return SignInOutcome{text, false};
}

QString CorvaneAuth::ServerMessage(const QString& body) {
  try {
    const Json::Value root = Json::Parse(body.toStdString(), kServerMessageDepth);
    if (root.kind != Json::Value::Kind::Object) return {};
    // "message" wins over "error" whatever their order in the object: {"error":"x","message":"y"}
    // gives "y". An empty or non-text "message" falls through to "error".
    for (const char* name : {"message", "error"}) {
      for (const Json::Member& member : root.members) {
        if (member.name != name) continue;
        if (member.value.kind == Json::Value::Kind::String && !member.value.text.empty())
          return QString::fromStdString(member.value.text);
        break;  // the first member of that name decides
      }
    }
  } catch (const Json::ReadError&) {
  }
  // Also reached when the body is not JSON, such as an HTML error page; the caller then shows the
  // status alone.
  return {};
}

std::optional<QString> CorvaneAuth::QueryValue(QStringView query, QStringView name) {
  if (query.startsWith(u'?')) query = query.mid(1);
  std::optional<QString> value;
  for (const QStringView piece : query.split(u'&')) {
    // Splits at the first "=" only, so "token=ab==" keeps the value "ab==".
    const qsizetype equals = piece.indexOf(u'=');
    if (equals < 0) continue;  // a piece without "=" has no name
    if (PercentDecode(piece.left(equals)).compare(name, Qt::CaseInsensitive) != 0) continue;
    const QString decoded = PercentDecode(piece.mid(equals + 1));
    // Repeated names are joined: "a=1&a=2" gives "1,2". A state given twice therefore matches no
    // attempt.
    value = value ? *value + u',' + decoded : decoded;
  }
  // nullopt when the name does not occur, but an empty text for "token=".
  return value;
}

QString CorvaneAuth::TrimPastedLink(const QString& text) {
  static const QString kWrappers = QStringLiteral("\"'<>");
  QString trimmed = text.trimmed();
  qsizetype begin = 0;
  qsizetype end = trimmed.size();
  while (begin < end && kWrappers.contains(trimmed[begin])) ++begin;
  while (end > begin && kWrappers.contains(trimmed[end - 1])) --end;
  return trimmed.mid(begin, end - begin).trimmed();
}

bool CorvaneAuth::IsAbsoluteUri(const QString& text) {
  // The scheme is tested separately because QUrl also accepts relative addresses, so "host/path"
  // would pass as valid.
  static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*:"));
  return scheme.match(text).hasMatch() && QUrl(text, QUrl::TolerantMode).isValid();
}

// --- Links from outside ---

namespace {

struct RouterState {
  std::mutex lock;
  AuthCallbackRouter::Handler handler;
  std::optional<QString> pendingLink;  // nothing in the program fills it yet
};

RouterState& Router() {
  // Built on first use, so subscribing works however early it happens.
  static RouterState state;
  return state;
}

}  // namespace

void AuthCallbackRouter::Subscribe(Handler handler) {
  std::optional<QString> link;
  AuthCallbackRouter::Handler call;
  {
    RouterState& router = Router();
    const std::lock_guard lock(router.lock);
    router.handler = std::move(handler);
    // Taken out as it is read, so a waiting link is handed over once.
    link = std::exchange(router.pendingLink, std::nullopt);
    call = router.handler;
  }
  // Called from a copy after the lock is released: a handler that itself subscribes would
  // otherwise block on the mutex.
  if (link && call) call(*link);
}

}  // namespace Brannic::App::Sync
