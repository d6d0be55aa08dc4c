#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include "FakeClock.h"
#include "FakeService.h"
#include "service/ClientIdentity.h"
#include "service/CorvaneClient.h"
#include "storage/PlatformInfo.h"
#include "storage/SyncLog.h"

using namespace Brannic::App;
using namespace Brannic::App::Sync;
using Corvane::Test::FakeClock;
using Corvane::Test::FakeService;
using Corvane::Test::HeaderValues;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr const char* kToken = "tok-0123456789abcdef";

QString LogText() {
  QFile file(SyncLog::Path());
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

// Awaits `task`, then appends `name` to `finished`. (A free function: a
// capturing lambda coroutine would outlive its captures.)
template <typename T>
QCoro::Task<> NoteWhenDone(QCoro::Task<T> task, std::vector<std::string>* finished, std::string name) {
  co_await task;
  finished->push_back(std::move(name));
}

// The error of a staging poll of "b-1", or of an upload of one record under
// location 7 and equipment 9. (Free functions for the reason above.)
QCoro::Task<std::optional<QString>> StagingError(CorvaneClient* client) {
  co_return (co_await client->GetStagingProgressAsync(QStringLiteral("b-1"))).Error;
}
QCoro::Task<std::optional<QString>> UploadError(CorvaneClient* client) {
  QList<NinaUploadRequest> records;
  records.append(NinaUploadRequest{});
  co_return (co_await client->UploadBulkAsync(std::move(records), 7, 9)).Error;
}
QCoro::Task<std::optional<QString>> CreateLocationError(CorvaneClient* client) {
  CreateLocationRequest request;
  request.Name = QStringLiteral("Backyard");
  co_return (co_await client->CreateLocationAsync(std::move(request))).Error;
}
QCoro::Task<std::optional<QString>> CreateEquipmentError(CorvaneClient* client) {
  CreateEquipmentRequest request;
  request.Name = QStringLiteral("RedCat");
  co_return (co_await client->CreateEquipmentAsync(std::move(request))).Error;
}

}  // namespace

class CorvaneClientTest : public testing::Test {
 protected:
  void SetUp() override {
    Fake().Reset();
    ClientIdentity::SetClientId(QStringLiteral("corvane-uploader"));
    ClientIdentity::Apply(m_http);
    m_http.AddDefaultHeader("Accept", "application/json");
    // Trailing slashes on the address must not double the path's.
    m_auth.SetBaseUrl(Fake().BaseUrl() + QStringLiteral("//"));
    m_auth.SetApiToken(QString::fromLatin1(kToken));
  }

  static FakeService& Fake() { return FakeService::Get(); }

  template <typename T>
  static T Run(QCoro::Task<T>&& task) {
    return QCoro::waitFor(std::move(task));
  }

  // The error of listing locations after the service answered `answer`.
  std::string ListError(const json& answer) {
    Fake().Answer(answer);
    const auto result = Run(m_client.GetLocationsAsync());
    EXPECT_TRUE(result.Value.has_value());
    return result.Error.value_or(QStringLiteral("<none>")).toStdString();
  }

  HttpClient m_http;
  CorvaneAuth m_auth{m_http};
  std::shared_ptr<FakeClock> m_clock = std::make_shared<FakeClock>();
  CorvaneClient m_client{m_http, m_auth, m_clock};
};

TEST_F(CorvaneClientTest, ListsCarryTheIdentityAndTheBearerToken) {
  Fake().Answer(json::parse(R"([
      {"path": "/api/v1/list/locations",
       "json": {"success": true, "locations": [{"id": 7, "name": "Backyard", "latitude": 48.2}]}},
      {"path": "/api/v1/list/equipments",
       "json": {"equipments": [{"id": 3, "telescope": "RedCat 51", "focalLength": null}]}},
      {"path": "/api/v1/list/projects", "json": {"projects": [{"id": 11, "name": "M31"}]}}])"));
  const auto locations = Run(m_client.GetLocationsAsync());
  const auto equipments = Run(m_client.GetEquipmentsAsync());
  const auto projects = Run(m_client.GetProjectsAsync());
  ASSERT_FALSE(locations.Error) << locations.Error->toStdString();
  ASSERT_FALSE(equipments.Error);
  ASSERT_FALSE(projects.Error);
  ASSERT_EQ(locations.Value->size(), 1);
  EXPECT_EQ(locations.Value->front().Name, "Backyard");
  EXPECT_EQ(equipments.Value->front().DisplayName(), "RedCat 51");
  EXPECT_EQ(projects.Value->front().Id, 11);

  const json requests = Fake().Requests();
  ASSERT_EQ(requests.size(), 3u);
  const char* paths[] = {"/api/v1/list/locations", "/api/v1/list/equipments", "/api/v1/list/projects"};
  const std::string userAgent = "corvane-uploader/" + ClientIdentity::Version().toStdString() + " (" +
                                PlatformInfo::OsDescription().section(' ', 0, 0).toLower().toStdString() + "/" +
                                PlatformInfo::OsArchitecture().toStdString() + ")";
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(paths[i]);
    const json& r = requests[i];
    EXPECT_EQ(r["method"], "GET");
    EXPECT_EQ(r["target"], paths[i]);
    EXPECT_EQ(HeaderValues(r, "Authorization"), std::vector<std::string>{std::string("Bearer ") + kToken});
    EXPECT_EQ(HeaderValues(r, "X-Client-Id"), std::vector<std::string>{"corvane-uploader"});
    EXPECT_EQ(HeaderValues(r, "X-Client-Version"), std::vector<std::string>{ClientIdentity::Version().toStdString()});
    EXPECT_EQ(HeaderValues(r, "User-Agent"), std::vector<std::string>{userAgent});
    EXPECT_EQ(HeaderValues(r, "Accept"), std::vector<std::string>{"application/json"});
  }
}

TEST_F(CorvaneClientTest, ApplyingTheIdentityTwiceLeavesOneOfEach) {
  ClientIdentity::Apply(m_http);
  Fake().Answer({{"json", {{"locations", json::array()}}}});
  Run(m_client.GetLocationsAsync());
  const json request = Fake().Requests().at(0);
  EXPECT_EQ(HeaderValues(request, "X-Client-Id").size(), 1u);
  EXPECT_EQ(HeaderValues(request, "X-Client-Version").size(), 1u);
  EXPECT_EQ(HeaderValues(request, "User-Agent").size(), 1u);
}

TEST_F(CorvaneClientTest, ErrorAnswersBecomeOneLineForTheUser) {
  const std::string longLine(250, 'x');
  struct Row {
    const char* name;
    json answer;
    std::string error;
  } rows[] = {
      {"HTML page", {{"status", 404}, {"body", "<html><body>\nNot here\n</body></html>"}, {"contentType", "text/html"}},
       "The server returned 404 NotFound."},
      {"JSON object verbatim", {{"status", 400}, {"body", R"({"error":"bad \"site\"","code":4})"}},
       R"(The server returned 400 BadRequest: {"error":"bad \"site\"","code":4})"},
      {"first line only", {{"status", 503}, {"body", "  \n  Down for maintenance  \r\nBack at 10:00\n"}},
       "The server returned 503 ServiceUnavailable: Down for maintenance"},
      {"long line cut", {{"status", 500}, {"body", longLine}},
       "The server returned 500 InternalServerError: " + std::string(200, 'x') + "\u2026"},
      {"white space only", {{"status", 502}, {"body", " \n\t "}}, "The server returned 502 BadGateway."},
      {"unauthorized", {{"status", 401}, {"body", ""}}, "The server returned 401 Unauthorized."},
      {"status without a name", {{"status", 599}, {"body", ""}}, "The server returned 599 599."},
      {"list not JSON", {{"body", "<html>oops</html>"}}, "Could not read the location list: "},
      {"list member of wrong kind", {{"json", {{"locations", {{{"latitude", "north"}}}}}}},
       "Could not read the location list: "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string error = ListError(row.answer);
    if (row.error.ends_with(": ")) {
      EXPECT_TRUE(error.starts_with(row.error)) << error;
      EXPECT_GT(error.size(), row.error.size());
    } else {
      EXPECT_EQ(error, row.error);
    }
  }
}

TEST_F(CorvaneClientTest, ListAnswersWithoutAListGiveAnEmptyOne) {
  for (const json& body : {json::object(), json{{"locations", nullptr}}}) {
    SCOPED_TRACE(body.dump());
    Fake().Answer({{"json", body}});
    const auto result = Run(m_client.GetLocationsAsync());
    EXPECT_FALSE(result.Error);
    ASSERT_TRUE(result.Value);
    EXPECT_TRUE(result.Value->isEmpty());
  }
}

// A 200 whose body is not the list answer (a network's sign-in page, a
// proxy's null) is a failed load, never an empty list that would take the
// user's records away.
TEST_F(CorvaneClientTest, ListAnswersThatAreNotTheServicesAreFailures) {
  const struct {
    const char* name;
    json answer;
    std::string error;
  } rows[] = {
      {"JSON null", {{"json", nullptr}}, "Could not read the location list: the answer was null."},
      {"sign-in page",
       {{"body", "<html><body>Accept the terms to use this network</body></html>"}, {"contentType", "text/html"}},
       "Could not read the location list: "},
      {"array", {{"json", json::array()}}, "Could not read the location list: "},
      {"object cut short", {{"body", R"({"locations":[{"id":1,"name":"Yard"})"}}, "Could not read the location list: "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Fake().Answer(row.answer);
    const auto result = Run(m_client.GetLocationsAsync());
    ASSERT_TRUE(result.Error);
    const std::string error = result.Error->toStdString();
    if (row.error.ends_with(": ")) {
      EXPECT_TRUE(error.starts_with(row.error)) << error;
    } else {
      EXPECT_EQ(error, row.error);
    }
    ASSERT_TRUE(result.Value);
    EXPECT_TRUE(result.Value->isEmpty());
  }
}

TEST_F(CorvaneClientTest, FailedAnswersAreLoggedMasked) {
  const QString before = LogText();
  m_auth.SetBaseUrl(QStringLiteral("http://ann:hunter2@127.0.0.1:%1/").arg(Fake().Port()));
  Fake().Answer({{"status", 404},
                 {"body", "<html>\n<p>token=abcdefgh&amp;x</p>\n<p>{\"apiToken\": \"s3cr3t\"}</p>\n</html>"},
                 {"contentType", "text/html"}});
  const auto result = Run(m_client.GetStagingProgressAsync(QStringLiteral("b1")));
  EXPECT_EQ(result.Error, "The server returned 404 NotFound.");

  const QString added = LogText().mid(before.size());
  EXPECT_TRUE(added.contains(QStringLiteral("  GET http://127.0.0.1:%1/api/v1/nina/staging/progress?batchId=b1 -> "
                                            "404 NotFound: <html>\n<p>token=<8 chars>&amp;x</p>\n"
                                            "<p>{\"apiToken\":\"<6 chars>\"}</p>\n</html>\n")
                                 .arg(Fake().Port())))
      << added.toStdString();
  EXPECT_FALSE(added.contains(QStringLiteral("hunter2")));
  EXPECT_FALSE(added.contains(QStringLiteral("abcdefgh")));
  EXPECT_FALSE(added.contains(QStringLiteral("s3cr3t")));

  // Successes and missing answers are not logged.
  const QString afterFailure = LogText();
  Fake().Answer({{"json", {{"locations", json::array()}}}});
  Run(m_client.GetLocationsAsync());
  m_auth.SetBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(Corvane::Test::ClosedPort()));
  Run(m_client.GetLocationsAsync());
  EXPECT_EQ(LogText(), afterFailure);
}

TEST_F(CorvaneClientTest, SignedOutSendsNothingAndUsesNoSlot) {
  for (const std::optional<QString>& token : {std::optional<QString>(), std::optional<QString>(QString(""))}) {
    m_auth.SetApiToken(token);
    const auto list = Run(m_client.GetProjectsAsync());
    EXPECT_EQ(list.Error, "Not signed in to Corvane.");
    EXPECT_TRUE(list.Value && list.Value->isEmpty());
    const auto upload = Run(m_client.UploadBulkAsync({}, 1, 2));
    EXPECT_EQ(upload.Error, "Not signed in to Corvane.");  // the sign-in test comes first
  }
  EXPECT_TRUE(Fake().Requests().empty());

  // No slot was used: the first request after signing in does not wait.
  m_auth.SetApiToken(QString::fromLatin1(kToken));
  Fake().Answer({{"json", {{"projects", json::array()}}}});
  Run(m_client.GetProjectsAsync());
  EXPECT_TRUE(m_clock->Delays.empty());
}

TEST_F(CorvaneClientTest, TokensThatWouldBreakTheHeaderAreNotSent) {
  // A line break in the token would end the Authorization header early and
  // smuggle in a header of its own: nothing is sent.
  const QString prefix = QStringLiteral("Could not reach %1: ").arg(Fake().BaseUrl());
  for (const char* token : {"abc\r\nX-Evil: 1", "abc\nX-Evil: 1", "abc\x01"}) {
    SCOPED_TRACE(token);
    m_auth.SetApiToken(QString::fromLatin1(token));
    const auto list = Run(m_client.GetLocationsAsync());
    ASSERT_TRUE(list.Error);
    EXPECT_TRUE(list.Error->startsWith(prefix)) << list.Error->toStdString();
    EXPECT_FALSE(list.Error->contains(QStringLiteral("abc")));
    const auto upload = Run(m_client.UploadBulkAsync({NinaUploadRequest{}}, 1, 2));
    ASSERT_TRUE(upload.Error);
    EXPECT_TRUE(upload.Error->startsWith(QStringLiteral("Upload failed: "))) << upload.Error->toStdString();
  }
  EXPECT_TRUE(Fake().Requests().empty());
}

TEST_F(CorvaneClientTest, CreatesSendExactJsonAndNeedSuccessAndRecord) {
  CreateLocationRequest site;
  site.Name = QString::fromUtf8("Berg & Tal");
  site.Description = QStringLiteral("Created from FITS headers by the Corvane app");
  site.Latitude = 47.25;
  site.Longitude = 11.5;
  site.Altitude = 612;
  CreateEquipmentRequest rig;
  rig.Telescope = QStringLiteral("RedCat 51");
  rig.Camera = QStringLiteral("ASI2600MM");
  rig.TelescopeFocalLength = 250;
  rig.PixelSize = 3.76;

  struct Row {
    const char* name;
    json answer;
    std::optional<std::string> error;  // none: created
  } rows[] = {
      {"created",
       json::parse(R"({"json": {"success": true, "location": {"id": 5, "name": "Berg"}, "equipment": {"id": 6}}})"),
       std::nullopt},
      {"success without record", {{"json", {{"success", true}}}}, "no details"},
      {"refused with message", {{"json", {{"success", false}, {"message", "Name taken"}}}}, "Name taken"},
      {"null body", {{"json", nullptr}}, "no details"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Fake().Reset();
    Fake().Answer(json::array({row.answer, row.answer}));
    const auto location = Run(m_client.CreateLocationAsync(site));
    const auto equipment = Run(m_client.CreateEquipmentAsync(rig));
    if (row.error) {
      EXPECT_FALSE(location.Value);
      EXPECT_FALSE(equipment.Value);
      EXPECT_EQ(location.Error, QString::fromStdString("Could not create the location: " + *row.error));
      EXPECT_EQ(equipment.Error, QString::fromStdString("Could not create the equipment: " + *row.error));
    } else {
      EXPECT_FALSE(location.Error);
      EXPECT_EQ(location.Value->Id, 5);
      EXPECT_EQ(equipment.Value->Id, 6);
    }
    const json requests = Fake().Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]["method"], "POST");
    EXPECT_EQ(requests[0]["target"], "/api/v1/list/locations");
    EXPECT_EQ(requests[0]["body"],
              R"({"name":"Berg \u0026 Tal","description":"Created from FITS headers by the Corvane app",)"
              R"("latitude":47.25,"longitude":11.5,"altitude":612})");
    EXPECT_EQ(HeaderValues(requests[0], "Content-Type"), std::vector<std::string>{"application/json; charset=utf-8"});
    EXPECT_EQ(requests[1]["target"], "/api/v1/list/equipments");
    EXPECT_EQ(requests[1]["body"],
              R"({"telescope":"RedCat 51","camera":"ASI2600MM","telescopeFocalLength":250,"pixelSize":3.76})");
    EXPECT_EQ(requests[1]["json"]["pixelSize"], 3.76);
  }

  Fake().Answer({{"body", "created!"}});
  const auto unreadable = Run(m_client.CreateLocationAsync(site));
  EXPECT_FALSE(unreadable.Value);
  EXPECT_TRUE(unreadable.Error->startsWith(QStringLiteral("Could not read the created location: ")));
}

TEST_F(CorvaneClientTest, StagingProgressEncodesTheBatchId) {
  Fake().Answer(json::array({
      {{"json", {{"batchId", "b 1&ö"}, {"total", 10}, {"counts", {{"pending", 3}, {"completed", 7}}}}}},
      {{"json", nullptr}},
      {{"body", "{\"total\":"}},
  }));
  const auto progress = Run(m_client.GetStagingProgressAsync(QString::fromUtf8("b 1&ö/~")));
  ASSERT_FALSE(progress.Error);
  EXPECT_EQ(progress.Value->Pending(), 3);
  EXPECT_EQ(progress.Value->Completed(), 7);
  EXPECT_EQ(Fake().Requests().at(0)["query"], "batchId=b%201%26%C3%B6%2F~");

  const auto null = Run(m_client.GetStagingProgressAsync(QStringLiteral("b")));
  EXPECT_FALSE(null.Value);
  EXPECT_FALSE(null.Error);
  const auto broken = Run(m_client.GetStagingProgressAsync(QStringLiteral("b")));
  EXPECT_FALSE(broken.Value);
  EXPECT_TRUE(broken.Error->startsWith(QStringLiteral("Could not read staging progress: ")));
}

TEST_F(CorvaneClientTest, SpacingGateWaitsOnlyForWhatIsLeft) {
  Fake().Answer({{"json", {{"locations", json::array()}}}, {"times", 6}});
  Run(m_client.GetLocationsAsync());
  EXPECT_TRUE(m_clock->Delays.empty()) << "the first request never waits";

  Run(m_client.GetLocationsAsync());  // straight after the first
  Run(m_client.GetLocationsAsync());  // straight after the second
  m_clock->Advance(200ms);
  Run(m_client.GetLocationsAsync());
  m_clock->Advance(160ms);
  Run(m_client.GetLocationsAsync());
  m_clock->Advance(100ms);
  Run(m_client.GetLocationsAsync());
  EXPECT_EQ(m_clock->Delays, (std::vector<std::chrono::milliseconds>{160ms, 160ms, 60ms}));
}

TEST_F(CorvaneClientTest, SpacedStartsOverlapTheirRequests) {
  // The gate is held only for the spacing: a slow answer does not hold back
  // the next request, which finishes first.
  Fake().Answer(json::array({{{"path", "/api/v1/list/locations"}, {"delay", 0.6}, {"json", json::object()}},
                             {{"path", "/api/v1/list/projects"}, {"json", json::object()}}}));
  std::vector<std::string> finished;
  auto slow = NoteWhenDone(m_client.GetLocationsAsync(), &finished, "locations");
  auto fast = NoteWhenDone(m_client.GetProjectsAsync(), &finished, "projects");
  QCoro::waitFor(slow);
  QCoro::waitFor(fast);
  EXPECT_EQ(finished, (std::vector<std::string>{"projects", "locations"}));
  EXPECT_EQ(m_clock->Delays, std::vector<std::chrono::milliseconds>{160ms});
}

TEST_F(CorvaneClientTest, RealClockSpacesConcurrentStarts) {
  CorvaneClient client(m_http, m_auth);  // the system's monotonic clock
  Fake().Answer({{"json", {{"projects", json::array()}}}, {"times", 3}});
  auto a = client.GetProjectsAsync();
  auto b = client.GetProjectsAsync();
  auto c = client.GetProjectsAsync();
  QCoro::waitFor(a);
  QCoro::waitFor(b);
  QCoro::waitFor(c);
  const json requests = Fake().Requests();
  ASSERT_EQ(requests.size(), 3u);
  // Arrival times on the server; the margin absorbs connection set-up.
  const double first = requests[0]["time"], second = requests[1]["time"], third = requests[2]["time"];
  EXPECT_GT(third - first, 0.30);
  EXPECT_GT(second - first, 0.12);
  EXPECT_GT(third - second, 0.12);
}

TEST_F(CorvaneClientTest, MissingAnswersAndLimits) {
  // Nothing listens: the address without its user information.
  const int closed = Corvane::Test::ClosedPort();
  m_auth.SetBaseUrl(QStringLiteral("http://ann:hunter2@127.0.0.1:%1/").arg(closed));
  const auto refused = Run(m_client.GetLocationsAsync());
  const QString prefix = QStringLiteral("Could not reach http://127.0.0.1:%1: ").arg(closed);
  EXPECT_TRUE(refused.Error->startsWith(prefix)) << refused.Error->toStdString();
  EXPECT_GT(refused.Error->size(), prefix.size());
  EXPECT_FALSE(refused.Error->contains(QStringLiteral("hunter2")));

  m_auth.SetBaseUrl(QStringLiteral("not an address"));
  EXPECT_TRUE(Run(m_client.GetLocationsAsync()).Error->startsWith(QStringLiteral("Could not reach not an address: ")));

  // A server that keeps sending, one byte at a time, past the whole-request
  // limit: the limit ends it, although the line never falls silent.
  HttpClient shortLimit(std::chrono::milliseconds(400));
  CorvaneClient limited(shortLimit, m_auth, m_clock);
  m_auth.SetBaseUrl(Fake().BaseUrl());
  Fake().Answer({{"json", {{"locations", json::array({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})}}}, {"trickle", 0.05}});
  QElapsedTimer watch;
  watch.start();
  EXPECT_EQ(Run(limited.GetLocationsAsync()).Error, "Cancelled.");
  EXPECT_LT(watch.elapsed(), 1500);

  // The caller's cancellation.
  CancellationSource source;
  Fake().Answer({{"delay", 2}, {"json", json::object()}});
  QTimer::singleShot(100, [&] { source.Cancel(); });
  watch.restart();
  EXPECT_EQ(Run(m_client.GetLocationsAsync(source.Token())).Error, "Cancelled.");
  EXPECT_LT(watch.elapsed(), 1500);
}

TEST_F(CorvaneClientTest, TheLimitNeverEndsARequestEarly) {
  // The limit is a floor as well as a ceiling: a request may run for all of
  // it. (Qt's default coarse timers fire up to 5 % early, and from 20 s on
  // at whole seconds.)
  constexpr auto kLimit = 300ms;
  HttpClient http(kLimit);
  Fake().Answer({{"body", std::string(100, 'x')}, {"trickle", 0.05}, {"times", 8}});
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    HttpRequest request;
    request.Url = Fake().BaseUrl() + QStringLiteral("/slow");
    QElapsedTimer watch;
    watch.start();
    const HttpResult result = Run(http.SendAsync(std::move(request)));
    const auto elapsed = std::chrono::nanoseconds(watch.nsecsElapsed());
    EXPECT_EQ(result.Failure, HttpResult::FailureKind::Cancelled);
    EXPECT_GE(elapsed, kLimit);
    EXPECT_LT(elapsed, kLimit + 1s);
  }
}

TEST_F(CorvaneClientTest, RedirectsToAnotherOriginAreNotFollowed) {
  // "localhost" is another origin than "127.0.0.1": the bearer token must
  // not travel there.
  const std::string elsewhere = "http://localhost:" + std::to_string(Fake().Port()) + "/api/v1/list/projects";
  Fake().Answer(json::array({{{"path", "/api/v1/list/locations"},
                              {"status", 302},
                              {"headers", {{"Location", elsewhere}}}},
                             {{"path", "/api/v1/list/projects"}, {"json", json::object()}}}));
  const auto result = Run(m_client.GetLocationsAsync());
  EXPECT_EQ(result.Error, "The server returned 302 Found.");
  const json requests = Fake().Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["path"], "/api/v1/list/locations");
}

TEST_F(CorvaneClientTest, CancelledWaitersLeaveTheGate) {
  CorvaneClient client(m_http, m_auth);  // real waits, so that requests queue up
  Fake().Answer({{"json", {{"projects", json::array()}}}, {"times", 4}});
  CancellationSource spacing, queued;
  auto a = client.GetProjectsAsync();                 // starts at once
  auto b = client.GetProjectsAsync(spacing.Token());  // holds the gate, waiting out the spacing
  auto c = client.GetProjectsAsync(queued.Token());   // waits for the gate
  auto d = client.GetProjectsAsync();                 // waits behind it
  queued.Cancel();
  spacing.Cancel();
  EXPECT_EQ(QCoro::waitFor(b).Error, "Cancelled.");
  EXPECT_EQ(QCoro::waitFor(c).Error, "Cancelled.");
  EXPECT_FALSE(QCoro::waitFor(a).Error);
  EXPECT_FALSE(QCoro::waitFor(d).Error);
  EXPECT_EQ(Fake().Requests().size(), 2u);
}

// A staging poll, an upload and a creation belong to the sign-in that
// started them: when another token is taken while the request waits for its
// turn (or the same one again after a sign-out), it is not sent.
TEST_F(CorvaneClientTest, OneAccountsIdsAreNotSentUnderAnothersToken) {
  CorvaneClient client(m_http, m_auth);  // the system's clock: the spacing wait is a real one
  Fake().Answer({{"path", "/api/v1/list/locations"}, {"method", "GET"}, {"json", json::object()}, {"times", 5}});
  using Call = QCoro::Task<std::optional<QString>> (*)(CorvaneClient*);
  const struct {
    const char* name;
    Call call;
    const char* nextToken;
  } rows[] = {
      {"staging poll", &StagingError, "tok-someone-else"},
      {"upload", &UploadError, "tok-someone-else"},
      {"new location", &CreateLocationError, "tok-someone-else"},
      {"new equipment", &CreateEquipmentError, "tok-someone-else"},
      {"upload, the same token after a sign-out", &UploadError, kToken},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    m_auth.SetApiToken(QString::fromLatin1(kToken));
    auto first = client.GetLocationsAsync();  // takes the start: the next one waits
    auto second = row.call(&client);
    if (std::string_view(row.nextToken) == kToken) m_auth.SetApiToken(std::nullopt);  // signed out
    m_auth.SetApiToken(QString::fromLatin1(row.nextToken));
    EXPECT_EQ(QCoro::waitFor(std::move(second)), QString::fromLatin1(CorvaneClient::kSignInChanged));
    EXPECT_FALSE(QCoro::waitFor(std::move(first)).Error);
  }
  const auto requests = Fake().Requests();
  ASSERT_EQ(requests.size(), 5u);
  for (const json& request : requests) EXPECT_EQ(request["path"], "/api/v1/list/locations");

  // The same sign-in throughout: sent after the wait.
  Fake().Answer({{"path", "/api/v1/nina/staging/progress"}, {"json", {{"total", 1}}}});
  auto first = client.GetLocationsAsync();
  auto second = StagingError(&client);
  EXPECT_EQ(QCoro::waitFor(std::move(second)), std::nullopt);
  QCoro::waitFor(std::move(first));
  EXPECT_EQ(Fake().Requests().back()["path"], "/api/v1/nina/staging/progress");
}
