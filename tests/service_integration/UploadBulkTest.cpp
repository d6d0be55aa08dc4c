/*
 * Checks bulk uploads through CorvaneClient from the records down to the bytes on the wire, and
 * the value or error text that comes back. Most tests queue answers at the Python service and read
 * back what it recorded. Where it matters how often a body went out or on which connection, an
 * in-process server follows a script instead. The client waits on a fake clock, so retry delays
 * are recorded and pass at once. Tests that loop over rows reuse one client and clock, so each row
 * first clears or moves on what the last one left.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QLocale>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include "FakeClock.h"
#include "FakeService.h"
#include "service/ClientIdentity.h"
#include "service/CorvaneClient.h"
#include "storage/SyncLog.h"

using namespace Brannic::App::Sync;
using Corvane::Test::FakeClock;
using Corvane::Test::FakeService;
using Corvane::Test::HeaderValues;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Used both for the queued answers and for recognising uploads in ScriptedService, so the two
// servers agree on what an upload is.
constexpr const char* kPath = "/api/v1/nina/upload/bulk";

// Three records that between them use every kind of value and the escapes
// that matter on one line.
QList<NinaUploadRequest> SampleRecords() {
  QList<NinaUploadRequest> records;
  for (int i = 0; i < 3; ++i) {
    NinaUploadRequest r;
    auto& image = r.ImageMetaDataRecord.emplace();
    image.FilePath = QString::fromUtf8("C:\\Astro\\M 31 \"Andromeda\"\\Light_%1.fits").arg(i);
    image.ExposureStartUTC = QStringLiteral("2026-01-31T21:0%1:00Z").arg(i);
    image.Duration = 300;
    image.HFR = 1.85 + i;
    image.FWHM = QStringLiteral("2.91");
    image.Gain = 100;
    image.DetectedStars = 1234 + i;
    // Only the second record has acquisition data and only the third has weather and labels, so
    // the optional parts are seen both set and unset.
    if (i == 1) {
      auto& acquisition = r.AcquisitionMetaDataRecord.emplace();
      acquisition.TargetName = QString::fromUtf8("Möhne & Co\nline two");
      acquisition.FocalLength = 250;
      // JSON has no number for NaN; the first test expects it to arrive as the string "NaN".
      acquisition.ObserverLatitude = std::numeric_limits<double>::quiet_NaN();
    }
    if (i == 2) {
      r.WeatherRecord.emplace().Temperature = -3.5;
      r.Labels = QStringList{QStringLiteral("widefield"), QStringLiteral("<test>")};
    }
    // 64 times the digit of the index, so "111..." for the second record. This and the times above
    // need i to stay below 10.
    r.Checksum = QString(64, QChar('0' + i));
    records.append(r);
  }
  return records;
}

// An unreadable or not yet written log counts as empty, so comparing the text before and after
// also works when nothing was ever logged.
QString LogText() {
  QFile file(SyncLog::Path());
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

// The times member repeats one answer: a value of 6 covers six requests in a row.
json Answer(int status, const json& body, int times = 1) {
  return {{"path", kPath}, {"status", status}, {"json", body}, {"times", times}};
}

// Sends the text as it stands, for bodies that are not JSON or are cut short, which a json value
// could not express.
json TextAnswer(int status, const std::string& body) {
  return {{"path", kPath}, {"status", status}, {"body", body}};
}

// A service on 127.0.0.1 that reads every request whole and then does what
// its script says for the n-th upload request: answer 200, answer 429, or
// close the connection without answering. Other requests get 200 and "{}".
// Every connection is kept alive until the script closes it.
class ScriptedService {
 public:
  enum class Act { Accept, RateLimit, Close, Redirect307, Redirect308 };

  explicit ScriptedService(std::vector<Act> script) : m_script(std::move(script)) {
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
      // One signal can stand for several waiting connections, so all pending ones are taken.
      while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        ++m_connections;
        // Each connection has its own buffer, kept alive by the handler that captures it.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
          buffer->append(socket->readAll());
          // One read may bring part of a request or more than one; this serves whole requests
          // until the rest is incomplete or the script closes the socket.
          while (ServeOne(*socket, *buffer)) {
          }
        });
        // The close in ServeOne can emit this signal while the readyRead handler is still using
        // the socket, so the deletion is left to the event loop.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }

  QString BaseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
  // The bodies of the upload requests received, in order.
  const std::vector<QByteArray>& Uploads() const { return m_uploads; }
  int Connections() const { return m_connections; }

 private:
  // Serves the request at the start of `buffer` once it is whole; false
  // while it is not.
  bool ServeOne(QTcpSocket& socket, QByteArray& buffer) {
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) return false;
    const QByteArray head = buffer.left(headerEnd);
    // Stays 0 for a request without the header, such as the warm-up GET, which is then complete at
    // the blank line.
    qsizetype length = 0;
    for (const QByteArray& line : head.split('\n')) {
      const qsizetype colon = line.indexOf(':');
      if (colon > 0 && line.left(colon).trimmed().compare("Content-Length", Qt::CaseInsensitive) == 0)
        length = line.mid(colon + 1).trimmed().toLongLong();
    }
    // The 4 is the blank line's "\r\n\r\n". With the header ending at byte 200 and a length of
    // 500, the request is whole at 704 bytes; until then nothing is removed from the buffer.
    if (buffer.size() < headerEnd + 4 + length) return false;
    const QByteArray body = buffer.mid(headerEnd + 4, length);
    buffer.remove(0, headerEnd + 4 + length);

    Act act = Act::Accept;
    if (head.startsWith("POST " + QByteArray(kPath))) {
      // The number of uploads stored so far is the index of this one, so the act must be picked
      // before the body is stored. Uploads past the end of the script are accepted.
      if (m_uploads.size() < m_script.size()) act = m_script[m_uploads.size()];
      m_uploads.push_back(body);
    }
    if (act == Act::Close) {
      socket.close();  // everything was read: no reset, a plain close
      return false;
    }
    // The new address has the upload path again, so a client that followed the redirect with its
    // body would add a second entry to Uploads.
    if (act == Act::Redirect307 || act == Act::Redirect308) {
      // The same address with one more parameter: the same origin.
      socket.write("HTTP/1.1 " +
                   QByteArray(act == Act::Redirect307 ? "307 Temporary Redirect" : "308 Permanent Redirect") +
                   "\r\nLocation: " + QByteArray(kPath) +
                   "?location=7&equipment=9&moved=1\r\nContent-Length: 0\r\n\r\n");
      return true;
    }
    const QByteArray answer = act == Act::RateLimit ? QByteArray("{}") : QByteArray(R"({"batchId":"b"})");
    // The exact Content-Length tells the client where the answer ends without closing the
    // connection, which keeps it usable for the next request.
    socket.write("HTTP/1.1 " + QByteArray(act == Act::RateLimit ? "429 Too Many Requests" : "200 OK") +
                 "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(answer.size()) +
                 "\r\n\r\n" + answer);
    return true;
  }

  QTcpServer m_server;
  std::vector<Act> m_script;
  std::vector<QByteArray> m_uploads;
  int m_connections = 0;
};

}  // namespace

class UploadBulkTest : public testing::Test {
 protected:
  // The client id must be set before Apply, which puts the identity on the HTTP client. The base
  // URL ends in a slash here, yet the recorded path must equal kPath with no doubled slash.
  void SetUp() override {
    Fake().Reset();
    ClientIdentity::SetClientId(QStringLiteral("corvane-uploader"));
    ClientIdentity::Apply(m_http);
    m_http.AddDefaultHeader("Accept", "application/json");
    m_auth.SetBaseUrl(Fake().BaseUrl() + QStringLiteral("/"));
    m_auth.SetApiToken(QStringLiteral("tok-upload"));
  }

  static FakeService& Fake() { return FakeService::Get(); }

  // Location 7 and equipment 9 are what the query check in the first test looks for. The call
  // blocks in an event loop until the coroutine ends, and that loop also serves ScriptedService.
  ServiceResult<BulkUploadResponse> Upload(QList<NinaUploadRequest> records = SampleRecords()) {
    return QCoro::waitFor(m_client.UploadBulkAsync(std::move(records), 7, 9));
  }

  // Members are built in this order, and the later ones are built from the earlier ones: keep
  // m_http first and m_client last. The clock is shared so that a test can read the waits the
  // client asked for.
  HttpClient m_http;
  CorvaneAuth m_auth{m_http};
  std::shared_ptr<FakeClock> m_clock = std::make_shared<FakeClock>();
  CorvaneClient m_client{m_http, m_auth, m_clock};
};

TEST_F(UploadBulkTest, SendsOneGzipNdjsonBodyThatPythonReadsBack) {
  Fake().Answer(Answer(200, {{"success", true}, {"batchId", "b-42"}, {"received", 3}, {"staged", 3}}));
  const QList<NinaUploadRequest> records = SampleRecords();
  const auto result = Upload(records);
  // The streamed text is evaluated only when the assertion fails, that is, when Error holds a
  // value.
  ASSERT_FALSE(result.Error) << result.Error->toStdString();
  EXPECT_EQ(result.Value->BatchId, "b-42");
  EXPECT_EQ(result.Value->Received, 3);

  const json requests = Fake().Requests();
  ASSERT_EQ(requests.size(), 1u);
  const json& r = requests[0];
  EXPECT_EQ(r["method"], "POST");
  EXPECT_EQ(r["path"], kPath);
  EXPECT_EQ(r["query"], "location=7&equipment=9");
  EXPECT_EQ(HeaderValues(r, "Content-Type"), std::vector<std::string>{"application/x-ndjson"});
  EXPECT_EQ(HeaderValues(r, "Content-Encoding"), std::vector<std::string>{"gzip"});
  EXPECT_EQ(HeaderValues(r, "Authorization"), std::vector<std::string>{"Bearer tok-upload"});
  EXPECT_EQ(HeaderValues(r, "X-Client-Id"), std::vector<std::string>{"corvane-uploader"});
  EXPECT_EQ(HeaderValues(r, "Accept"), std::vector<std::string>{"application/json"});

  // Python's gzip and json read exactly the records' lines: one per record,
  // each ending in a line feed, no empty line at the end.
  ASSERT_TRUE(r["ndjsonError"].is_null()) << r["ndjsonError"];
  ASSERT_EQ(r["ndjson"].size(), 3u);
  std::string expected;
  for (const auto& record : records) record.AppendNdjsonLine(expected);
  // The expected text comes from the same serializer, so this proves that compression and
  // transport change nothing; the literal checks below pin down the format itself.
  EXPECT_EQ(r["decoded"], expected);
  // The line feed inside the value has to travel escaped, or it would split the record into two
  // lines.
  EXPECT_EQ(r["ndjson"][1]["acquisitionMetaDataRecord"]["TargetName"], "Möhne & Co\nline two");
  EXPECT_EQ(r["ndjson"][1]["acquisitionMetaDataRecord"]["ObserverLatitude"], "NaN");
  EXPECT_EQ(r["ndjson"][0]["imageMetaDataRecord"]["FilePath"], "C:\\Astro\\M 31 \"Andromeda\"\\Light_0.fits");
  EXPECT_EQ(r["ndjson"][2]["labels"], json::array({"widefield", "<test>"}));
  EXPECT_TRUE(r["ndjson"][0]["labels"].is_null());
}

TEST_F(UploadBulkTest, RateLimitingIsRetriedWithTheSameBody) {
  // Without a usable Retry-After the wait starts at 2 s and doubles: six refusals give five waits,
  // 62 s in total, and then the error. A longer Retry-After is capped at 60 s. The last two rows
  // show that the words in the body count as rate limiting whatever the status and the case.
  struct Row {
    const char* name;
    json answers;
    std::vector<std::chrono::milliseconds> waits;
    std::size_t requests;
    std::optional<std::string> error;
  } rows[] = {
      {"429 then 200", json::array({Answer(429, json::object()), Answer(200, {{"batchId", "b"}})}), {2s}, 2, {}},
      {"six times 429", json::array({Answer(429, json::object(), 6)}), {2s, 4s, 8s, 16s, 32s}, 6,
       "The server kept rate-limiting the upload - try again in a minute."},
      {"Retry-After 120 waits a minute",
       json::array({{{"path", kPath}, {"status", 429}, {"headers", {{"Retry-After", "120"}}}},
                    Answer(200, {{"batchId", "b"}})}),
       {60s}, 2, {}},
      {"Retry-After 0 takes the fallback",
       json::array({{{"path", kPath}, {"status", 429}, {"headers", {{"Retry-After", "0"}}}},
                    Answer(200, {{"batchId", "b"}})}),
       {2s}, 2, {}},
      {"Retry-After as an HTTP date",
       json::array({{{"path", kPath}, {"status", 429}, {"headers", {{"Retry-After", "NOW+5s"}}}},
                    Answer(200, {{"batchId", "b"}})}),
       {5s}, 2, {}},
      {"rate limit named in a 200 body",
       json::array({TextAnswer(200, "Your RATE LIMIT is exceeded"), Answer(200, {{"batchId", "b"}})}), {2s}, 2, {}},
      {"too many requests named in a 503 body",
       json::array({TextAnswer(503, "Too Many Requests"), Answer(200, {{"batchId", "b"}})}), {2s}, 2, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Fake().Reset();
    // The clock belongs to the fixture, so the waits of earlier rows would otherwise be compared
    // as well.
    m_clock->Delays.clear();
    m_clock->Advance(1s);  // away from the previous row's last start
    // A date is only in the future relative to the clock of the moment.
    const QString inFiveSeconds =
        QLocale::c().toString(m_clock->UtcNow().addSecs(5), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    // The placeholder sits deep inside the answer, so the row is turned into text, replaced and
    // parsed again. In the date row the fake clock has reached 21:07:11, so the header names
    // 21:07:16 and the expected wait is 5 s.
    Fake().Answer(json::parse(QString::fromStdString(row.answers.dump())
                                  .replace(QStringLiteral("NOW+5s"), inFiveSeconds)
                                  .toStdString()));
    const auto result = Upload();
    EXPECT_EQ(m_clock->Delays, row.waits);
    const json requests = Fake().Requests();
    // Stops here on a mismatch, because the lines below read requests[0].
    ASSERT_EQ(requests.size(), row.requests);
    // Equal hashes show that a retry repeats the same bytes.
    for (const auto& r : requests) EXPECT_EQ(r["sha256"], requests[0]["sha256"]);
    if (row.error) {
      EXPECT_EQ(result.Error, QString::fromStdString(*row.error));
      EXPECT_FALSE(result.Value);
    } else {
      EXPECT_FALSE(result.Error);
      ASSERT_TRUE(result.Value);
      EXPECT_EQ(result.Value->BatchId, "b");
    }
  }
}

TEST_F(UploadBulkTest, AnswersOutsideSuccessGiveTheirTexts) {
  // A 400 or 422 with a JSON object gives both a value and an error. The error member wins over
  // message, and with neither the text names the status. A 426 has its own fixed text, even when
  // the body brings one, and no value.
  struct Row {
    const char* name;
    json answer;
    bool hasValue;
    std::optional<std::string> error;
  } rows[] = {
      {"500 HTML", {{"path", kPath}, {"status", 500}, {"body", "<html><h1>Oops</h1></html>"}, {"contentType", "text/html"}},
       false, "The server returned 500 InternalServerError."},
      {"400 with error", Answer(400, {{"error", "Bad record 3"}, {"message", "see docs"}, {"failed", 1}}), true,
       "Bad record 3"},
      {"400 with message only", Answer(400, {{"message", "see docs"}}), true, "see docs"},
      {"422 unnamed fields", Answer(422, json::object()), true, "The server returned 422 UnprocessableEntity."},
      {"426 with its own error", Answer(426, {{"error", "min 3.0"}}), false,
       "This build is older than the server's minimum - please update."},
  };
  const QString logBefore = LogText();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Fake().Reset();
    m_clock->Advance(1s);
    Fake().Answer(row.answer);
    const auto result = Upload();
    EXPECT_EQ(result.Value.has_value(), row.hasValue);
    EXPECT_EQ(result.Error.has_value(), row.error.has_value());
    // Both are checked before they are read; a mismatch in presence has already been reported
    // above.
    if (row.error && result.Error) {
      EXPECT_EQ(result.Error->toStdString(), *row.error);
    }
    // None of these answers is tried again.
    EXPECT_EQ(Fake().Requests().size(), 1u);
  }
  EXPECT_EQ(LogText(), logBefore) << "nothing of the upload is logged";
}

// Only the service's own answer says the frames arrived: a network's
// sign-in page or a proxy answering 200 is a failed upload, and so is any
// other body that is not the answer's JSON object. An empty body is the one
// success without a text to read.
TEST_F(UploadBulkTest, ASuccessStatusWhoseBodyIsNotTheAnswerIsAFailure) {
  // Made a std::string so that the rows compare by content and not by pointer.
  const std::string unreadable = CorvaneClient::kUnreadableUploadAnswer;
  // The cut-short object already contains a batch id, yet without its closing brace it must not
  // count as an answer.
  struct Row {
    const char* name;
    json answer;
    std::optional<std::string> error;
  } rows[] = {
      {"sign-in page",
       {{"path", kPath},
        {"body", "<!DOCTYPE html><html><body><form>Accept the terms to use this network</form></body></html>"},
        {"contentType", "text/html"}},
       unreadable},
      {"JSON null", Answer(200, nullptr), unreadable},
      {"empty array", Answer(200, json::array()), unreadable},
      {"a number", Answer(200, 3), unreadable},
      {"object cut short", TextAnswer(200, R"({"success":true,"batchId":"b-1","received":3)"), unreadable},
      {"plain text", TextAnswer(200, "accepted"), unreadable},
      {"empty body", TextAnswer(200, ""), std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Fake().Reset();
    m_clock->Advance(1s);
    Fake().Answer(row.answer);
    const auto result = Upload();
    // The empty-body row has neither value nor error, so a caller has to tell success by the
    // missing Error and not by a present Value.
    EXPECT_FALSE(result.Value);
    EXPECT_EQ(result.Error ? std::optional(result.Error->toStdString()) : std::nullopt, row.error);
    // A success status with an unreadable body is reported and not sent again, since the service
    // may have taken the records.
    EXPECT_EQ(Fake().Requests().size(), 1u);
  }
}

TEST_F(UploadBulkTest, NothingToSendAndMissingAnswers) {
  // An empty list is refused before any request is made.
  EXPECT_EQ(Upload({}).Error, "Nothing selected to upload.");
  EXPECT_TRUE(Fake().Requests().empty());

  // Cut off after the body went out: the service may have filed it.
  const QString lost = QString::fromLatin1(CorvaneClient::kUploadAnswerLost);
  // The connection is cut during the answer, so the text says the answer was lost and not that the
  // upload failed.
  Fake().Answer({{"path", kPath}, {"close", true}, {"json", {{"batchId", "cut-off-here"}}}});
  const auto cut = Upload();
  EXPECT_EQ(cut.Error, lost);
  EXPECT_FALSE(cut.Value);

  // Nothing listens here, so the body cannot have arrived, and the error is the plain "Upload
  // failed: " kind instead.
  m_auth.SetBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(Corvane::Test::ClosedPort()));
  const auto refused = Upload();
  EXPECT_TRUE(refused.Error->startsWith(QStringLiteral("Upload failed: "))) << refused.Error->toStdString();
  EXPECT_FALSE(refused.Value);

  HttpClient shortLimit(std::chrono::milliseconds(300));
  CorvaneClient limited(shortLimit, m_auth, m_clock);
  // The limited client shares m_auth, which still points at the closed port from the step above.
  m_auth.SetBaseUrl(Fake().BaseUrl());
  // Past the client's time limit the answer is late, not cancelled.
  Fake().Answer({{"path", kPath}, {"json", {{"batchId", "slow"}}}, {"trickle", 0.05}});
  EXPECT_EQ(QCoro::waitFor(limited.UploadBulkAsync(SampleRecords(), 1, 2)).Error, lost);

  // Only a cancellation the caller asked for is one.
  CancellationSource cancel;
  Fake().Answer({{"path", kPath}, {"json", {{"batchId", "slow"}}}, {"delay", 2}});
  // The timer fires inside the event loop that waitFor runs on the next line, well before the
  // delayed answer. The source is a local that outlives that call, so the captured reference stays
  // valid.
  QTimer::singleShot(100, [&cancel] { cancel.Cancel(); });
  EXPECT_EQ(QCoro::waitFor(m_client.UploadBulkAsync(SampleRecords(), 1, 2, cancel.Token())).Error, "Cancelled.");
}

TEST_F(UploadBulkTest, AConnectionClosedWithoutAnAnswerIsNeverSentAgain) {
  using Act = ScriptedService::Act;
  // Compared byte for byte with what arrives, so compressing the same records twice must give the
  // same bytes; a changing timestamp in the gzip header would break this.
  const QByteArray body = CorvaneClient::CompressRecords(SampleRecords());
  // The trailing Accept is there to be left unused: an unwanted second send would be accepted and
  // show up as one upload too many and a value. In the last row the 429 uses the first act and the
  // retry meets the close, hence two uploads and one wait of 2 s.
  struct Row {
    const char* name;
    std::vector<Act> script;
    bool warmUp;  // another request first, so the upload goes out on a kept-alive connection
    std::size_t uploads;
    std::vector<std::chrono::milliseconds> waits;
  } rows[] = {
      {"on a new connection", {Act::Close, Act::Accept}, false, 1, {}},
      {"on a kept-alive connection", {Act::Close, Act::Accept}, true, 1, {}},
      // The client's own retry sends again, once per attempt.
      {"after a rate limit", {Act::RateLimit, Act::Close, Act::Accept}, true, 2, {2s}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new server per row starts its script and its counts from zero.
    ScriptedService service(row.script);
    m_auth.SetBaseUrl(service.BaseUrl());
    m_clock->Delays.clear();
    m_clock->Advance(1s);
    // This GET uses up no step of the script, since only upload requests do. It leaves an open
    // connection behind, the case in which an HTTP stack may resend a request by itself when the
    // connection closes.
    if (row.warmUp) {
      HttpRequest get;
      get.Url = service.BaseUrl() + QStringLiteral("/api/v1/locations");
      ASSERT_TRUE(QCoro::waitFor(m_http.SendAsync(get)).Response);
      ASSERT_EQ(service.Connections(), 1);
    }
    const auto result = Upload();
    EXPECT_EQ(service.Uploads().size(), row.uploads);
    for (const QByteArray& sent : service.Uploads()) EXPECT_EQ(sent, body);  // each arrived whole
    EXPECT_EQ(m_clock->Delays, row.waits);
    EXPECT_FALSE(result.Value);
    // Stops the test before the text of a missing error would be read.
    ASSERT_TRUE(result.Error);
    // The service read the whole body before it closed: it may have filed it.
    EXPECT_EQ(result.Error->toStdString(), CorvaneClient::kUploadAnswerLost);
  }
}

TEST_F(UploadBulkTest, ARedirectThatWantsTheBodyAgainIsTheAnswer) {
  // A 307 or 308 asks for the same request at another address. Following it
  // means sending the body again, which Qt 6.4 does unreliably (at times to
  // the first address as well), so the upload stops at the redirect answer.
  using Act = ScriptedService::Act;
  const struct {
    Act redirect;
    const char* error;
  } rows[] = {
      {Act::Redirect307, "The server returned 307 TemporaryRedirect."},
      {Act::Redirect308, "The server returned 308 PermanentRedirect."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.error);
    // If the redirect were followed, the second upload would be accepted and the result would hold
    // a value instead of the error.
    ScriptedService service({row.redirect, Act::Accept});
    m_auth.SetBaseUrl(service.BaseUrl());
    m_clock->Advance(1s);
    const auto result = Upload();
    EXPECT_EQ(service.Uploads().size(), 1u);
    EXPECT_FALSE(result.Value);
    EXPECT_EQ(result.Error, row.error);
  }
}

TEST_F(UploadBulkTest, EachAttemptSendsItsBodyOnce) {
  using Act = ScriptedService::Act;
  // Two refusals and then success: three uploads in all, where a hidden resend at a lower layer
  // would make the count higher.
  ScriptedService service({Act::RateLimit, Act::RateLimit, Act::Accept});
  m_auth.SetBaseUrl(service.BaseUrl());
  const auto result = Upload();
  ASSERT_FALSE(result.Error) << result.Error->toStdString();
  ASSERT_TRUE(result.Value);
  EXPECT_EQ(result.Value->BatchId, "b");
  EXPECT_EQ(service.Uploads().size(), 3u);
  // Compressing the samples afresh gives the reference, so each attempt must have carried the
  // complete body and not a remainder.
  for (const QByteArray& sent : service.Uploads())
    EXPECT_EQ(sent, CorvaneClient::CompressRecords(SampleRecords()));
}
