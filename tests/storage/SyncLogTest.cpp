#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QStringList>

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <ctime>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "storage/StorageTestSupport.h"
#include "storage/SyncLog.h"
#include "storage/SyncPaths.h"

using namespace Corvane::Test;
using Brannic::App::Sync::LogFile;
using Brannic::App::Sync::SyncLog;
using Brannic::App::Sync::SyncPaths;

namespace {

const QRegularExpression kLine(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}  (.*)$)"));

QStringList Lines(const std::filesystem::path& path) {
  QString text = QString::fromStdString(ReadText(path));
  EXPECT_TRUE(text.isEmpty() || text.endsWith('\n'));
  text.chop(1);
  return text.isEmpty() ? QStringList{} : text.split('\n');
}

QString Message(const QString& line) {
  const auto m = kLine.match(line);
  EXPECT_TRUE(m.hasMatch()) << line.toStdString();
  return m.captured(1);
}

}  // namespace

TEST(SyncLogRedact, MasksSecretQueryValuesAndJsonMembers) {
  const QString v40(40, 'a');
  const QString v64(64, 'b');
  struct Row {
    const char* name;
    QString text;
    QString expected;
  } rows[] = {
      {"token then state", "https://x.test/cb?token=" + v40 + "&state=0123456789&next=%2Fhome",
       "https://x.test/cb?token=<40 chars>&state=<10 chars>&next=%2Fhome"},
      {"name case kept", "?TOKEN=abc&Access_Token=xy", "?TOKEN=<3 chars>&Access_Token=<2 chars>"},
      {"apiToken parameter", "apitoken=12345", "apitoken=<5 chars>"},
      {"value ends at a blank", "token=abc def", "token=<3 chars> def"},
      {"value ends at a quote", "\"url\":\"/cb?state=xyz\"}", "\"url\":\"/cb?state=<3 chars>\"}"},
      {"value ends at a line break", "token=abc\nnext", "token=<3 chars>\nnext"},
      {"value at the very end", "callback token=abc", "callback token=<3 chars>"},
      {"id_token and refresh_token kept", "id_token=abc&refresh_token=def", "id_token=abc&refresh_token=def"},
      {"empty query value kept", "token=&state=", "token=&state="},
      {"length in UTF-16 units", QString::fromUtf8("token=\xC3\xA9\xF0\x9F\x98\x80"), "token=<3 chars>"},
      {"JSON member with blanks", "{\"state\" :  \"" + v64 + "\", \"n\": 1}", "{\"state\":\"<64 chars>\", \"n\": 1}"},
      {"JSON refreshToken", R"({"refreshToken":"r1","apiToken":"a12"})",
       R"({"refreshToken":"<2 chars>","apiToken":"<3 chars>"})"},
      {"JSON member name case kept", R"({"AccessToken":"x","ACCESS_TOKEN":"abcd"})",
       R"({"AccessToken":"x","ACCESS_TOKEN":"<4 chars>"})"},
      {"JSON empty token", R"({"token":""})", R"({"token":"<0 chars>"})"},
      {"JSON number kept", R"({"apiToken": 12345})", R"({"apiToken": 12345})"},
      {"JSON other members kept", R"({"username":"ann","tokenType":"bearer"})",
       R"({"username":"ann","tokenType":"bearer"})"},
      {"user and password of an address", "GET https://ann:s3cret@svc.test/api?x=1 -> 500",
       "GET https://<3 chars>:<6 chars>@svc.test/api?x=1 -> 500"},
      {"user name only", "http://ann@svc.test", "http://<3 chars>@svc.test"},
      {"an @ after the host is no user", "https://svc.test/a@b?mail=a@b", "https://svc.test/a@b?mail=a@b"},
      {"nothing secret", "exchange: 200 OK, body: {\"user\":\"ann\"}", "exchange: 200 OK, body: {\"user\":\"ann\"}"},
      {"masked twice", "token=<40 chars>", "token=<3 chars> chars>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(SyncLog::Redact(row.text).toStdString(), row.expected.toStdString());
  }
}

TEST(SyncLogRedact, LongValuesAreMaskedWhole) {
  // Long values once overflowed a backtracking engine's stack.
  const QString value(2'000'000, 'x');
  EXPECT_EQ(SyncLog::Redact("a=1&token=" + value + "&b=2"), "a=1&token=<2000000 chars>&b=2");
  EXPECT_EQ(SyncLog::Redact("{\"apiToken\": \"" + value + "\"}"), "{\"apiToken\":\"<2000000 chars>\"}");
  EXPECT_EQ(SyncLog::Redact("https://" + value + ":p@h"), "https://<2000000 chars>:<1 chars>@h");
}

TEST(SyncLogFile, WritesTimedLinesPrivately) {
  TempDir dir;
  const auto path = dir.Path() / "logs" / "signin.log";
  // A zone far from UTC shows that the time is local: UTC+05:45, no daylight saving.
  const char* oldTz = std::getenv("TZ");
  const std::string savedTz = oldTz ? oldTz : "";
  ::setenv("TZ", "XYZ-05:45", 1);
  ::tzset();
  LogFile log(QString::fromStdString(path.string()));
  const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(5 * 3600 + 45 * 60);
  log.Append("first");
  log.Append(QString::fromUtf8("two\nlines \xC3\xA9"));
  oldTz ? ::setenv("TZ", savedTz.c_str(), 1) : ::unsetenv("TZ");
  ::tzset();

  EXPECT_EQ(ModeOf(path.parent_path()), 0700u);
  EXPECT_EQ(ModeOf(path), 0600u);
  const QStringList lines = Lines(path);
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(Message(lines[0]), "first");
  EXPECT_EQ(Message(lines[1]), "two");
  EXPECT_EQ(lines[2], QString::fromUtf8("lines \xC3\xA9"));
  QDateTime stamp = QDateTime::fromString(lines[0].left(23), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
  stamp.setTimeSpec(Qt::UTC);
  EXPECT_LT(std::abs(before.msecsTo(stamp)), 5000) << lines[0].toStdString();
}

// Something other than a file where the log belongs: the line is dropped at
// once, nothing waits for a reader and nothing is written into a device.
TEST(SyncLogFile, APipeOrADeviceInTheLogsPlaceDropsTheLine) {
  enum class Kind { Fifo, FifoWithReader, LinkToDevice, Folder };
  const struct {
    const char* name;
    Kind kind;
  } rows[] = {
      {"a pipe nobody reads", Kind::Fifo},
      {"a pipe somebody reads", Kind::FifoWithReader},
      {"a link to a device", Kind::LinkToDevice},
      {"a folder", Kind::Folder},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const auto path = dir.Path() / "signin.log";
    int reader = -1;
    switch (row.kind) {
      case Kind::Fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
      case Kind::FifoWithReader:
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        break;
      case Kind::LinkToDevice: std::filesystem::create_symlink("/dev/null", path); break;
      case Kind::Folder: std::filesystem::create_directory(path); break;
    }
    LogFile log(QString::fromStdString(path.string()));
    EXPECT_TRUE(FinishesWithin(std::chrono::seconds(10), [&] { log.Append("a sign-in step"); }));
    if (reader >= 0) {
      char byte = 0;
      EXPECT_LE(::read(reader, &byte, 1), 0);  // nothing was written into the pipe
      ::close(reader);
    }
    // The thing in the log's place is left as it is.
    const auto status = std::filesystem::symlink_status(path);
    EXPECT_FALSE(std::filesystem::is_regular_file(status));
  }
}

TEST(SyncLogFile, StartsOverOnlyWhenPastTheLimit) {
  TempDir dir;
  const auto path = dir.Path() / "signin.log";
  LogFile log(QString::fromStdString(path.string()));
  const std::string atLimit(LogFile::kDefaultSizeLimit, 'k');

  WriteText(path, atLimit);
  log.Append("kept");
  const std::string kept = ReadText(path);
  EXPECT_EQ(kept.substr(0, atLimit.size()), atLimit);
  EXPECT_EQ(kept.size(), atLimit.size() + 23 + 2 + 4 + 1);

  WriteText(path, atLimit + "k");
  log.Append("fresh");
  const QStringList lines = Lines(path);
  ASSERT_EQ(lines.size(), 1);
  EXPECT_EQ(Message(lines[0]), "fresh");
}

TEST(SyncLogFile, ConcurrentWritersNeverInterleave) {
  TempDir dir;
  const auto path = dir.Path() / "signin.log";
  // A small limit makes the writers restart the file again and again while
  // others append.
  LogFile log(QString::fromStdString(path.string()), 8192);
  constexpr int kThreads = 8;
  constexpr int kLines = 300;
  const QString padding(200, '.');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) log.Append(QStringLiteral("writer %1 line %2 ").arg(t).arg(i) + padding);
    });
  }
  for (auto& thread : threads) thread.join();

  const QRegularExpression message(QStringLiteral(R"(^writer (\d) line (\d+) \.{200}$)"));
  const QStringList lines = Lines(path);
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_LE(ReadText(path).size(), 8192u + 260u);
  for (const QString& line : lines) EXPECT_TRUE(message.match(Message(line)).hasMatch()) << line.toStdString();

  // Without the restart every line of every writer is there, each once.
  const auto whole = dir.Path() / "whole.log";
  LogFile big(QString::fromStdString(whole.string()));
  threads.clear();
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) big.Append(QStringLiteral("writer %1 line %2 ").arg(t).arg(i) + padding);
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<QString> seen;
  for (const QString& line : Lines(whole)) seen.insert(Message(line));
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * 100));
}

TEST(SyncLogWrite, AppendsToSigninLogInTheLocalDataFolder) {
  UserFolders folders;
  // The path is fixed by the first use in the process; each test runs in a
  // process of its own under ctest.
  const auto expected = folders.Data() / "Corvane" / "signin.log";
  if (SyncLog::Path().toStdString() != expected.string()) GTEST_SKIP() << "SyncLog was used earlier in this process";
  SyncLog::Write("GET https://ann:pw@svc.test/api -> 500 Internal Server Error: token=abc");
  const QStringList lines = Lines(expected);
  ASSERT_EQ(lines.size(), 1);
  // Only the address's user information is masked by Write itself.
  EXPECT_EQ(Message(lines[0]), "GET https://<3 chars>:<2 chars>@svc.test/api -> 500 Internal Server Error: token=abc");
  EXPECT_EQ(ModeOf(expected), 0600u);
}
