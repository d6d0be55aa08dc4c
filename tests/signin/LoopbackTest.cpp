// The loopback callback, driven by curl and by raw sockets: the pages byte
// for byte, refusals, connections that never send, a request cut short, the
// five-minute limit and a listener that cannot open.

#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include "SignInFixture.h"

using namespace Brannic::App::Sync;
using namespace Corvane::Test;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

const QString kMismatch = QStringLiteral("Sign-in state mismatch - callback rejected.");

// The caller gives the length as a number, so it checks the server's count independently. It is in
// bytes: the markup takes 179 and the waiting heading 39, since its ellipsis is three bytes in
// UTF-8, which makes 218.
QByteArray Answer(const char* heading, int length) {
  return "HTTP/1.1 200 OK\r\n"
         "Content-Type: text/html; charset=utf-8\r\n"
         "Content-Length: " +
         QByteArray::number(length) +
         "\r\n"
         "Connection: close\r\n"
         "\r\n"
         "<!DOCTYPE html>\n"
         "<html><head><meta charset=\"utf-8\"><title>Corvane</title></head>\n"
         "<body style=\"font-family: sans-serif; text-align: center; padding: 60px;\">\n"
         "<h1>" +
         QByteArray(heading) +
         "</h1>\n"
         "</body></html>";
}

}  // namespace

// Raw sockets let a test break off a request at a chosen byte, which curl would not do.
class LoopbackTest : public SignInTest {
 protected:
  // Sends `bytes` on a connection of its own and returns all it got back
  // once the other side closed.
  static QByteArray Exchange(quint16 port, const QByteArray& bytes) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(WaitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    socket.write(bytes);
    socket.flush();
    QByteArray received;
    // The result of the wait is ignored: if the other side does not close in time, the caller
    // compares whatever has arrived. Data is read before the state is checked, so bytes that come
    // in between are left for the last readAll.
    WaitUntil([&] {
      received += socket.readAll();
      return socket.state() == QAbstractSocket::UnconnectedState;
    });
    return received + socket.readAll();
  }

  static quint16 PortOf(const CorvaneAuth::LoginAttempt& attempt) {
    const QString callback = CallbackOf(attempt.Url);
    return static_cast<quint16>(callback.section(u':', 2).section(u'/', 0, 0).toUInt());
  }
};

TEST_F(LoopbackTest, StartNamesTheCallbackAndHasTheBrowserOpenTheAddress) {
  const auto attempt = Auth().StartBrowserLogin();
  const QString state = StateOf(attempt.Url);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(state).hasMatch()) << state.toStdString();
  const quint16 port = PortOf(attempt);
  ASSERT_NE(port, 0);
  // arg replaces the lowest-numbered marker, here %1, and so leaves the escapes %3A and %2F alone.
  // A second arg call would take %2F for a marker and spoil the address.
  EXPECT_EQ(attempt.Url, Fake().BaseUrl() + QStringLiteral("/desktop-auth?state=") + state +
                             QStringLiteral("&callback=http%3A%2F%2F127.0.0.1%3A%1%2Fcallback").arg(port));
  EXPECT_TRUE(attempt.Ok);
  EXPECT_EQ(attempt.Message, QStringLiteral("Signing in - finish in the browser. This window completes it automatically."));
  ASSERT_TRUE(attempt.Completion);
  EXPECT_FALSE(attempt.Completion->IsReady());
  // The address may be opened after StartBrowserLogin has returned, so the test waits for it
  // before comparing.
  ASSERT_TRUE(WaitUntil([&] { return !OpenedUrls().empty(); }));
  EXPECT_EQ(OpenedUrls(), std::vector<QString>{attempt.Url});
  EXPECT_EQ(NewLogLines(), std::vector<std::string>{"sign-in started against " + Fake().BaseUrl().toStdString() +
                                                    "/, loopback=http://127.0.0.1:" + std::to_string(port) +
                                                    "/callback (1 attempt(s) pending)"});
  // The state ties a callback to its attempt, so it is kept out of the log.
  EXPECT_FALSE(LogHolds(state));
}

TEST_F(LoopbackTest, PagesAreByteExactAndTheCallbackSignsIn) {
  const auto attempt = Auth().StartBrowserLogin();
  const quint16 port = PortOf(attempt);

  // A plain request for the root gets the waiting page and leaves the attempt open.
  const ToolResult waiting = Curl({QStringLiteral("-i"), QStringLiteral("http://127.0.0.1:%1/").arg(port)});
  EXPECT_EQ(waiting.output, Answer("Waiting for the sign-in to come back…", 218));
  EXPECT_FALSE(attempt.Completion->IsReady());

  // curl as the browser: the service's page sends it on to the callback.
  const ToolResult signedIn = Curl({QStringLiteral("-i"), QStringLiteral("-L"), attempt.Url});
  // With -i and -L curl prints the headers and body of every answer on the way, so just the end of
  // the output is compared with the final page.
  EXPECT_TRUE(signedIn.output.endsWith(Answer("Signed in. You can close this tab and go back to the app.", 236)))
      << signedIn.output.toStdString();
  const auto outcome = Outcome(attempt);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, (SignInOutcome{QStringLiteral("Signed in as ann."), true}));
  EXPECT_EQ(Auth().ApiToken(), QString::fromStdString(Fake().AuthState()["apiTokens"][0]));
  EXPECT_EQ(m_changed, 1);

  const auto lines = NewLogLines();
  const std::vector<std::string> expected = {"loopback request: /",
                                             "loopback request: /callback?token=<36 chars>&state=<64 chars>",
                                             "token exchange: 200 OK", "signed in as ann"};
  // The first of the five lines reports the start of the sign-in and is skipped below; the other
  // four must match in order.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), expected);

  // The wait is over: nothing listens on its port any more.
  EXPECT_EQ(Curl({QStringLiteral("http://127.0.0.1:%1/").arg(port)}).exitCode, 7);
}

TEST_F(LoopbackTest, RefusedCallbacksGetTheirPageAndTheWaitGoesOn) {
  const auto attempt = Auth().StartBrowserLogin();
  const QString state = StateOf(attempt.Url);
  const QString base = QStringLiteral("http://127.0.0.1:%1").arg(PortOf(attempt));
  // Without a token a request gets the waiting page, whatever its path. A token with a missing,
  // empty or unknown state is refused; the 64 letters in the last row have the right form but
  // belong to no attempt.
  const struct Row {
    const char* name;
    QString path;
    std::string page;
  } rows[] = {
      {"no query", QStringLiteral("/callback"), "Waiting for the sign-in to come back…"},
      {"icon", QStringLiteral("/favicon.ico"), "Waiting for the sign-in to come back…"},
      {"token without state", QStringLiteral("/callback?token=abc"), kMismatch.toStdString()},
      {"token with an empty state", QStringLiteral("/callback?token=abc&state="), kMismatch.toStdString()},
      {"state of no attempt", QStringLiteral("/callback?token=abc&state=") + QString(64, u'e'), kMismatch.toStdString()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Heading(Curl({base + row.path}).output), row.page);
  }
  // The refusals above did not use up the attempt.
  EXPECT_EQ(Auth().PendingAttemptCount(), 1);

  // Completed by a pasted link, the attempt is gone; the wait goes on.
  EXPECT_TRUE(Run(Auth().CompleteLoginAsync(LinkFromServicePage(state))).Success);
  // This state was valid a moment ago. With no attempt left at all, the answer is that nothing is
  // in progress and not that the state is wrong.
  EXPECT_EQ(Heading(Curl({base + QStringLiteral("/callback?token=abc&state=") + state}).output),
            "No sign-in is in progress - press Sign in first.");
  EXPECT_FALSE(attempt.Completion->IsReady());

  // Method and path do not matter, and any wait completes any live attempt.
  const QString next = StateOf(Auth().StartBrowserLogin().Url);
  // The second attempt has its own state, but the request goes to the first attempt's port, and it
  // is the first attempt's Completion that then succeeds. The state also comes before the token
  // here, so parameters must be found by name and not by position.
  const QString token = TokenOf(LinkFromServicePage(next));
  const ToolResult posted = Curl({QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-d"),
                                  QStringLiteral("a=b"), base + QStringLiteral("/any/path?state=") + next +
                                                             QStringLiteral("&token=") + token});
  EXPECT_EQ(Heading(posted.output), "Signed in. You can close this tab and go back to the app.");
  const auto outcome = Outcome(attempt);
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->Success) << outcome->Message.toStdString();
  EXPECT_EQ(Fake().Requests().back()["path"], "/api/auth/exchange");

  const auto lines = NewLogLines();
  // The three refusals are the table rows with a token. The two lines counted next are the row
  // with the unknown state and the callback sent after the pasted link, both with the token abc
  // and a state of 64 characters.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "callback refused: " + kMismatch.toStdString()), 3);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "loopback request: /callback?token=<3 chars>&state=<64 chars>"), 2);
  for (const QString& secret : {state, next, token}) EXPECT_FALSE(LogHolds(secret));
}

TEST_F(LoopbackTest, SilentAndBrokenConnectionsNeitherEndNorStallTheWait) {
  const auto attempt = Auth().StartBrowserLogin();
  const quint16 port = PortOf(attempt);

  QTcpSocket silent;  // a browser's spare connection
  silent.connectToHost(QHostAddress::LocalHost, port);
  QTcpSocket reset;
  reset.connectToHost(QHostAddress::LocalHost, port);
  QTcpSocket gone;  // asks, and leaves before the answer
  gone.connectToHost(QHostAddress::LocalHost, port);
  // All three are connected before curl starts, so a listener that served one connection at a time
  // would hang on the silent one and the sign-in would not finish.
  ASSERT_TRUE(WaitUntil([&] {
    return silent.state() == QAbstractSocket::ConnectedState && reset.state() == QAbstractSocket::ConnectedState &&
           gone.state() == QAbstractSocket::ConnectedState;
  }));
  reset.abort();
  gone.write("GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  // abort throws away data still in the socket's buffer, so the request is flushed to the system
  // first.
  gone.flush();
  gone.abort();

  const ToolResult signedIn = Curl({QStringLiteral("-L"), attempt.Url});
  EXPECT_EQ(Heading(signedIn.output), "Signed in. You can close this tab and go back to the app.");
  const auto outcome = Outcome(attempt);
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->Success) << outcome->Message.toStdString();
  // When the wait ends, the connection that never spoke is closed.
  EXPECT_TRUE(WaitUntil([&] { return silent.state() == QAbstractSocket::UnconnectedState; }));
}

TEST_F(LoopbackTest, ARequestCutShortIsJudgedOnWhatArrived) {
  const auto attempt = Auth().StartBrowserLogin();
  const QString state = StateOf(attempt.Url);
  const quint16 port = PortOf(attempt);

  // The first read ends inside the target: "sta" is no state.
  EXPECT_EQ(Heading(Exchange(port, "GET /callback?token=abc&sta")), kMismatch.toStdString());
  // The refused fragment leaves the attempt alive for the second request.
  EXPECT_FALSE(attempt.Completion->IsReady());

  // This request stops right after the token, with no HTTP version and no blank line. The target
  // is complete, so it is accepted although the rest does not come.
  const QByteArray partial = "GET /callback?state=" + state.toLatin1() + "&token=" + TokenOf(LinkFromServicePage(state)).toLatin1();
  EXPECT_EQ(Heading(Exchange(port, partial)), "Signed in. You can close this tab and go back to the app.");
  const auto outcome = Outcome(attempt);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->Message, QStringLiteral("Signed in as ann."));
}

TEST_F(LoopbackTest, AfterFiveMinutesTheWaitEndsAndReleasesItsPort) {
  const auto attempt = Auth().StartBrowserLogin();
  const quint16 port = PortOf(attempt);
  // One second before the limit the port still answers, and the request made here does not extend
  // the time.
  m_clock->Advance(4min + 59s);
  EXPECT_EQ(Heading(Curl({QStringLiteral("http://127.0.0.1:%1/").arg(port)}).output),
            "Waiting for the sign-in to come back…");
  EXPECT_FALSE(attempt.Completion->IsReady());

  // The clock now stands at exactly five minutes. ManualClock releases a delay whose end equals
  // the current time, so the limit falls due on this step.
  m_clock->Advance(1s);
  const auto outcome = Outcome(attempt);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, (SignInOutcome{QStringLiteral("The sign-in timed out - press Sign in again."), false}));
  EXPECT_EQ(NewLogLines().back(), "loopback callback timed out");
  EXPECT_EQ(Curl({QStringLiteral("http://127.0.0.1:%1/").arg(port)}).exitCode, 7);  // could not connect
  // The finished wait must leave no delay behind on the clock.
  EXPECT_EQ(m_clock->PendingDelays(), 0);
}

TEST_F(LoopbackTest, AListenerThatCannotOpenLeavesTheLinkRoute) {
  QTcpServer taken;
  // Port 0 lets the system pick a free port. The server holds it until the test ends, so the
  // sign-in's listener cannot bind to it.
  ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
  CorvaneAuthEnvironment environment;
  environment.loopbackPort = taken.serverPort();
  MakeAuth(environment);

  const auto attempt = Auth().StartBrowserLogin();
  const QString state = StateOf(attempt.Url);
  // With no listener the address carries no callback parameter, and there is no Completion to wait
  // on. The attempt still counts as started.
  EXPECT_EQ(attempt.Url, Fake().BaseUrl() + QStringLiteral("/desktop-auth?state=") + state);
  EXPECT_FALSE(attempt.Completion);
  EXPECT_TRUE(attempt.Ok);
  const auto lines = NewLogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("loopback listener could not be opened (")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("); falling back to the corvane:// route only")) << lines[0];
  // The text in the parentheses depends on the system, so the test just requires that there is
  // some: the line must be longer than the same line with empty parentheses.
  EXPECT_GT(lines[0].size(), std::string("loopback listener could not be opened (); falling back to the corvane:// route only").size());
  EXPECT_EQ(lines[1], "sign-in started against " + Fake().BaseUrl().toStdString() + "/, loopback=none (1 attempt(s) pending)");
  ASSERT_TRUE(WaitUntil([&] { return !OpenedUrls().empty(); }));
  EXPECT_EQ(OpenedUrls().front(), attempt.Url);

  // The service's page then shows the link to paste.
  EXPECT_EQ(Run(Auth().CompleteLoginAsync(LinkFromServicePage(state))).Message, QStringLiteral("Signed in as ann."));
}
