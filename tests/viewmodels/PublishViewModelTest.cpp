// The account view model without a secret store: the lists and their load
// tickets, the log line and the account line, the stall watch, the server
// note, the labels, the failing manual routes and the sign-in notices.
// Sign-ins are held as a loaded saved sign-in would hold them.

#include <QSignalSpy>

#include "PublishFixture.h"
#include "storage/AppSettings.h"
#include "storage/SyncSettings.h"
#include "viewmodels/MainViewModel.h"

using namespace Brannic::App;
using namespace Brannic::App::Sync;
using namespace Brannic::App::ViewModels;
using namespace Corvane::Test;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

const json kThreeLocations = {
    {"json",
     {{"success", true},
      {"locations", {{{"id", 7}, {"name", "Backyard"}}, {{"id", 3}, {"name", "Alps"}}, {{"id", 9}, {"name", "Club"}}}}}}};
const json kTwoEquipments = {
    {"json",
     {{"equipments",
       {{{"id", 5}, {"name", "RedCat"}}, {{"id", 2}, {"telescope", "C8"}, {"camera", "ASI2600"}}}}}}};
const json kOneProject = {{"json", {{"projects", {{{"id", 11}, {"name", "M31"}}}}}}};

json Failing(const std::string& body) { return {{"status", 500}, {"body", body}}; }

std::string Refused(const std::string& body) { return "The server returned 500 InternalServerError: " + body; }

template <typename List>
std::vector<qint64> Ids(const List& list) {
  std::vector<qint64> ids;
  for (const auto& record : list) ids.push_back(record->Id);
  return ids;
}

bool IsListsLine(const std::string& line) { return line.starts_with("lists loaded: "); }

int ListsLines(const std::vector<std::string>& lines) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), IsListsLine));
}

const QString kStalled = QStringLiteral(
    "The browser has not come back yet. If it showed you a link to copy, paste it below - or use an API token.");
const QString kSigningIn =
    QStringLiteral("Signing in - finish in the browser. This window completes it automatically.");

}  // namespace

TEST_F(PublishTest, ListsFillInTheServiceOrderAndTellTheAccountLineAndTheLog) {
  const struct {
    const char* name;
    json locations, equipments, projects;
    std::string status;
    std::string logLine;
  } cases[] = {
      {"all three", kThreeLocations, kTwoEquipments, kOneProject, "Signed in as ann. 3 locations, 2 equipment sets.",
       "lists loaded: 3 locations, 2 equipment, 1 projects"},
      {"projects failed: only logged", kThreeLocations, kTwoEquipments, Failing("projects down"),
       "Signed in as ann. 3 locations, 2 equipment sets.",
       "lists loaded: 3 locations, 2 equipment, 0 projects - projects: " + Refused("projects down")},
      {"equipment failed", kThreeLocations, Failing("equipment down"), kOneProject,
       "Signed in as ann, but the lists failed: " + Refused("equipment down"),
       "lists loaded: 3 locations, 0 equipment, 1 projects - error: " + Refused("equipment down")},
      {"locations and projects failed: the locations' error is shown", Failing("locations down"), kTwoEquipments,
       Failing("projects down"), "Signed in as ann, but the lists failed: " + Refused("locations down"),
       "lists loaded: 0 locations, 2 equipment, 0 projects - error: " + Refused("locations down") +
           " - projects: " + Refused("projects down")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fake().Reset();
    Make();
    EXPECT_EQ(Vm().ClientClock(), m_clientClock) << "the clock the client (and the staging polls) wait on";
    HoldSignIn(QStringLiteral("cvn_held"), QStringLiteral("ann"));
    AnswerLists(c.locations, c.equipments, c.projects);
    Run(Vm().LoadListsAsync());

    EXPECT_EQ(Vm().AccountStatus().toStdString(), c.status);
    ASSERT_FALSE(NewLogLines().empty());
    EXPECT_EQ(NewLogLines().back(), c.logLine);
    EXPECT_EQ(m_listsChanged, 1);
    EXPECT_TRUE(Vm().IsSignedIn()) << "a failed list keeps the sign-in";

    const json requests = Fake().Requests();
    ASSERT_EQ(requests.size(), 3u);
    const char* paths[] = {"/api/v1/list/locations", "/api/v1/list/equipments", "/api/v1/list/projects"};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(requests[i]["path"], paths[i]);
      EXPECT_EQ(HeaderValues(requests[i], "Authorization"), std::vector<std::string>{"Bearer cvn_held"});
      EXPECT_EQ(HeaderValues(requests[i], "Accept"), std::vector<std::string>{"application/json"});
      EXPECT_EQ(HeaderValues(requests[i], "X-Client-Id"), std::vector<std::string>{"corvane-uploader"});
    }
  }
  // The last case's lists: what failed is empty, the rest in the service's order.
  EXPECT_TRUE(Vm().Locations().empty());
  EXPECT_EQ(Ids(Vm().Equipments()), (std::vector<qint64>{5, 2}));
  EXPECT_EQ(Vm().Equipments()[1]->DisplayName(), QStringLiteral("C8 · ASI2600"));
  EXPECT_TRUE(Vm().Projects().empty());
}

TEST_F(PublishTest, AReloadMakesNewRecordsInTheSameLists) {
  Make();
  HoldSignIn(QStringLiteral("cvn_held"), QStringLiteral("ann"));
  const auto* locations = &Vm().Locations();
  AnswerLists(kThreeLocations, kTwoEquipments, kOneProject);
  Run(Vm().LoadListsAsync());
  ASSERT_EQ(Ids(Vm().Locations()), (std::vector<qint64>{7, 3, 9}));
  const LocationPtr first = Vm().Locations()[0];

  AnswerLists(kThreeLocations, kTwoEquipments, kOneProject);
  Run(Vm().LoadListsAsync());
  EXPECT_EQ(&Vm().Locations(), locations);
  EXPECT_EQ(Ids(Vm().Locations()), (std::vector<qint64>{7, 3, 9}));
  EXPECT_NE(Vm().Locations()[0], first) << "each load makes new records; choices are found again by Id";
  EXPECT_EQ(first->Name, QStringLiteral("Backyard")) << "a record of the earlier load stays alive with its holder";
  EXPECT_EQ(m_listsChanged, 2);
}

TEST_F(PublishTest, SignOutDuringASlowedListLoadLeavesTheListsEmpty) {
  Make();
  HoldSignIn(QStringLiteral("cvn_held"), QStringLiteral("ann"));
  AnswerLists(kThreeLocations, kTwoEquipments, kOneProject);
  Run(Vm().LoadListsAsync());
  ASSERT_EQ(Vm().Locations().size(), 3u);

  Fake().Reset();
  json slowed = kThreeLocations;
  slowed["delay"] = 0.5;
  AnswerLists(slowed, kTwoEquipments, kOneProject);
  m_listsChanged = 0;
  const std::size_t linesBefore = NewLogLines().size();
  QCoro::Task<> load = Vm().LoadListsAsync();
  ASSERT_TRUE(WaitUntil([] { return RequestsTo("/api/v1/list/locations").size() == 1; }));
  Vm().SignOut();
  EXPECT_EQ(Vm().AccountStatus(), QStringLiteral("Signed out."));
  EXPECT_EQ(m_listsChanged, 1);
  Run(std::move(load));

  EXPECT_TRUE(Vm().Locations().empty());
  EXPECT_TRUE(Vm().Equipments().empty());
  EXPECT_TRUE(Vm().Projects().empty());
  EXPECT_EQ(Vm().AccountStatus(), QStringLiteral("Signed out."));
  EXPECT_EQ(m_listsChanged, 1) << "the stale load announces nothing";
  EXPECT_FALSE(Vm().IsSignedIn());
  EXPECT_TRUE(RequestsTo("/api/v1/list/equipments").empty()) << "the stale load stops at its first answer";
  const auto lines = NewLogLines();
  EXPECT_EQ(ListsLines(std::vector<std::string>(lines.begin() + static_cast<long>(linesBefore), lines.end())), 0);
}

TEST_F(PublishTest, OfOverlappingLoadsTheNewestStartedWins) {
  Make();
  HoldSignIn(QStringLiteral("cvn_held"), QStringLiteral("ann"));
  // The first load's locations come back last, after the whole second load.
  Fake().Answer({{"path", "/api/v1/list/locations"},
                 {"delay", 0.5},
                 {"json", {{"locations", {{{"id", 1}, {"name", "Old"}}}}}}});
  QCoro::Task<> older = Vm().LoadListsAsync();
  ASSERT_TRUE(WaitUntil([] { return RequestsTo("/api/v1/list/locations").size() == 1; }));
  AnswerLists(kThreeLocations, kTwoEquipments, kOneProject);
  Run(Vm().LoadListsAsync());
  ASSERT_EQ(Ids(Vm().Locations()), (std::vector<qint64>{7, 3, 9}));
  Run(std::move(older));

  EXPECT_EQ(Ids(Vm().Locations()), (std::vector<qint64>{7, 3, 9}));
  EXPECT_EQ(Vm().AccountStatus(), QStringLiteral("Signed in as ann. 3 locations, 2 equipment sets."));
  EXPECT_EQ(m_listsChanged, 1);
  EXPECT_EQ(ListsLines(NewLogLines()), 1);
  EXPECT_EQ(RequestsTo("/api/v1/list/equipments").size(), 1u);
}

TEST_F(PublishTest, ATokenEchoedInAListErrorIsMaskedInTheLogAndOnScreen) {
  const QString jsonSecret = QStringLiteral("cvn_echoed_in_json_0123");
  const QString querySecret = QStringLiteral("cvn-echoed-in-query");
  Make();
  HoldSignIn(QStringLiteral("cvn_held"), QStringLiteral("ann"));
  AnswerLists(Failing(R"({"error":"bad credentials","token":")" + jsonSecret.toStdString() + R"("})"), kTwoEquipments,
              Failing("retry at https://corvane.example/api/v1/list/projects?token=" + querySecret.toStdString() +
                      "&page=2"));
  Run(Vm().LoadListsAsync());

  const std::string jsonMasked = R"("token":"<)" + std::to_string(jsonSecret.size()) + R"( chars>")";
  const std::string queryMasked = "token=<" + std::to_string(querySecret.size()) + " chars>&page=2";
  ASSERT_FALSE(NewLogLines().empty());
  EXPECT_EQ(NewLogLines().back(),
            "lists loaded: 0 locations, 2 equipment, 0 projects - error: " +
                Refused(R"({"error":"bad credentials",)" + jsonMasked + "}") + " - projects: " +
                Refused("retry at https://corvane.example/api/v1/list/projects?" + queryMasked));
  for (const std::string& line : NewLogLines()) {
    EXPECT_EQ(line.find(jsonSecret.toStdString()), std::string::npos) << line;
    EXPECT_EQ(line.find(querySecret.toStdString()), std::string::npos) << line;
  }
  EXPECT_EQ(Vm().AccountStatus().toStdString(),
            "Signed in as ann, but the lists failed: " +
                Refused(R"({"error":"bad credentials",)" + jsonMasked + "}"));
}

TEST_F(PublishTest, ServerNoteSaysWhereTheAddressCameFromWithItsUserInformationMasked) {
  const struct {
    const char* name;
    std::optional<QString> option;
    std::optional<QByteArray> environment;
    QString note;
    bool custom;
  } cases[] = {
      {"--server with user information", QStringLiteral("http://ann:s3cret!@127.0.0.1:9/"), std::nullopt,
       QStringLiteral("Using http://<3 chars>:<7 chars>@127.0.0.1:9/, from the --server option."), true},
      {"--server beats the environment", QStringLiteral("https://a.example"), QByteArray("https://b.example"),
       QStringLiteral("Using https://a.example, from the --server option."), true},
      {"environment variable", std::nullopt, QByteArray("https://bob@corvane.example"),
       QStringLiteral("Using https://<3 chars>@corvane.example, not Corvane's standard server."), true},
      {"built-in address", std::nullopt, std::nullopt,
       QStringLiteral("Using ") + SyncSettings::DefaultBaseUrl() + QStringLiteral(", not Corvane's standard server."),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SyncSettings::SetServerOverride(c.option);
    if (c.environment)
      qputenv("CORVANE_BASE_URL", *c.environment);
    else
      qunsetenv("CORVANE_BASE_URL");
    Make();
    qunsetenv("CORVANE_BASE_URL");
    EXPECT_EQ(Vm().ServerNote(), c.note);
    EXPECT_EQ(Vm().IsCustomServer(), c.custom);
    EXPECT_EQ(Vm().AccountStatus(), QStringLiteral("Not signed in."));
  }
}

TEST_F(PublishTest, TheManualPanelOpensWhenTheBrowserStaysAwayForTwentyFiveSeconds) {
  Make();
  Vm().SignIn();
  EXPECT_EQ(Vm().AccountStatus(), kSigningIn);
  EXPECT_TRUE(Vm().SignInUrl().startsWith(Fake().BaseUrl() + QStringLiteral("/desktop-auth?")))
      << Vm().SignInUrl().toStdString();
  m_clock->Advance(24s);
  EXPECT_FALSE(Vm().IsManualSignInVisible());
  EXPECT_EQ(Vm().AccountStatus(), kSigningIn);
  m_clock->Advance(1s);
  EXPECT_TRUE(Vm().IsManualSignInVisible());
  EXPECT_EQ(Vm().AccountStatus(), kStalled);
  EXPECT_FALSE(Vm().SignInUrl().isEmpty()) << "the address stays for the manual panel";

  // The user may close the panel and open it again.
  Vm().ToggleManualSignInCommand()->execute();
  EXPECT_FALSE(Vm().IsManualSignInVisible());
  Vm().ToggleManualSignInCommand()->execute();
  EXPECT_TRUE(Vm().IsManualSignInVisible());
}

TEST_F(PublishTest, SigningInAgainRestartsTheWatch) {
  Make();
  Vm().SignInCommand()->execute();
  m_clock->Advance(20s);
  Vm().SignInCommand()->execute();
  m_clock->Advance(20s);
  EXPECT_FALSE(Vm().IsManualSignInVisible()) << "the first watch ended with the second sign-in";
  EXPECT_EQ(Vm().AccountStatus(), kSigningIn);
  m_clock->Advance(5s);
  EXPECT_TRUE(Vm().IsManualSignInVisible());
  EXPECT_EQ(Vm().AccountStatus(), kStalled);
}

TEST_F(PublishTest, TheWatchStaysQuietWhenATokenArrivedMeanwhile) {
  Make();
  Vm().SignIn();
  HoldSignIn(QStringLiteral("cvn_other_route"), QStringLiteral("ann"));
  m_clock->Advance(25s);
  EXPECT_FALSE(Vm().IsManualSignInVisible());
  EXPECT_EQ(Vm().AccountStatus(), kSigningIn);
}

TEST_F(PublishTest, FailedManualRoutesChangeNothingButTheAccountLine) {
  Make();
  Vm().SetCallbackUrl(QStringLiteral("not a link"));
  Vm().CompleteSignInCommand()->execute();
  ASSERT_TRUE(WaitUntil([&] { return Vm().CompleteSignInCommand()->RunsInProgress() == 0; }));
  EXPECT_EQ(Vm().AccountStatus(), QStringLiteral("That does not look like a valid callback URL."));
  EXPECT_EQ(Vm().CallbackUrl(), QString()) << "the pasted link goes also on failure";

  Vm().SetApiTokenInput(QStringLiteral("cvn_refused"));
  Vm().UseTokenCommand()->execute();
  ASSERT_TRUE(WaitUntil([&] { return Vm().UseTokenCommand()->RunsInProgress() == 0; }));
  EXPECT_EQ(Vm().AccountStatus(), QStringLiteral("The server rejected the token (401 Unauthorized)."));
  EXPECT_EQ(Vm().ApiTokenInput(), QStringLiteral("cvn_refused")) << "a refused token stays in the box";

  EXPECT_TRUE(Vm().CanSignIn());
  EXPECT_EQ(m_signedIn, 0);
  EXPECT_EQ(m_listsChanged, 0);
  EXPECT_TRUE(RequestsTo("/api/v1/list/locations").empty());
}

TEST_F(PublishTest, SignOutAnnouncesTheSignInStateInOrderAndEmptiesTheLists) {
  Make();
  HoldSignIn(QStringLiteral("cvn_held"), QStringLiteral("ann"));
  AnswerLists(kThreeLocations, kTwoEquipments, kOneProject);
  Run(Vm().LoadListsAsync());
  EXPECT_EQ(Vm().SignInButtonText(), QStringLiteral("Re-sign in"));
  EXPECT_TRUE(Vm().CanSignOut());

  std::vector<QString> names;
  QObject::connect(&Vm(), &ObservableObject::propertyChanged,
                   [&](ObservableObject*, const PropertyChangedNotice& notice) {
                     names.push_back(notice->PropertyName());
                   });
  QSignalSpy buttons(&Vm(), &PublishViewModel::signInButtonTextChanged);
  m_listsChanged = 0;
  Vm().SignOutCommand()->execute();

  const std::vector<QString> expected = {QStringLiteral("IsSignedIn"), QStringLiteral("CanSignIn"),
                                         QStringLiteral("CanSignOut"), QStringLiteral("SignInButtonText"),
                                         QStringLiteral("AccountStatus")};
  EXPECT_EQ(names, expected);
  EXPECT_EQ(buttons.count(), 1);
  EXPECT_EQ(Vm().SignInButtonText(), QStringLiteral("Sign in"));
  EXPECT_TRUE(Vm().CanSignIn());
  EXPECT_EQ(Vm().AccountStatus(), QStringLiteral("Signed out."));
  EXPECT_TRUE(Vm().Locations().empty());
  EXPECT_TRUE(Vm().Equipments().empty());
  EXPECT_TRUE(Vm().Projects().empty());
  EXPECT_EQ(m_listsChanged, 1);
}

TEST_F(PublishTest, EveryChangeOfTheLabelsIsStoredAtOnce) {
  SyncSettings::Load();  // the install identifier, made once
  SyncSettings::Update([](SyncSettings& stored) { stored.Labels = QStringLiteral("m31, narrowband"); });
  const json before = StoredSync();
  Make();
  EXPECT_EQ(Vm().Labels(), QStringLiteral("m31, narrowband"));
  EXPECT_EQ(StoredSync(), before) << "taking the labels writes nothing";

  for (const char* typed : {"m", "m3", "m31, ", ""}) {
    SCOPED_TRACE(typed);
    Vm().SetLabels(QString::fromUtf8(typed));
    json stored = StoredSync();
    EXPECT_EQ(stored["Labels"], typed);
    EXPECT_EQ(stored["InstallId"], before["InstallId"]);
  }
  EXPECT_EQ(Vm().Settings().Labels, QString());
}

TEST_F(PublishTest, ABrowserSignInShowsTheUploadSurface) {
  AppSettings settings;
  settings.KeepScans = false;
  MainViewModel main(settings);
  ASSERT_NE(main.Publish(), nullptr);
  EXPECT_EQ(main.Publish()->parent(), &main);
  EXPECT_FALSE(main.IsUploadSurface());
  emit main.Publish()->SignedIn();
  EXPECT_TRUE(main.IsUploadSurface());
}
