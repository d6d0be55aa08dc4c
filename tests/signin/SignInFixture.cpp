/*
 * Builds a fresh sign-in object around the fake service before a test and clears the credential
 * store on both sides of it. MakeAuth fills in the manual clock and a recording browser opener,
 * then counts Changed events. The helpers read what a test caused: service pages through curl,
 * query items of a sign-in address, and the part of the log written since SetUp. Waiting goes
 * through WaitUntil, which keeps the Qt event loop turning, so the loopback wait can answer while
 * RunTool watches a child process.
 */
#include "SignInFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>

#include "service/ClientIdentity.h"
#include "storage/CredentialStore.h"
#include "storage/SyncLog.h"

using namespace Brannic::App::Sync;

namespace Corvane::Test {
namespace {

QString QueryItem(const QString& url, const QString& name) {
  const qsizetype question = url.indexOf(u'?');
  if (question < 0) return {};
  return QUrlQuery(url.mid(question + 1)).queryItemValue(name, QUrl::FullyDecoded);
}

}  // namespace

void SignInTest::SetUp() {
  Fake().Reset();
  ClientIdentity::SetClientId(QStringLiteral("corvane-uploader"));
  ClientIdentity::Apply(m_http);
  m_http.AddDefaultHeader("Accept", "application/json");
  CredentialStore::Delete();
  // The log file is shared by the tests of one process, so its size now marks where this test's
  // own lines begin.
  m_logStart = SignInLogSize();
  MakeAuth();
}

void SignInTest::TearDown() {
  // Ends the loopback waits still running; their sockets go from the event
  // loop, which runs once more here.
  m_auth.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  CredentialStore::Delete();
}

void SignInTest::MakeAuth(CorvaneAuthEnvironment environment) {
  if (!environment.clock) environment.clock = m_clock;
  if (!environment.openBrowser) {
    environment.openBrowser = [opened = m_opened](const QString& url) {
      const std::lock_guard lock(opened->lock);
      opened->urls.push_back(url);
    };
  }
  // Destroys the old object before the new one is built; assigning alone would have both alive for
  // a moment.
  m_auth.reset();
  m_auth = std::make_unique<CorvaneAuth>(m_http, std::move(environment));
  // A trailing "/" on the address must not double the paths' own.
  m_auth->SetBaseUrl(Fake().BaseUrl() + u'/');
  m_auth->SetInstallId(QString::fromLatin1(kInstallId));
  m_auth->SetMatchStoredServer(true);
  // A test may call MakeAuth again, and events of the replaced object must not count for the new
  // one.
  m_changed = 0;
  m_auth->Changed.Subscribe([this](CorvaneAuth& sender) {
    EXPECT_EQ(&sender, m_auth.get());
    ++m_changed;
  });
}

bool SignInTest::WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    // The condition is tested before the time, so one that already holds succeeds even with a
    // limit of zero. The time is looked at between turns of about 10 ms, so a wait can overrun
    // slightly.
    if (clock.elapsed() > limit.count()) return false;
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

ToolResult SignInTest::RunTool(const QString& program, const QStringList& args, std::chrono::milliseconds limit) {
  QProcess process;
  process.setProcessChannelMode(QProcess::SeparateChannels);
  process.setStandardInputFile(QProcess::nullDevice());
  process.start(program, args);
  ToolResult result;
  if (!process.waitForStarted(10000)) {
    ADD_FAILURE() << program.toStdString() << " did not start";
    return result;
  }
  // QProcess's own waitForFinished would block this thread without running the event loop, and
  // curl would then wait for a loopback page that nobody serves.
  const bool finished = WaitUntil([&] { return process.state() == QProcess::NotRunning; }, limit);
  if (!finished) {
    process.kill();
    process.waitForFinished(5000);
    ADD_FAILURE() << program.toStdString() << " did not finish in time";
    return result;
  }
  result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.output = process.readAllStandardOutput();
  return result;
}

ToolResult SignInTest::Curl(QStringList args) {
  // Prepending reverses the order: the command line becomes -sS --max-time 10, followed by the
  // caller's arguments.
  args.prepend(QStringLiteral("10"));
  args.prepend(QStringLiteral("--max-time"));
  args.prepend(QStringLiteral("-sS"));
  return RunTool(QStringLiteral("curl"), args);
}

std::string SignInTest::Heading(const QByteArray& response) {
  const qsizetype start = response.indexOf("<h1>");
  const qsizetype end = response.indexOf("</h1>");
  // Covers a missing tag on either side. In "<h1>Hi</h1>" start is 0 and end is 6, so the text is
  // the 2 characters from index 4.
  if (start < 0 || end < start) return "<no page>";
  return response.mid(start + 4, end - start - 4).toStdString();
}

std::optional<SignInOutcome> SignInTest::Outcome(const CorvaneAuth::LoginAttempt& attempt,
                                                 std::chrono::milliseconds limit) {
  if (!attempt.Completion) return std::nullopt;
  if (!WaitUntil([&] { return attempt.Completion->IsReady(); }, limit)) return std::nullopt;
  return attempt.Completion->Value();
}

QString SignInTest::StateOf(const QString& signInUrl) {
  return QueryItem(signInUrl, QStringLiteral("state"));
}

QString SignInTest::CallbackOf(const QString& signInUrl) {
  return QueryItem(signInUrl, QStringLiteral("callback"));
}

QString SignInTest::LinkFromServicePage(const QString& state) {
  const ToolResult page = Curl({Fake().BaseUrl() + QStringLiteral("/desktop-auth?state=") + state});
  static const QRegularExpression link(QStringLiteral("<code>(corvane://auth\\?[^<]+)</code>"));
  const auto match = link.match(QString::fromUtf8(page.output));
  EXPECT_TRUE(match.hasMatch()) << page.output.toStdString();
  return match.captured(1);
}

QString SignInTest::TokenOf(const QString& link) {
  return QueryItem(link, QStringLiteral("token"));
}

qint64 SignInLogSize() {
  QFile file(SyncLog::Path());
  return file.exists() ? file.size() : 0;
}

std::vector<std::string> SignInTest::NewLogLines() const { return SignInLogLinesFrom(m_logStart); }

std::vector<std::string> SignInLogLinesFrom(qint64 start) {
  QFile file(SyncLog::Path());
  if (!file.open(QIODevice::ReadOnly)) return {};
  file.seek(start);
  std::vector<std::string> lines;
  for (const QByteArray& line : file.readAll().split('\n')) {
    // Splitting leaves an empty piece after the last line feed; dropping it lets callers use
    // back() and size() for real lines. The stamp's 23 characters and the 2 blanks make the 25 cut
    // below.
    if (line.isEmpty()) continue;
    // "yyyy-MM-dd HH:mm:ss.fff" and two blanks before each message
    lines.push_back(line.size() > 25 ? line.mid(25).toStdString() : line.toStdString());
  }
  return lines;
}

bool SignInTest::LogHolds(const QString& secret) const {
  const std::string needle = secret.toStdString();
  for (const std::string& line : NewLogLines())
    if (line.find(needle) != std::string::npos) return true;
  return false;
}

std::vector<QString> SignInTest::OpenedUrls() {
  const std::lock_guard lock(m_opened->lock);
  return m_opened->urls;
}

}  // namespace Corvane::Test
