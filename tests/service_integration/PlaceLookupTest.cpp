/*
 * Checks PlaceLookup against the fake service: a test queues an answer, runs the lookup to its
 * end, and compares the result, the recorded request and what was added to the log. The service
 * outlives the single test, so its queue and records are cleared before each one. The log file is
 * shared too, so the fixture remembers how much of it has been seen.
 */
#include <gtest/gtest.h>

#include <clocale>

#include <QFile>
#include <QLocale>

#include <qcoro/qcorotask.h>

#include "FakeService.h"
#include "service/PlaceLookup.h"
#include "storage/SyncLog.h"

using namespace Brannic::App::Sync;
using Corvane::Test::FakeService;
using Corvane::Test::HeaderValues;
using nlohmann::json;

namespace {

QString LogText() {
  QFile file(SyncLog::Path());
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

}  // namespace

class PlaceLookupTest : public testing::Test {
 protected:
  void SetUp() override { Fake().Reset(); }

  static FakeService& Fake() { return FakeService::Get(); }

  PlaceLookupResult Find(const QString& name) { return QCoro::waitFor(m_lookup.FindAsync(name)); }

  // The lines the last actions added to the sign-in log.
  QString NewLogLines() {
    // Cutting off the length already seen works because the log only grows during a test; the
    // second call in a row returns an empty string.
    const QString now = LogText();
    const QString added = now.mid(m_logSeen.size());
    m_logSeen = now;
    return added;
  }

  // The limit of 500 ms is what the "too slow" row below runs into.
  PlaceLookup m_lookup{Fake().BaseUrl(), std::chrono::milliseconds(500)};
  QString m_logSeen = LogText();
};

TEST_F(PlaceLookupTest, FindsTheFirstSettlementWhateverTheLocale) {
  const QLocale before;
  // German writes 48,2 for 48.2, so a parser that follows the locale would misread the
  // coordinates. Both the Qt default and the C library's setting are process-wide and are put back
  // before the checks.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  Fake().Answer({{"path", "/search"}, {"json", {{{"lat", "48.2"}, {"lon", "16.37"}, {"display_name", "Wien, Österreich"}}}}});
  const PlaceLookupResult found = Find(QStringLiteral("  Wien  "));
  QLocale::setDefault(before);
  std::setlocale(LC_NUMERIC, "C");

  EXPECT_TRUE(found.Found);
  EXPECT_EQ(found.DisplayName, QString::fromUtf8("Wien, Österreich"));
  EXPECT_EQ(found.Latitude, 48.2);
  EXPECT_EQ(found.Longitude, 16.37);

  const json request = Fake().Requests().at(0);
  EXPECT_EQ(request["method"], "GET");
  // The blanks around the name are trimmed before it goes into the query.
  EXPECT_EQ(request["target"], "/search?format=jsonv2&limit=1&featureType=settlement&q=Wien");
  EXPECT_EQ(HeaderValues(request, "User-Agent"), std::vector<std::string>{"CorvaneApp/0.1 (+https://corvane.app)"});
  EXPECT_TRUE(HeaderValues(request, "X-Client-Id").empty());
  EXPECT_TRUE(HeaderValues(request, "Authorization").empty());
  EXPECT_TRUE(NewLogLines().isEmpty());
}

TEST_F(PlaceLookupTest, NamesArePercentEncodedAsUtf8) {
  Fake().Answer({{"path", "/search"}, {"json", json::array()}});
  Find(QString::fromUtf8("Möhne & Söhne/Nord"));
  // The letter ö is the two bytes C3 B6 in UTF-8. A bare & would end the q parameter early, so it
  // has to arrive as %26.
  EXPECT_EQ(Fake().Requests().at(0)["query"], "format=jsonv2&limit=1&featureType=settlement&q=M%C3%B6hne%20%26%20S%C3%B6hne%2FNord");
}

TEST_F(PlaceLookupTest, AnswersWithoutAPositionAreNotFoundQuietly) {
  struct Row {
    const char* name;
    // Coordinates come as strings with a decimal point. "48,2", "NaN" and "1,048.2" are refused as
    // a whole, not read up to the first odd character.
    json answer;
  } rows[] = {
      {"empty array", json::array()},
      {"null", nullptr},
      {"no lat", {{{"lon", "16.37"}, {"display_name", "Wien"}}}},
      {"decimal comma", {{{"lat", "48,2"}, {"lon", "16,37"}}}},
      {"NaN", {{{"lat", "NaN"}, {"lon", "16.37"}}}},
      {"thousands separator", {{{"lat", "1,048.2"}, {"lon", "16.37"}}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Fake().Answer({{"path", "/search"}, {"json", row.answer}});
    const PlaceLookupResult result = Find(QStringLiteral("Wien"));
    EXPECT_FALSE(result.Found);
    EXPECT_FALSE(result.DisplayName);
    EXPECT_EQ(result.Latitude, 0);
    EXPECT_EQ(result.Longitude, 0);
  }
  EXPECT_TRUE(NewLogLines().isEmpty());

  EXPECT_FALSE(Find(QStringLiteral(" \t ")).Found);
  // No Reset happens between the rows, so the six lookups above are all still recorded and a
  // seventh request would show here.
  EXPECT_EQ(Fake().Requests().size(), std::size(rows)) << "a blank name sends nothing";
}

TEST_F(PlaceLookupTest, FailuresAreNotFoundWithOneLogLine) {
  struct Row {
    const char* name;
    json answer;
    // Text the new log line must contain. It quotes the name as given, blanks included; where the
    // reason's wording is not fixed, only the start is checked. A numeric lat is a logged failure,
    // while a missing one above is a quiet miss.
    QString logged;
  } rows[] = {
      {"403", {{"path", "/search"}, {"status", 403}, {"body", "Forbidden"}},
       QStringLiteral("place lookup for ' Wien ' failed: the server returned 403 Forbidden\n")},
      {"not JSON", {{"path", "/search"}, {"body", "<html>maintenance</html>"}},
       QStringLiteral("place lookup for ' Wien ' failed: ")},
      {"lat as a number", {{"path", "/search"}, {"json", {{{"lat", 48.2}, {"lon", "16.37"}}}}},
       QStringLiteral("place lookup for ' Wien ' failed: ")},
      {"too slow", {{"path", "/search"}, {"delay", 1.5}, {"json", json::array()}},
       QStringLiteral("place lookup for ' Wien ' failed: ")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Fake().Answer(row.answer);
    EXPECT_FALSE(Find(QStringLiteral(" Wien ")).Found);
    const QString lines = NewLogLines();
    EXPECT_EQ(lines.count(u'\n'), 1) << lines.toStdString();
    EXPECT_TRUE(lines.contains(row.logged)) << lines.toStdString();
  }

  // A refused connection takes the same path as the other failures: not found, plus a log line.
  PlaceLookup nowhere(QStringLiteral("http://127.0.0.1:%1").arg(Corvane::Test::ClosedPort()));
  EXPECT_FALSE(QCoro::waitFor(nowhere.FindAsync(QStringLiteral("Wien"))).Found);
  EXPECT_TRUE(NewLogLines().contains(QStringLiteral("place lookup for 'Wien' failed: ")));
}

TEST_F(PlaceLookupTest, SharedLookupIsMadeOnce) {
  EXPECT_EQ(&PlaceLookup::Shared(), &PlaceLookup::Shared());
}
