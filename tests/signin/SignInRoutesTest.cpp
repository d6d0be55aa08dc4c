// Pasted links, the token exchange, pasted API tokens, start-up validation,
// the saved sign-in and sign-out, against the fake service and a real
// Secret Service.

#include <QSysInfo>

#include "SignInFixture.h"
#include "storage/CredentialStore.h"

using namespace Brannic::App::Sync;
using namespace Corvane::Test;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// These three refusals tell apart having no attempt at all, an attempt that is past its time, and
// a state that fits none of the attempts still held.
const QString kNothingPending = QStringLiteral("No sign-in is in progress - press Sign in first.");
const QString kExpired = QStringLiteral("The sign-in expired - press Sign in again.");
const QString kMismatch = QStringLiteral("Sign-in state mismatch - callback rejected.");

// Folds the flag and the message into one string, so a single comparison checks both and a failed
// one prints both.
std::string Text(const SignInOutcome& outcome) {
  return (outcome.Success ? "ok: " : "failed: ") + outcome.Message.toStdString();
}

// Picks requests by path because the service also records the page fetches that
// LinkFromServicePage makes through curl. The record reaches back to the last Reset.
json RequestsTo(const std::string& path) {
  json found = json::array();
  for (const json& r : FakeService::Get().Requests())
    if (r["path"] == path) found.push_back(r);
  return found;
}

}  // namespace

TEST_F(SignInTest, PastedLinkSignsInSavesTheSignInAndLogsOnlyMaskedSecrets) {
  // Plays the user's part: start an attempt, let the service's page turn its state into a link
  // with a one-time token, and paste that link. The values are kept so that the log can be
  // searched for them at the end.
  const auto attempt = Auth().StartBrowserLogin();
  const QString state = StateOf(attempt.Url);
  const QString link = LinkFromServicePage(state);
  const QString oneTime = TokenOf(link);

  // Wrapped as a mail or chat program might leave it.
  const SignInOutcome outcome = Run(Auth().CompleteLoginAsync(QStringLiteral("  <\"") + link + QStringLiteral("\">\n")));
  // The link holds a token and a state but no name, so "ann" has to come from the answer to the
  // exchange.
  EXPECT_EQ(Text(outcome), "ok: Signed in as ann.");

  const json auth = Fake().AuthState();
  // Asserted rather than expected, because the next line takes the first element.
  ASSERT_EQ(auth["apiTokens"].size(), 1u);
  const QString apiToken = QString::fromStdString(auth["apiTokens"][0]);
  EXPECT_EQ(Auth().ApiToken(), apiToken);
  EXPECT_EQ(Auth().Username(), QStringLiteral("ann"));
  EXPECT_EQ(m_changed, 1);
  EXPECT_EQ(Auth().PendingAttemptCount(), 0);
  const auto saved = CredentialStore::Load();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->ApiToken, apiToken);
  EXPECT_EQ(saved->Username, "ann");
  EXPECT_EQ(saved->BaseUrl, Fake().BaseUrl() + u'/');  // the address as held

  const json exchanges = RequestsTo("/api/auth/exchange");
  ASSERT_EQ(exchanges.size(), 1u);
  const json& exchange = exchanges[0];
  EXPECT_EQ(exchange["method"], "POST");
  EXPECT_EQ(HeaderValues(exchange, "Content-Type"), std::vector<std::string>{"application/json"});
  // The exchange is what obtains the API token, so there is no bearer token to send yet; the
  // one-time token travels in the body.
  EXPECT_TRUE(HeaderValues(exchange, "Authorization").empty());
  EXPECT_EQ(HeaderValues(exchange, "X-Client-Id"), std::vector<std::string>{"corvane-uploader"});
  EXPECT_EQ(HeaderValues(exchange, "Accept"), std::vector<std::string>{"application/json"});
  // The device name uses the host name up to its first dot: "desk.example.test" gives "Corvane app
  // on desk".
  const std::string device = "Corvane app on " + QSysInfo::machineHostName().section(u'.', 0, 0).toStdString();
  // Compared as text instead of parsed JSON, which also fixes the order of the members and the
  // absence of blanks between them.
  EXPECT_EQ(exchange["body"], R"({"token":")" + oneTime.toStdString() + R"(","deviceName":")" + device +
                                  R"(","installId":")" + kInstallId + R"("})");

  const std::string base = Fake().BaseUrl().toStdString();
  const std::vector<std::string> expected = {
      "sign-in started against " + base + "/, loopback=" + CallbackOf(attempt.Url).toStdString() +
          " (1 attempt(s) pending)",
      "callback received: corvane://auth?token=<36 chars>&state=<64 chars>",
      "token exchange: 200 OK",
      "signed in as ann",
  };
  // Comparing the whole list means that an extra log line fails the test as well as a changed one.
  // The masks keep the length of what they hide, 36 characters for the token and 64 for the state.
  EXPECT_EQ(NewLogLines(), expected);
  for (const QString& secret : {state, oneTime, apiToken}) EXPECT_FALSE(LogHolds(secret));
}

TEST_F(SignInTest, PastedLinksThatCannotCompleteAreRefused) {
  // With an attempt pending, the refusals below come from the links themselves and not from the
  // lack of an attempt.
  Auth().StartBrowserLogin();
  const struct Row {
    const char* name;
    QString link;
    QString refusal;
  } rows[] = {
      {"blank", QStringLiteral("  \t "), QStringLiteral("Paste the callback URL first.")},
      {"only wrappers", QStringLiteral(" \"<'> "), QStringLiteral("Paste the callback URL first.")},
      {"not an address", QStringLiteral("copy this link"), QStringLiteral("That does not look like a valid callback URL.")},
      {"no token", QStringLiteral("corvane://auth?state=abc"), QStringLiteral("The callback URL has no token.")},
      {"empty token", QStringLiteral("corvane://auth?token=&state=abc"), QStringLiteral("The callback URL has no token.")},
      {"token in the fragment", QStringLiteral("corvane://auth#token=abc"), QStringLiteral("The callback URL has no token.")},
      {"unknown state", QStringLiteral("corvane://auth?token=abc&state=") + QString(64, u'f'), kMismatch},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Run(Auth().CompleteLoginAsync(row.link)), (SignInOutcome{row.refusal, false}));
    EXPECT_EQ(NewLogLines().back(), "callback refused: " + row.refusal.toStdString());
  }
  // After seven refusals the attempt is still there, so a wrong paste does not use it up and the
  // user can paste again.
  EXPECT_EQ(Auth().PendingAttemptCount(), 1);
  EXPECT_TRUE(RequestsTo("/api/auth/exchange").empty());
  EXPECT_EQ(m_changed, 0);
}

TEST_F(SignInTest, EachStateCompletesOneSignIn) {
  // The link carries a state, yet with no attempt to compare it with the answer is that nothing is
  // pending, not a mismatch.
  const QString anyLink = QStringLiteral("corvane://auth?token=abc&state=") + QString(64, u'0');
  EXPECT_EQ(Run(Auth().CompleteLoginAsync(anyLink)).Message, kNothingPending);

  const QString older = StateOf(Auth().StartBrowserLogin().Url);
  const QString newer = StateOf(Auth().StartBrowserLogin().Url);
  // The older state completes the older attempt and leaves the newer one.
  const QString olderLink = LinkFromServicePage(older);
  EXPECT_EQ(Text(Run(Auth().CompleteLoginAsync(olderLink))), "ok: Signed in as ann.");
  EXPECT_EQ(Auth().PendingAttemptCount(), 1);
  // Success removed the older attempt, so its state is now unknown. The newer attempt is still
  // pending, which makes this a mismatch; the reused stateless link further down meets an empty
  // list and gets the other text.
  EXPECT_EQ(Run(Auth().CompleteLoginAsync(olderLink)).Message, kMismatch);

  // A link without a state completes the newest live attempt.
  const QString stateless = QStringLiteral("corvane://auth?token=") + TokenOf(LinkFromServicePage(newer));
  EXPECT_EQ(Text(Run(Auth().CompleteLoginAsync(stateless))), "ok: Signed in as ann.");
  EXPECT_EQ(Auth().PendingAttemptCount(), 0);
  EXPECT_EQ(Run(Auth().CompleteLoginAsync(stateless)).Message, kNothingPending);

  // Scheme, host and path are not examined, nor the letter case of the names.
  const QString last = StateOf(Auth().StartBrowserLogin().Url);
  const QString https = QStringLiteral("https://example.test/any/path?TOKEN=") + TokenOf(LinkFromServicePage(last)) +
                        QStringLiteral("&State=") + last;
  EXPECT_EQ(Text(Run(Auth().CompleteLoginAsync(https))), "ok: Signed in as ann.");
  // One event for each of the three successes; the refused links in between raised none.
  EXPECT_EQ(m_changed, 3);
}

TEST_F(SignInTest, AttemptsExpireAndOnlyTheNewestFiveStay) {
  const QString first = StateOf(Auth().StartBrowserLogin().Url);
  const QString firstLink = LinkFromServicePage(first);
  // The manual clock steps one second past five minutes without waiting. The expired attempt is
  // still held at this point, which is how the refusal can say that it expired; once it is
  // dropped, the same link is a plain mismatch.
  m_clock->Advance(5min + 1s);
  EXPECT_EQ(Run(Auth().CompleteLoginAsync(firstLink)).Message, kExpired);
  // The next start drops the expired attempt.
  Auth().StartBrowserLogin();
  EXPECT_EQ(Run(Auth().CompleteLoginAsync(firstLink)).Message, kMismatch);

  const QString oldest = StateOf(Auth().StartBrowserLogin().Url);
  // The start above left one live attempt and `oldest` is the second, so five more make seven.
  // Keeping five pushes out the first two, `oldest` among them.
  for (int i = 0; i < 5; ++i) Auth().StartBrowserLogin();
  EXPECT_EQ(Auth().PendingAttemptCount(), 5);
  EXPECT_EQ(Run(Auth().CompleteLoginAsync(LinkFromServicePage(oldest))).Message, kMismatch);
  EXPECT_TRUE(RequestsTo("/api/auth/exchange").empty());
  EXPECT_EQ(NewLogLines().back(), "callback refused: " + kMismatch.toStdString());
}

TEST_F(SignInTest, BareTokenPastedAsALinkIsMaskedInTheLog) {
  const QString token = QStringLiteral("cvn_0123456789abcdefghij");
  EXPECT_EQ(Run(Auth().CompleteLoginAsync(QStringLiteral(" ") + token + QStringLiteral(" "))).Message,
            QStringLiteral("That does not look like a valid callback URL."));
  // The count is of the token without the blanks around it: 4 characters of prefix, 10 digits and
  // 10 letters. The line is the first one because the text is logged before it is judged.
  EXPECT_EQ(NewLogLines().front(), "callback received: <24 chars>");
  EXPECT_FALSE(LogHolds(token));
}

TEST_F(SignInTest, ExchangeReportsWhatTheServiceAnswered) {
  const struct Row {
    const char* name;
    json answer;
    std::string outcome;  // a failure's text up to its end, or its start when it ends in "..."
    std::string logLine;  // the exchange's first log line, likewise
  } rows[] = {
      {"error member after an empty message",
       {{"status", 400}, {"body", R"({"message":"","error":"bad token"})"}, {"contentType", "application/json"}},
       "failed: Sign-in failed: the server returned 400 BadRequest - bad token",
       R"(token exchange: 400 BadRequest, body: {"message":"","error":"bad token"})"},
      {"message that is no string",
       {{"status", 503}, {"body", R"({"message":5,"error":"down"})"}, {"contentType", "application/json"}},
       "failed: Sign-in failed: the server returned 503 ServiceUnavailable - down",
       R"(token exchange: 503 ServiceUnavailable, body: {"message":5,"error":"down"})"},
      {"body that is no JSON",
       {{"status", 400}, {"body", "nope"}},
       "failed: Sign-in failed: the server returned 400 BadRequest.",
       "token exchange: 400 BadRequest, body: nope"},
      {"secret in an error body",
       {{"status", 401}, {"json", {{"apiToken", "leaked-secret"}}}},
       "failed: Sign-in failed: the server returned 401 Unauthorized.",
       R"(token exchange: 401 Unauthorized, body: {"apiToken":"<13 chars>"})"},
      {"null", {{"body", "null"}, {"contentType", "application/json"}},
       "failed: Sign-in failed: the server returned no API token.", "token exchange: 200 OK"},
      {"empty token", {{"json", {{"apiToken", ""}}}},
       "failed: Sign-in failed: the server returned no API token.", "token exchange: 200 OK"},
      {"unreadable success", {{"body", "{oops"}}, "failed: Sign-in failed: ...", "token exchange: 200 OK"},
      {"unreadable date", {{"json", {{"apiToken", "t-1"}, {"expiresAt", "soon"}}}}, "failed: Sign-in failed: ...",
       "token exchange: 200 OK"},
      {"no user name", {{"json", {{"apiToken", "t-2"}}}}, "ok: Signed in as Corvane user.", "token exchange: 200 OK"},
      {"empty user name", {{"json", {{"apiToken", "t-3"}, {"username", ""}}}}, "ok: Signed in as .",
       "token exchange: 200 OK"},
  };
  // An expected text ending in "..." is compared as a prefix, for rows whose ending is the JSON
  // reader's own wording: "failed: Sign-in failed: ..." accepts whatever follows the last blank.
  // Other rows must match to the end.
  const auto matches = [](const std::string& actual, const std::string& expected) {
    if (expected.size() > 3 && expected.ends_with("...")) return actual.starts_with(expected.substr(0, expected.size() - 3));
    return actual == expected;
  };
  int successes = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    json answer = row.answer;
    answer["path"] = "/api/auth/exchange";
    Fake().Answer(answer);
    // The log grows over the rows, so the count before the call is the index of the first line
    // this exchange writes.
    const std::size_t before = NewLogLines().size();
    // Calls the exchange directly, which needs no pending attempt and no link, so a row varies
    // nothing but the service's answer.
    const SignInOutcome outcome = Run(Auth().ExchangeAsync(QStringLiteral("one-time")));
    EXPECT_TRUE(matches(Text(outcome), row.outcome)) << Text(outcome);
    const auto lines = NewLogLines();
    ASSERT_GT(lines.size(), before);
    EXPECT_TRUE(matches(lines[before], row.logLine)) << lines[before];
    if (outcome.Success) ++successes;
    // The count moves with successes alone. It stays at 0 through the row with a usable token but
    // an unreadable date, and reaches 2 with the two rows about the user name.
    EXPECT_EQ(m_changed, successes);
  }
  EXPECT_FALSE(LogHolds(QStringLiteral("leaked-secret")));
  // The two unreadable answers and the null one name their cause in the log.
  const auto lines = NewLogLines();
  // Exactly two also shows that the error bodies are read without such an exception, even where
  // "message" is a number or the body is no JSON.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.starts_with("token exchange threw JsonException: "); }),
            2);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "token exchange returned no apiToken: null"), lines.end());
}

TEST_F(SignInTest, ExchangeWithoutAServiceFailsWithTheReason) {
  Auth().SetBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(ClosedPort()));
  const SignInOutcome outcome = Run(Auth().ExchangeAsync(QStringLiteral("one-time")));
  EXPECT_FALSE(outcome.Success);
  EXPECT_TRUE(outcome.Message.startsWith(QStringLiteral("Sign-in failed: "))) << Text(outcome);
  // "Sign-in failed: " is 16 characters long, so a longer message has a reason after it.
  EXPECT_GT(outcome.Message.size(), 16);
  ASSERT_EQ(NewLogLines().size(), 1u);
  EXPECT_TRUE(NewLogLines()[0].starts_with("token exchange threw HttpRequestException: ")) << NewLogLines()[0];
  EXPECT_FALSE(Auth().ApiToken());
}

TEST_F(SignInTest, PastedApiTokenIsValidatedBeforeItIsSaved) {
  EXPECT_EQ(Run(Auth().UseApiTokenAsync(QStringLiteral(" \n "))),
            (SignInOutcome{QStringLiteral("Paste an API token first."), false}));
  // Blank input is refused before the service is asked.
  EXPECT_TRUE(Fake().Requests().empty());

  const struct Row {
    const char* name;
    int status;
    std::string outcome;
  } refusals[] = {
      {"refused", 401, "failed: The server rejected the token (401 Unauthorized)."},
      {"server error", 500, "failed: The server rejected the token (500 InternalServerError)."},
  };
  for (const Row& row : refusals) {
    SCOPED_TRACE(row.name);
    // When a token is pasted, a 500 is a rejection just like a 401. Start-up validation, tested
    // below, keeps the sign-in on a 500.
    Fake().Answer({{"path", "/api/auth/validate"}, {"status", row.status}});
    EXPECT_EQ(Text(Run(Auth().UseApiTokenAsync(QStringLiteral("tok-1")))), row.outcome);
  }
  EXPECT_FALSE(Auth().ApiToken());
  EXPECT_FALSE(CredentialStore::Load());

  // Clears the requests of the two refusals, so that the first recorded one below belongs to the
  // accepted token.
  Fake().Reset();
  Fake().Answer({{"path", "/api/auth/validate"}, {"json", {{"valid", true}}}});
  EXPECT_EQ(Text(Run(Auth().UseApiTokenAsync(QStringLiteral("  tok-1\n")))), "ok: Signed in as Corvane user.");
  const json validate = Fake().Requests().at(0);
  EXPECT_EQ(validate["method"], "GET");
  EXPECT_EQ(validate["target"], "/api/auth/validate");
  // The blanks and the line feed around the pasted text are gone: "  tok-1\n" is sent and stored
  // as tok-1.
  EXPECT_EQ(HeaderValues(validate, "Authorization"), std::vector<std::string>{"Bearer tok-1"});
  EXPECT_EQ(HeaderValues(validate, "Accept"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(Auth().ApiToken(), QStringLiteral("tok-1"));
  EXPECT_EQ(CredentialStore::Load()->ApiToken, "tok-1");
  EXPECT_EQ(m_changed, 1);
  // This route wrote nothing to the log so far, neither for the refusals nor for the success.
  EXPECT_TRUE(NewLogLines().empty());

  // Validation names no user: the name of an earlier sign-in stays.
  Auth().SetUsername(QStringLiteral("ann"));
  Fake().Answer({{"path", "/api/auth/validate"}});
  EXPECT_EQ(Text(Run(Auth().UseApiTokenAsync(QStringLiteral("tok-2")))), "ok: Signed in as ann.");
  EXPECT_EQ(CredentialStore::Load()->Username, "ann");

  const int closed = ClosedPort();
  Auth().SetBaseUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closed));
  const SignInOutcome unreachable = Run(Auth().UseApiTokenAsync(QStringLiteral("tok-3")));
  EXPECT_FALSE(unreachable.Success);
  EXPECT_TRUE(unreachable.Message.startsWith(QStringLiteral("Could not reach http://127.0.0.1:%1/: ").arg(closed)))
      << Text(unreachable);
  // The unreachable service left tok-3 unconfirmed, so the token accepted before it stays in use.
  EXPECT_EQ(Auth().ApiToken(), QStringLiteral("tok-2"));
}

TEST_F(SignInTest, StartUpValidationSignsOutOnlyWhenTheServiceRefusesTheToken) {
  const struct Row {
    const char* name;
    // The service gives these answers in order, and their number must equal the number of
    // requests. That pins the second try: after a 500 or a 401 the service is asked once more, and
    // the second answer decides. {500, 401} signs out, {500, 500} does not.
    std::vector<int> statuses;  // empty: the service cannot be reached
    bool valid;
    bool signedOut;
  } rows[] = {
      {"accepted", {200}, true, false},
      {"server errors", {500, 500}, false, false},
      {"server error, then refused", {500, 401}, false, true},
      {"refused", {401, 401}, false, true},
      {"unreachable", {}, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fake().Reset();
    CredentialStore::Save(QStringLiteral("saved-token"), QStringLiteral("ann"), Fake().BaseUrl());
    // A new object starts with no token and sets m_changed back to 0, so the event counted after
    // Load is Load's own.
    MakeAuth();
    Auth().Load();
    ASSERT_EQ(Auth().ApiToken(), QStringLiteral("saved-token"));
    ASSERT_EQ(m_changed, 1);
    for (int status : row.statuses) Fake().Answer({{"path", "/api/auth/validate"}, {"status", status}});
    // The address changes after Load, because Load compares the saved address with the one held
    // and would otherwise not take the token.
    if (row.statuses.empty()) Auth().SetBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(ClosedPort()));

    EXPECT_EQ(Run(Auth().ValidateAsync()), row.valid);
    EXPECT_EQ(Auth().ApiToken().has_value(), !row.signedOut);
    EXPECT_EQ(CredentialStore::Load().has_value(), !row.signedOut);
    // Load accounts for the first event; signing out adds the second.
    EXPECT_EQ(m_changed, row.signedOut ? 2 : 1);
    const json requests = Fake().Requests();
    EXPECT_EQ(requests.size(), row.statuses.size());
    for (const json& r : requests)
      EXPECT_EQ(HeaderValues(r, "Authorization"), std::vector<std::string>{"Bearer saved-token"});
  }
  // Without a token there is nothing to ask.
  Fake().Reset();
  EXPECT_FALSE(Run(Auth().ValidateAsync()));
  EXPECT_TRUE(Fake().Requests().empty());
}

TEST_F(SignInTest, LoadTakesOnlyASignInSavedForThisAddress) {
  const QString held = Fake().BaseUrl() + u'/';
  const struct Row {
    const char* name;
    QString savedAddress;
    bool match;
    bool taken;
    // A sign-in that is taken brings its address along as it was saved, upper-case scheme and
    // missing slash included. A blank saved address leaves the held one in place, and a refused
    // sign-in changes nothing.
    QString addressAfter;
  } rows[] = {
      {"same address, other case, no slash", Fake().BaseUrl().replace(QStringLiteral("http"), QStringLiteral("HTTP")),
       true, true, Fake().BaseUrl().replace(QStringLiteral("http"), QStringLiteral("HTTP"))},
      {"another address", QStringLiteral("https://other.test"), true, false, held},
      {"no address", QStringLiteral("  "), true, true, held},
      {"another address, not matched", QStringLiteral("https://other.test"), false, true,
       QStringLiteral("https://other.test")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CredentialStore::Save(QStringLiteral("saved-token"), QStringLiteral("ann"), row.savedAddress);
    MakeAuth();
    // MakeAuth switched matching on, so the row's choice has to be set after it and before Load,
    // which acts on it.
    Auth().SetMatchStoredServer(row.match);
    Auth().Load();
    EXPECT_EQ(Auth().ApiToken().has_value(), row.taken);
    EXPECT_EQ(Auth().Username().has_value(), row.taken);
    EXPECT_EQ(m_changed, row.taken ? 1 : 0);
    EXPECT_EQ(Auth().BaseUrl(), row.addressAfter);
  }
}

TEST_F(SignInTest, SignOutForgetsTheSignInButNotThePendingAttempts) {
  CredentialStore::Save(QStringLiteral("saved-token"), QStringLiteral("ann"), Fake().BaseUrl());
  Auth().Load();
  Auth().StartBrowserLogin();
  Auth().SignOut();
  EXPECT_FALSE(Auth().ApiToken());
  EXPECT_FALSE(Auth().Username());
  EXPECT_FALSE(CredentialStore::Load());
  // One event from Load and one from SignOut; starting a browser sign-in raises none.
  EXPECT_EQ(m_changed, 2);
  EXPECT_EQ(Auth().PendingAttemptCount(), 1);
  // Signing out is local: the service is not told.
  EXPECT_TRUE(Fake().Requests().empty());
}
