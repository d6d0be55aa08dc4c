#pragma once

// The sign-in state of the connection to the Corvane service: the API token
// and user name in use, the service address they belong to, the install
// identifier sent when a token is issued, and the browser sign-ins still
// pending. The API client reads the token and the address from here at every
// request, so a sign-in, sign-out or change of address applies to the next
// request.
//
// Four ways to a token: a browser sign-in whose one-time token comes back to
// a loopback listener, the same sign-in completed by pasting the link the
// service shows ("corvane://auth?token=...&state=..."), a pasted API token,
// and the saved sign-in (CredentialStore) loaded at start-up. Every step worth
// diagnosing writes a line to the sign-in log with secrets masked.
//
// The operations report a text for the user and a success flag; none throws.
// The token, user name and saved sign-in change together: a sign-in whose
// saving fails is reported as a failed sign-in and leaves the state as it was.
//
// One instance, owned by the account view model, built around the shared
// service HTTP client (used, never owned). UI thread only, except where a
// member says otherwise; continuations resume on the UI thread, so Changed is
// raised there. The object must outlive every operation it started, except
// the loopback waits, which its destructor ends (their completions then never
// complete). Destroying it during a token exchange is not allowed.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include "service/AsyncResult.h"
#include "service/Clock.h"
#include "service/HttpClient.h"
#include "storage/SyncSettings.h"

class QTcpSocket;

namespace Brannic::App::Sync {

class LoopbackInbox;
class CorvaneAuth;

// What a sign-in step yields: a whole sentence for the user (on success as
// well: "Signed in as ann.") and whether it succeeded.
struct SignInOutcome {
  QString Message;
  bool Success = false;

  friend bool operator==(const SignInOutcome&, const SignInOutcome&) = default;
};

// Hands the sign-in address to the system browser. Called on a background
// thread; failures are its own business (nothing is reported).
using BrowserOpener = std::function<void(const QString& url)>;

// What CorvaneAuth needs from the platform, replaceable by tests.
struct CorvaneAuthEnvironment {
  // Expiry of the pending attempts (UtcNow) and the loopback time limit
  // (Delay). None: Clock::System().
  std::shared_ptr<Clock> clock;
  // None: the platform's opener ("open" on macOS, "xdg-open" elsewhere on
  // Unix), started with the address as its one argument, never through a
  // shell.
  BrowserOpener openBrowser;
  // 0 (the program's only use): the system picks a free port for each
  // sign-in. Tests pin a port to see what happens when it is taken.
  quint16 loopbackPort = 0;
};

// Raised after every change of token and user name: a loaded sign-in, a
// successful exchange or API token, a sign-out, a sign-out forced by
// validation. Handlers run on the UI thread with the sign-in object.
class SignInChangedEvent {
 public:
  using Handler = std::function<void(CorvaneAuth& sender)>;

  // Thread-safe and lock-free (compare-and-swap on the handler list). There
  // is no unsubscribe.
  void Subscribe(Handler handler);

 private:
  friend class CorvaneAuth;
  void Raise(CorvaneAuth& sender) const;

  std::atomic<std::shared_ptr<const std::vector<Handler>>> m_handlers{std::make_shared<std::vector<Handler>>()};
};

class CorvaneAuth {
 public:
  static constexpr int kMaxPendingAttempts = 5;
  static constexpr std::chrono::minutes kAttemptLifetime{5};
  static constexpr std::chrono::minutes kLoopbackLimit{5};

  // What starting a browser sign-in returns. Equal when all four members are:
  // two completions are equal when they are the same wait.
  struct LoginAttempt {
    bool Ok = false;
    QString Message;
    // The sign-in address opened in the browser. It carries the attempt's
    // state: show it to the user, never log it unmasked.
    QString Url;
    // The loopback wait; none when no listener could be opened.
    std::shared_ptr<AsyncResult<SignInOutcome>> Completion;

    friend bool operator==(const LoginAttempt&, const LoginAttempt&) = default;
    // "LoginAttempt { Ok = true, Message = ..., Url = ..., Completion = ... }",
    // the address masked as in the log.
    QString ToString() const;
  };

  explicit CorvaneAuth(HttpClient& http, CorvaneAuthEnvironment environment = {});
  ~CorvaneAuth();
  CorvaneAuth(const CorvaneAuth&) = delete;
  CorvaneAuth& operator=(const CorvaneAuth&) = delete;

  // The service address as held (requests remove trailing "/" themselves).
  // The owner sets the address in use before any other call.
  const QString& BaseUrl() const { return m_baseUrl; }
  void SetBaseUrl(const QString& url) { m_baseUrl = url; }

  // The bearer token in use; absent (or empty) when signed out. A secret:
  // never logged or shown.
  const std::optional<QString>& ApiToken() const { return m_apiToken; }
  void SetApiToken(std::optional<QString> token) { TakeToken(std::move(token)); }

  // The number of the sign-in held: it changes whenever the token is set or
  // taken away (a sign-in, a pasted token, a sign-out), also when a new token
  // comes with the same user name, and never comes back. Records, lists and
  // requests of one sign-in are told from another's by it, without keeping a
  // copy of the token anywhere else.
  std::uint64_t SignInNumber() const { return m_signInNumber; }

  // The user name shown after "Signed in as "; absent when signed out.
  const std::optional<QString>& Username() const { return m_username; }
  void SetUsername(std::optional<QString> name) { m_username = std::move(name); }

  // Sent with every token exchange; set by the owner from the settings.
  const QString& InstallId() const { return m_installId; }
  void SetInstallId(const QString& id) { m_installId = id; }

  // When true, Load ignores a sign-in saved for another service address.
  bool MatchStoredServer() const { return m_matchStoredServer; }
  void SetMatchStoredServer(bool match) { m_matchStoredServer = match; }

  HttpClient& Http() const { return m_http; }

  SignInChangedEvent Changed;

  // Takes the saved sign-in (CredentialStore) when there is one for this
  // service address (any letter case, trailing "/" ignored; with
  // MatchStoredServer off, or saved without an address, for any) and raises
  // Changed. Nothing saved, unreadable or for another address: no change.
  void Load();

  // Adds a pending attempt (a new state; the newest five are kept, each live
  // for five minutes), opens the loopback listener, starts its wait, logs the
  // start and has the system browser open the sign-in address, on a
  // background thread. Returns at once.
  LoginAttempt StartBrowserLogin();

  // Completes a sign-in from a pasted link of the program's scheme (any
  // absolute address whose query carries "token" and the state of a live
  // attempt; without a state the newest live attempt). The attempt is used
  // up before the exchange, whatever its outcome.
  QCoro::Task<SignInOutcome> CompleteLoginAsync(QString link);

  // Signs in with a pasted API token after the service has accepted it.
  QCoro::Task<SignInOutcome> UseApiTokenAsync(QString token);

  // Whether the held token is still accepted. Only an answer of 401 signs
  // out (token, user name and saved sign-in go, Changed is raised); a server
  // error, a time-out or an unreachable service changes nothing.
  QCoro::Task<bool> ValidateAsync();

  // Forgets token and user name, deletes the saved sign-in, raises Changed.
  // Sends nothing; pending attempts stay.
  void SignOut();

  // Offers a one-time token for an API token; on success the sign-in is
  // saved and taken, and Changed is raised.
  QCoro::Task<SignInOutcome> ExchangeAsync(QString oneTimeToken);

  // Asks the service whether `token` is accepted: ("OK", success), the
  // service's refusal, or that it could not be reached. Logs nothing.
  QCoro::Task<SignInOutcome> ValidateTokenAsync(QString token);
  // The same request: true exactly when the answer is 401.
  QCoro::Task<bool> WasRejectedAsync(QString token);

  // -- Building blocks, public for tests. --

  // 32 random bytes from the system's secure generator as 64 lower-case hex
  // digits. Thread-safe.
  static QString GenerateState();

  // Equality in a time that does not depend on where the texts differ
  // (texts of different lengths are unequal at once). Characters outside
  // ASCII compare as "?". Thread-safe.
  static bool FixedTimeEquals(const QString& a, const QString& b);

  // Logs "callback refused: " + text; returns (text, failure).
  static SignInOutcome Refuse(const QString& text);

  // The "message", else the "error" member of a JSON object body when it is
  // a non-empty string; otherwise empty.
  static QString ServerMessage(const QString& body);

  // The value of `name` (any letter case) in a query ("a=1&b=2", one
  // leading "?" ignored), percent-decoded as UTF-8 with "+" as a space; a
  // name given more than once yields its values joined by ",". Absent when
  // no piece carries that name.
  static std::optional<QString> QueryValue(QStringView query, QStringView name);

  // A pasted link without the white space, quotes, apostrophes and angle
  // brackets around it.
  static QString TrimPastedLink(const QString& text);

  // A scheme, ":" and the rest, as an address parser accepts it.
  static bool IsAbsoluteUri(const QString& text);

  // The whole HTTP answer (header and page) the loopback gives for `pageText`.
  static QByteArray LoopbackAnswer(const QString& pageText);

  // The request target of a loopback request's first bytes (the second
  // blank-separated piece of its first line; empty when there is none).
  static QString RequestTarget(const QByteArray& firstRead);

  // What the loopback wait takes from a request's first bytes: the request
  // target, and the token and state of its query (the text after the
  // target's first "?"; QueryValue).
  struct LoopbackRequest {
    QString Target;
    std::optional<QString> Token;
    std::optional<QString> State;
  };
  static LoopbackRequest ReadLoopbackRequest(const QByteArray& firstRead);

  int PendingAttemptCount() const;

  // Writes the loopback answer for `pageText`; false when it could not be
  // written.
  static QCoro::Task<bool> RespondAsync(QTcpSocket& socket, QString pageText);

 private:
  struct PendingAttempt {
    QString State;
    QDateTime Expiry;  // UTC
  };

  // The attempt check: the refusal text, or nullopt when a live attempt was
  // chosen (and used up). Without a state the pasted-link route takes the
  // newest live attempt; `stateRequired` (the loopback route) takes none.
  std::optional<QString> CheckAttempt(const std::optional<QString>& state, bool stateRequired);

  QString TrimmedBaseUrl() const;
  QCoro::Task<SignInOutcome> WaitForLoopbackAsync(std::shared_ptr<LoopbackInbox> inbox);
  QCoro::Task<> RunLoopbackAsync(std::shared_ptr<LoopbackInbox> inbox,
                                 std::shared_ptr<AsyncResult<SignInOutcome>> completion);
  QCoro::Task<HttpResult> SendValidationAsync(QString token);
  // Holds `token` (none: signed out) as a new sign-in.
  void TakeToken(std::optional<QString> token) {
    m_apiToken = std::move(token);
    ++m_signInNumber;
  }

  HttpClient& m_http;
  std::shared_ptr<Clock> m_clock;
  BrowserOpener m_openBrowser;
  quint16 m_loopbackPort;

  // The service's beta deployment, as the connection settings name it, until
  // the owner sets the address in use (which it always does before use).
  QString m_baseUrl = QString::fromLatin1(SyncSettings::kBetaBaseUrl);
  std::optional<QString> m_apiToken;  // set only through TakeToken
  std::uint64_t m_signInNumber = 0;
  std::optional<QString> m_username;
  QString m_installId;
  bool m_matchStoredServer = false;

  mutable std::mutex m_lock;  // guards m_pending only
  std::vector<PendingAttempt> m_pending;  // oldest first

  std::vector<std::weak_ptr<LoopbackInbox>> m_waits;  // running loopback waits, ended by the destructor
};

// The hand-over point for sign-in links that reach the program from outside
// (the operating system's delivery of the program's link scheme). Nothing in
// the program delivers links yet, so a subscribed handler never runs.
class AuthCallbackRouter {
 public:
  using Handler = std::function<void(const QString& link)>;

  // Stores the handler (replacing an earlier one) and hands it a link that
  // arrived before anyone subscribed, outside the lock. Thread-safe.
  static void Subscribe(Handler handler);
};

}  // namespace Brannic::App::Sync
