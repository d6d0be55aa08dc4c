// The account view model's sign-ins that save or load the sign-in: a pasted
// API token, the browser coming back late over the loopback, a saved sign-in
// validated at start. They need a real Secret Service, so they run only
// inside tools/with-keyring.sh (ctest's viewmodels_tests.keyring) and are
// skipped elsewhere, never touching a user's own keyring.

#include "PublishFixture.h"
#include "service/CorvaneAuth.h"
#include "signin/SignInFixture.h"
#include "storage/CredentialStore.h"
#include "storage/SyncSettings.h"

using namespace Brannic::App::Sync;
using namespace Corvane::Test;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

const json kLocations = {{"json", {{"locations", {{{"id", 7}, {"name", "Backyard"}}, {{"id", 3}, {"name", "Alps"}}}}}}};
const json kEquipments = {{"json", {{"equipments", {{{"id", 5}, {"name", "RedCat"}}}}}}};
const json kProjects = {{"json", {{"projects", json::array()}}}};

class PublishKeyringTest : public PublishTest {
 protected:
  void SetUp() override {
    if (!qEnvironmentVariableIsSet("CORVANE_KEYRING_SESSION")) GTEST_SKIP() << "runs inside tools/with-keyring.sh";
    PublishTest::SetUp();
    CredentialStore::Delete();
  }
  void TearDown() override {
    PublishTest::TearDown();
    if (qEnvironmentVariableIsSet("CORVANE_KEYRING_SESSION")) CredentialStore::Delete();
  }
};

}  // namespace

TEST_F(PublishKeyringTest, APastedApiTokenSignsInSavesTheSignInAndLoadsTheLists) {
  Make();
  Fake().Answer({{"path", "/api/auth/validate"}});
  AnswerLists(kLocations, kEquipments, kProjects);
  Vm().SetApiTokenInput(QStringLiteral("  cvn_pasted_token  "));
  Vm().UseTokenCommand()->execute();
  ASSERT_TRUE(WaitUntil([&] { return Vm().UseTokenCommand()->RunsInProgress() == 0; }));

  // Validation names no user, so the sign-in takes the general name.
  EXPECT_EQ(Vm().AccountStatus(), QStringLiteral("Signed in as Corvane user. 2 locations, 1 equipment sets."));
  EXPECT_EQ(Vm().ApiTokenInput(), QString());
  EXPECT_TRUE(Vm().IsSignedIn());
  EXPECT_EQ(Vm().SignInButtonText(), QStringLiteral("Re-sign in"));
  EXPECT_EQ(Vm().Locations().size(), 2u);
  EXPECT_EQ(Vm().Equipments().size(), 1u);
  EXPECT_EQ(m_listsChanged, 1);
  EXPECT_EQ(m_signedIn, 0) << "only a browser sign-in brings the Upload surface forward";
  const auto saved = CredentialStore::Load();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->ApiToken, QStringLiteral("cvn_pasted_token"));
  for (const char* path : {"/api/auth/validate", "/api/v1/list/locations", "/api/v1/list/projects"}) {
    SCOPED_TRACE(path);
    const json requests = RequestsTo(path);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(HeaderValues(requests[0], "Authorization"), std::vector<std::string>{"Bearer cvn_pasted_token"});
  }
  for (const std::string& line : NewLogLines()) EXPECT_EQ(line.find("cvn_pasted_token"), std::string::npos) << line;
}

TEST_F(PublishKeyringTest, TheBrowserComingBackAfterThirtySecondsClosesThePanelAndLoadsTheLists) {
  Make();
  int activated = 0;
  Vm().ActivateMainWindow = [&] { ++activated; };
  AnswerLists(kLocations, kEquipments, kProjects);
  Vm().SignIn();
  const QString url = Vm().SignInUrl();
  m_clock->Advance(25s);
  ASSERT_TRUE(Vm().IsManualSignInVisible());
  m_clock->Advance(5s);

  // The browser follows the service's page back to the loopback listener.
  const ToolResult browser =
      SignInTest::RunTool(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("--max-time"),
                                                   QStringLiteral("10"), QStringLiteral("-L"), url});
  EXPECT_EQ(browser.exitCode, 0);
  ASSERT_TRUE(WaitUntil([&] { return m_listsChanged == 1; }));

  EXPECT_FALSE(Vm().IsManualSignInVisible());
  EXPECT_EQ(Vm().SignInUrl(), QString());
  EXPECT_EQ(activated, 1);
  EXPECT_EQ(m_signedIn, 1);
  EXPECT_EQ(Vm().AccountStatus(), QStringLiteral("Signed in as ann. 2 locations, 1 equipment sets."));
  ASSERT_TRUE(CredentialStore::Load());
  EXPECT_EQ(CredentialStore::Load()->Username, QStringLiteral("ann"));
}

TEST_F(PublishKeyringTest, ASavedSignInTheServiceRefusesIsRemovedAtStart) {
  CredentialStore::Save(QStringLiteral("cvn_revoked"), QStringLiteral("ann"), Fake().BaseUrl());
  Make();
  EXPECT_EQ(Vm().AccountStatus(), QStringLiteral("Signed in as ann."));
  EXPECT_TRUE(Vm().CanSignOut());
  ASSERT_TRUE(WaitUntil([&] { return Vm().AccountStatus() == QStringLiteral("Not signed in."); }));
  EXPECT_TRUE(Vm().CanSignIn());
  EXPECT_FALSE(CredentialStore::Load());
  EXPECT_TRUE(RequestsTo("/api/v1/list/locations").empty());
  EXPECT_EQ(m_listsChanged, 0);
}

TEST_F(PublishKeyringTest, ASavedSignInOutlivesAnUnreachableService) {
  const QString address = QStringLiteral("http://127.0.0.1:") + QString::number(ClosedPort());
  SyncSettings::SetServerOverride(address);
  CredentialStore::Save(QStringLiteral("cvn_kept"), QStringLiteral("ann"), address);
  Make();
  ASSERT_TRUE(WaitUntil([&] { return m_listsChanged == 1; }));
  const QString failed = QStringLiteral("Signed in as ann, but the lists failed: Could not reach ") + address;
  EXPECT_TRUE(Vm().AccountStatus().startsWith(failed)) << Vm().AccountStatus().toStdString();
  EXPECT_TRUE(Vm().IsSignedIn());
  ASSERT_TRUE(CredentialStore::Load());
  EXPECT_EQ(CredentialStore::Load()->ApiToken, QStringLiteral("cvn_kept"));
}

TEST_F(PublishKeyringTest, ASignInSavedForAnotherAddressIsIgnored) {
  CredentialStore::Save(QStringLiteral("cvn_elsewhere"), QStringLiteral("ann"),
                        QStringLiteral("https://other.example"));
  Make();
  EXPECT_EQ(Vm().AccountStatus(), QStringLiteral("Not signed in."));
  EXPECT_FALSE(Vm().IsSignedIn());
  EXPECT_TRUE(Fake().Requests().empty());
}
