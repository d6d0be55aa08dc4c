/*
 * Runs the HTTP helpers against tables of hand-made inputs, from date parsing and retry waits to
 * user agent texts, and ends with the order in which cancellation callbacks run. The current time
 * is passed in as an argument, so date results do not depend on the day of the run. Table rows run
 * under SCOPED_TRACE with EXPECT checks, so a failing row names its input and the rows after it
 * still run.
 */
#include <gtest/gtest.h>

#include <string>

#include "service/Cancellation.h"
#include "service/ClientIdentity.h"
#include "service/CorvaneClient.h"
#include "service/HttpClient.h"
#include "service/HttpDate.h"
#include "service/HttpStatus.h"

using namespace Brannic::App::Sync;
using namespace std::chrono_literals;

namespace {

// Expected values are worked out from this moment. Fifty years ahead ends in 2076, so the
// two-digit year 30 reads as 2030 but 77 as 1977, and a retry date of 21:05:30 means a wait of 30
// seconds.
const QDateTime kNow(QDate(2026, 1, 31), QTime(21, 5, 0), Qt::UTC);

// Turns a refused date into "none", so one text comparison covers both outcomes. The Z in the
// expected texts also checks that the result is in UTC.
std::string DateText(const char* text) {
  const auto date = ParseHttpDate(text, kNow);
  return date ? date->toString(Qt::ISODate).toStdString() : "none";
}

// A null value leaves the header out altogether, which is a different case from a header with an
// unusable value.
HttpResponse WithRetryAfter(const char* value) {
  HttpResponse response;
  response.Status = 429;
  if (value) response.Headers.append(HttpHeader{"retry-after", value});
  return response;
}

}  // namespace

// Letter case and outer white space are forgiven, the layout is not: the form without a comma pads
// its day to two columns, so "Nov  6" is read and "Nov 6" refused. A leap second, 23:59:60, comes
// back as 23:59:59 because QTime has no second 60.
TEST(HttpDateTest, ReadsTheThreeFormsAndNothingElse) {
  struct Row {
    const char* text;
    const char* expected;
  } rows[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", "1994-11-06T08:49:37Z"},
      {"  sun, 06 NOV 1994 08:49:37 GMT\t", "1994-11-06T08:49:37Z"},
      {"Sunday, 06-Nov-94 08:49:37 GMT", "1994-11-06T08:49:37Z"},
      {"Friday, 01-Mar-30 00:00:00 GMT", "2030-03-01T00:00:00Z"},  // within 50 years ahead
      {"Monday, 01-Mar-77 00:00:00 GMT", "1977-03-01T00:00:00Z"},  // 2077 is more than 50 years ahead
      {"Sun Nov  6 08:49:37 1994", "1994-11-06T08:49:37Z"},
      {"Sun Nov 16 08:49:37 1994", "1994-11-16T08:49:37Z"},
      {"Wed, 31 Dec 2025 23:59:60 GMT", "2025-12-31T23:59:59Z"},
      {"Sun, 06 Nov 1994 08:49:37 UTC", "none"},
      {"Sun, 6 Nov 1994 08:49:37 GMT", "none"},
      {"Sun, 31 Feb 1994 08:49:37 GMT", "none"},
      {"Sun, 06 Nov 1994 24:00:00 GMT", "none"},
      {"Sun, 06 Nov 1994 08:49:37 GMT x", "none"},
      {"Sunday, 06 Nov 1994 08:49:37 GMT", "none"},
      {"Sun Nov 6 08:49:37 1994", "none"},
      {"2026-01-31T21:05:00Z", "none"},
      {"120", "none"},
      {"", "none"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(DateText(row.text), row.expected);
  }
}

// The fallback handed in is 4s, and no usable header in the table works out to 4s, so that value
// in a row means the header was ignored. Zero, negative, fractional and oversized numbers fall
// back, as do dates at or before the current time.
TEST(HttpDateTest, RetryAfterGivesPositiveWaitsOnly) {
  struct Row {
    const char* value;
    std::chrono::milliseconds wait;
  } rows[] = {
      {nullptr, 4s},
      {"3", 3s},
      {" 120 ", 120s},  // capped by the caller, not here
      {"0", 4s},
      {"-5", 4s},
      {"1.5", 4s},
      {"99999999999", 4s},
      {"Sat, 31 Jan 2026 21:05:30 GMT", 30s},
      {"Saturday, 31-Jan-26 21:06:00 GMT", 60s},
      {"Sat Jan 31 21:05:01 2026", 1s},
      {"Sat, 31 Jan 2026 21:05:00 GMT", 4s},  // now is not in the future
      {"Sat, 31 Jan 2026 21:04:00 GMT", 4s},
      {"soon", 4s},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value ? row.value : "(none)");
    EXPECT_EQ(CorvaneClient::ResolveRetryAfter(WithRetryAfter(row.value), 4s, kNow), row.wait);
  }
}

// The result is the first line with text in it, trimmed. Exactly 200 characters pass unchanged;
// 250 are cut to 200 plus an ellipsis, 201 in all. A body that starts as HTML gives nothing, since
// markup would tell the user nothing.
TEST(HttpPiecesTest, FirstLineForTheUser) {
  const QString longLine(250, QChar('y'));
  struct Row {
    const char* name;
    QString body;
    QString expected;
  } rows[] = {
      {"empty", QString(), QString()},
      {"blank", QStringLiteral(" \r\n\t"), QString()},
      {"HTML", QStringLiteral("  <!DOCTYPE html><p>x</p>"), QString()},
      {"one line", QStringLiteral("  bad request  "), QStringLiteral("bad request")},
      {"lines", QStringLiteral("\n first \r\nsecond"), QStringLiteral("first")},
      {"200 characters", QString(200, QChar('z')), QString(200, QChar('z'))},
      {"250 characters", longLine + QStringLiteral("\nmore"), QString(200, QChar('y')) + QChar(0x2026)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CorvaneClient::FirstLine(row.body), row.expected);
  }
}

TEST(HttpPiecesTest, StatusNames) {
  EXPECT_EQ(HttpStatusName(404), "NotFound");
  EXPECT_EQ(HttpStatusName(429), "TooManyRequests");
  EXPECT_EQ(HttpStatusName(203), "NonAuthoritativeInformation");
  EXPECT_EQ(HttpStatusName(511), "NetworkAuthenticationRequired");
  // A code without a name comes back as its digits, so the result is not empty even for 0.
  EXPECT_EQ(HttpStatusName(418), "418");
  EXPECT_EQ(HttpStatusName(0), "0");
}

TEST(HttpPiecesTest, PercentEncodingAndUserInformation) {
  // Encoding works on UTF-8 bytes, so ö becomes two escapes and € three. A space becomes %20, not
  // a plus sign.
  EXPECT_EQ(PercentEncode(QString::fromUtf8("aZ09-._~ /&=+?%ö€")), "aZ09-._~%20%2F%26%3D%2B%3F%25%C3%B6%E2%82%AC");
  // Only an @ inside the host part counts, and the last one there ends the user information:
  // "a:b@c@host" leaves "host". An @ in the query or fragment stays, and text that is no address
  // passes through unchanged.
  struct Row {
    const char* url;
    const char* expected;
  } rows[] = {
      {"https://ann:pw@host:8443/api?x=1", "https://host:8443/api?x=1"},
      {"https://ann@host", "https://host"},
      {"https://a:b@c@host/p", "https://host/p"},
      {"https://host/p?mail=a@b", "https://host/p?mail=a@b"},
      {"https://host/p#x@y", "https://host/p#x@y"},
      {"not an address", "not an address"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(WithoutUserInfo(QString::fromLatin1(row.url)), row.expected);
  }
}

TEST(ClientIdentityTest, VersionAndUserAgentTexts) {
  EXPECT_EQ(ClientIdentity::VersionFrom("2.0.1+build.7", "2.0.1"), "2.0.1");
  EXPECT_EQ(ClientIdentity::VersionFrom("2.0.1", ""), "2.0.1");
  EXPECT_EQ(ClientIdentity::VersionFrom("+meta", "1.2"), "+meta");
  EXPECT_EQ(ClientIdentity::VersionFrom("", "0.1.0"), "0.1.0.0");
  EXPECT_EQ(ClientIdentity::VersionFrom("", ""), "0");

  // Only the first word of the system description is used, in lower case; release and build
  // details stay out of the header.
  EXPECT_EQ(ClientIdentity::UserAgentFrom("corvane-uploader", "2.0.1",
                                          "Darwin 23.1.0 Darwin Kernel Version 23.1.0: Mon Oct 9", "arm64"),
            "corvane-uploader/2.0.1 (darwin/arm64)");
  EXPECT_EQ(ClientIdentity::UserAgentFrom("corvane-uploader", "0.1.0", "Linux 6.1.0-18-amd64 #1 SMP", "x64"),
            "corvane-uploader/0.1.0 (linux/x64)");

  // A product needs no version, but a slash must be followed by one. Comments may nest, and a
  // backslash keeps a parenthesis from closing one. Line breaks are refused because they would end
  // the header line early.
  struct Row {
    const char* value;
    bool valid;
  } rows[] = {
      {"corvane-uploader/2.0.1 (darwin/arm64)", true},
      {"CorvaneApp/0.1 (+https://corvane.app)", true},
      {"a/1 (x (nested) \\) y) b", true},
      {"/0 (linux/x64)", false},          // no client id
      {"corvane uploader/1 (x)", true},   // two products
      {"corvane-uploader/ (x)", false},   // empty version
      {"(x) a/1", false},                 // a comment cannot come first
      {"a/1 (unclosed", false},
      {"a/1 (x) ", false},
      {"a\xC3\xA9/1", false},
      {"a/1\r\nX-Evil: 1", false},
      {"", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(ClientIdentity::IsValidUserAgent(row.value), row.valid);
  }
}

TEST(CancellationTest, CallbacksRunOnceAndNotAfterTheirRegistrationWent) {
  CancellationSource source;
  const CancellationToken token = source.Token();
  std::vector<int> ran;
  // Declared ahead of the first callback, which captures it by reference, and filled only
  // afterwards, so that callback 1 can drop registration 2 while the source is still going through
  // its callbacks.
  std::optional<CancellationRegistration> second;
  auto first = token.Register([&] {
    ran.push_back(1);
    second.reset();  // a resumed waiter may drop another's registration
  });
  second.emplace(token.Register([&] { ran.push_back(2); }));
  auto third = token.Register([&] { ran.push_back(3); });
  EXPECT_FALSE(token.IsCancellationRequested());
  source.Cancel();
  // The second call must add nothing to the list. Callback 2 is missing from the result because
  // its registration went before its turn, while 3 still runs after that removal.
  source.Cancel();
  EXPECT_TRUE(token.IsCancellationRequested());
  EXPECT_EQ(ran, (std::vector<int>{1, 3}));
  // A token made without a source has nothing that could cancel it.
  EXPECT_FALSE(CancellationToken().IsCancellationRequested());
}
