#include <gtest/gtest.h>

#include <QRegularExpression>

#include "service/CorvaneAuth.h"

using namespace Brannic::App::Sync;

TEST(SignInPiecesTest, StatesAre64LowerCaseHexDigitsAndNeverRepeat) {
  const QString a = CorvaneAuth::GenerateState();
  const QString b = CorvaneAuth::GenerateState();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(a).hasMatch()) << a.toStdString();
  EXPECT_NE(a, b);
}

TEST(SignInPiecesTest, FixedTimeEqualsComparesAsAscii) {
  const struct Row {
    const char* name;
    QString a;
    QString b;
    bool equal;
  } rows[] = {
      {"same", QStringLiteral("abc"), QStringLiteral("abc"), true},
      {"last differs", QStringLiteral("abc"), QStringLiteral("abd"), false},
      {"first differs", QStringLiteral("xbc"), QStringLiteral("abc"), false},
      {"letter case", QStringLiteral("ABC"), QStringLiteral("abc"), false},
      {"prefix", QStringLiteral("ab"), QStringLiteral("abc"), false},
      {"both empty", QString(), QString(), true},
      {"non-ASCII reads as ?", QStringLiteral("a\u00e9"), QStringLiteral("a?"), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CorvaneAuth::FixedTimeEquals(row.a, row.b), row.equal);
  }
}

TEST(SignInPiecesTest, QueryValuesAreDecodedAsForms) {
  const struct Row {
    const char* name;
    QString query;
    const char* wanted;
    std::optional<QString> value;
  } rows[] = {
      {"plain", QStringLiteral("token=abc&state=def"), "state", QStringLiteral("def")},
      {"leading ?", QStringLiteral("?token=abc"), "token", QStringLiteral("abc")},
      {"name in any case", QStringLiteral("TOKEN=abc"), "token", QStringLiteral("abc")},
      {"encoded name", QStringLiteral("t%6Fken=abc"), "token", QStringLiteral("abc")},
      {"plus and UTF-8", QStringLiteral("token=a+b%C3%A9%2B"), "token", QStringLiteral("a b\u00e9+")},
      {"% without two hex digits stays", QStringLiteral("token=%zz%4g%2B%2"), "token", QStringLiteral("%zz%4g+%2")},
      {"% at the end stays", QStringLiteral("token=ab%"), "token", QStringLiteral("ab%")},
      {"given twice", QStringLiteral("token=a&x=1&Token=b"), "token", QStringLiteral("a,b")},
      {"empty value", QStringLiteral("token="), "token", QString()},
      {"piece without =", QStringLiteral("token&state=s"), "token", std::nullopt},
      {"only the first = splits", QStringLiteral("token=a=b"), "token", QStringLiteral("a=b")},
      {"absent", QStringLiteral("state=s"), "token", std::nullopt},
      {"empty query", QString(), "token", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CorvaneAuth::QueryValue(row.query, QString::fromLatin1(row.wanted)), row.value);
  }
}

TEST(SignInPiecesTest, PastedLinksLoseWhatWrapsThem) {
  const QString link = QStringLiteral("corvane://auth?token=a&state=b");
  for (const QString& pasted : {link, QStringLiteral("  ") + link + QStringLiteral("\n"),
                                QStringLiteral("\"") + link + QStringLiteral("\""),
                                QStringLiteral(" <'") + link + QStringLiteral("\">\t")}) {
    SCOPED_TRACE(pasted.toStdString());
    EXPECT_EQ(CorvaneAuth::TrimPastedLink(pasted), link);
  }
  // Quotes inside the link stay.
  EXPECT_EQ(CorvaneAuth::TrimPastedLink(QStringLiteral("a'b")), QStringLiteral("a'b"));
}

TEST(SignInPiecesTest, ServerMessageTakesTheFirstNonEmptyText) {
  const struct Row {
    const char* body;
    const char* message;
  } rows[] = {
      {R"({"message":"expired","error":"x"})", "expired"},
      {R"({"message":"","error":"bad token"})", "bad token"},
      {R"({"message":null,"error":"bad token"})", "bad token"},
      {R"({"message":{"text":"no"},"error":7})", ""},
      {R"({"Message":"case matters"})", ""},
      {R"(["message"])", ""},
      {R"("message")", ""},
      {"not json", ""},
      {"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    EXPECT_EQ(CorvaneAuth::ServerMessage(QString::fromUtf8(row.body)), QString::fromUtf8(row.message));
  }
}

TEST(SignInPiecesTest, RequestTargetIsTheSecondPieceOfTheFirstLine) {
  const struct Row {
    const char* name;
    QByteArray request;
    const char* target;
  } rows[] = {
      {"request", "GET /callback?token=a HTTP/1.1\r\nHost: x\r\n\r\n", "/callback?token=a"},
      {"cut short", "GET /callback?tok", "/callback?tok"},
      {"two blanks", "GET  /callback HTTP/1.1\r\n", ""},
      {"no blank", "GET\r\n", ""},
      {"line feed only", "POST /x\n/y z", "/x"},
      {"bytes above 127", "GET /caf\xc3\xa9 HTTP/1.1\r\n", "/caf??"},
      {"empty", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CorvaneAuth::RequestTarget(row.request), QString::fromLatin1(row.target));
  }
}

TEST(SignInPiecesTest, LoopbackRequestTakesTokenAndStateFromTheTargetsQuery) {
  const std::optional<QString> none;
  const struct Row {
    const char* name;
    QByteArray request;
    std::optional<QString> token;
    std::optional<QString> state;
  } rows[] = {
      {"both", "GET /callback?token=a%2Bb&state=s+1 HTTP/1.1\r\n", u"a+b"_qs, u"s 1"_qs},
      {"only after the first ?", "GET /cb?x=1?token=t HTTP/1.1\r\n", none, none},
      {"a second ? belongs to the value", "GET /cb?token=t?state=s HTTP/1.1\r\n", u"t?state=s"_qs, none},
      {"names in any case, repeats joined", "GET /?TOKEN=a&Token=b&state= HTTP/1.1\r\n", u"a,b"_qs, u""_qs},
      {"no query", "GET /favicon.ico HTTP/1.1\r\n", none, none},
      {"in the header lines only", "GET / HTTP/1.1\r\nReferer: /?token=t\r\n", none, none},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const CorvaneAuth::LoopbackRequest read = CorvaneAuth::ReadLoopbackRequest(row.request);
    EXPECT_EQ(read.Target, CorvaneAuth::RequestTarget(row.request));
    EXPECT_EQ(read.Token, row.token);
    EXPECT_EQ(read.State, row.state);
  }
}

TEST(SignInPiecesTest, LoginAttemptsCompareByValueAndShowNoState) {
  const QString url = QStringLiteral("https://svc.test/desktop-auth?state=") + QString(64, u'a');
  const auto wait = std::make_shared<AsyncResult<SignInOutcome>>();
  const CorvaneAuth::LoginAttempt a{true, QStringLiteral("m"), url, wait};
  EXPECT_EQ(a, (CorvaneAuth::LoginAttempt{true, QStringLiteral("m"), url, wait}));
  EXPECT_NE(a, (CorvaneAuth::LoginAttempt{true, QStringLiteral("m"), url, nullptr}));
  EXPECT_NE(a, (CorvaneAuth::LoginAttempt{true, QStringLiteral("m"), url, std::make_shared<AsyncResult<SignInOutcome>>()}));
  EXPECT_EQ(a.ToString(), QStringLiteral("LoginAttempt { Ok = true, Message = m, Url = "
                                         "https://svc.test/desktop-auth?state=<64 chars>, Completion = the loopback wait }"));
}
