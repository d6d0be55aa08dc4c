// The whole browser sign-in with a real browser: a headless chromium opens
// the sign-in address, the fake service's page sends it on to the loopback
// callback with a one-time token, and the program exchanges the token and
// keeps the sign-in in the real (throw-away) keyring.

#include <QMetaObject>
#include <QProcess>

#include "SignInFixture.h"
#include "storage/CredentialStore.h"
#include "support/TestSupport.h"

using namespace Brannic::App::Sync;
using namespace Corvane::Test;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// The token the Secret Service holds for the program, read by secret-tool (a
// client nobody here wrote); empty when it holds none.
std::string TokenInKeyring() {
  const ToolResult lookup = SignInTest::RunTool(
      QStringLiteral("secret-tool"),
      {QStringLiteral("lookup"), QStringLiteral("server"), QStringLiteral("Corvane"), QStringLiteral("user"),
       QString::fromLatin1(CredentialStore::kSecretKey)});
  return lookup.exitCode == 0 ? lookup.output.toStdString() : std::string();
}

}  // namespace

TEST_F(SignInTest, ChromiumCompletesTheBrowserSignIn) {
  ASSERT_TRUE(qEnvironmentVariableIsSet("CORVANE_KEYRING_SESSION")) << "run through tools/with-keyring.sh";
  const TempDir profile;
  QProcess browser;
  browser.setStandardInputFile(QProcess::nullDevice());
  browser.setStandardErrorFile(QProcess::nullDevice());
  // The opener runs on a background thread; the browser is started (and
  // owned) on this one, by a call that goes with `browser` if it never ran.
  CorvaneAuthEnvironment environment;
  environment.openBrowser = [&browser, &profile](const QString& url) {
    QMetaObject::invokeMethod(
        &browser,
        [&browser, &profile, url] {
          browser.start(QStringLiteral("chromium"),
                        {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                         QStringLiteral("--no-first-run"), QStringLiteral("--disable-background-networking"),
                         QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
                         QStringLiteral("--password-store=basic"),
                         QStringLiteral("--user-data-dir=") + QString::fromStdString(profile.Path().string()),
                         QStringLiteral("--dump-dom"), url});
        },
        Qt::QueuedConnection);
  };
  MakeAuth(environment);
  struct EndBrowser {
    QProcess& process;
    ~EndBrowser() {
      if (process.state() == QProcess::NotRunning) return;
      process.terminate();
      if (!process.waitForFinished(5000)) process.kill();
      process.waitForFinished(5000);
    }
  } endBrowser{browser};

  const auto attempt = Auth().StartBrowserLogin();
  const auto outcome = Outcome(attempt, 90s);
  ASSERT_TRUE(outcome) << "the browser did not come back";
  EXPECT_EQ(*outcome, (SignInOutcome{QStringLiteral("Signed in as ann."), true}));
  // --dump-dom prints the page it ended on: the loopback's answer.
  ASSERT_TRUE(WaitUntil([&] { return browser.state() == QProcess::NotRunning; }, 60s));
  EXPECT_NE(browser.readAllStandardOutput().indexOf("Signed in. You can close this tab and go back to the app."), -1);

  const json auth = Fake().AuthState();
  ASSERT_EQ(auth["issued"].size(), 1u);
  EXPECT_EQ(auth["issued"][0]["state"], StateOf(attempt.Url).toStdString());
  EXPECT_EQ(auth["issued"][0]["used"], true);
  const std::string apiToken = auth["apiTokens"].at(0);
  EXPECT_EQ(Auth().ApiToken(), QString::fromStdString(apiToken));
  EXPECT_EQ(TokenInKeyring(), apiToken);
  EXPECT_EQ(CredentialStore::Load()->Username, "ann");
  EXPECT_EQ(m_changed, 1);

  // The browser asked for the sign-in page with the callback address.
  const json requests = Fake().Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0]["path"], "/desktop-auth");
  EXPECT_EQ(requests[0]["target"], attempt.Url.mid(Fake().BaseUrl().size()).toStdString());

  // Every step is in the log, every secret masked.
  const auto lines = NewLogLines();
  const std::vector<std::string> steps = {
      "sign-in started against " + Fake().BaseUrl().toStdString() + "/, loopback=" +
          CallbackOf(attempt.Url).toStdString() + " (1 attempt(s) pending)",
      "loopback request: /callback?token=<36 chars>&state=<64 chars>",
      "token exchange: 200 OK",
      "signed in as ann",
  };
  auto at = lines.begin();
  for (const std::string& step : steps) {
    at = std::find(at, lines.end(), step);
    EXPECT_NE(at, lines.end()) << "missing or out of order: " << step;
  }
  for (const std::string& secret : {StateOf(attempt.Url).toStdString(), auth["issued"][0]["token"].get<std::string>(),
                                   apiToken})
    EXPECT_FALSE(LogHolds(QString::fromStdString(secret))) << secret;
}
