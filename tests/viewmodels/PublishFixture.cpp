#include "PublishFixture.h"

#include "service/ClientIdentity.h"
#include "signin/SignInFixture.h"
#include "storage/SyncPaths.h"
#include "storage/SyncSettings.h"

using namespace Brannic::App::Sync;
using Brannic::App::ViewModels::PublishEnvironment;
using Brannic::App::ViewModels::PublishViewModel;
using nlohmann::json;

namespace Corvane::Test {
void PublishTest::SetUp() {
  Fake().Reset();
  ClientIdentity::SetClientId(QStringLiteral("corvane-uploader"));
  SyncSettings::SetServerOverride(Fake().BaseUrl());
  m_logStart = SignInLogSize();
}

void PublishTest::TearDown() {
  m_vm.reset();
  SyncSettings::SetServerOverride(std::nullopt);
}

PublishViewModel& PublishTest::Make() {
  PublishEnvironment environment;
  environment.auth.clock = m_clock;
  environment.auth.openBrowser = [opened = m_opened](const QString& url) { opened->push_back(url); };
  environment.clientClock = m_clientClock;
  m_vm.reset();
  m_vm = std::make_unique<PublishViewModel>(std::move(environment));
  m_signedIn = 0;
  m_listsChanged = 0;
  QObject::connect(m_vm.get(), &PublishViewModel::SignedIn, [this] { ++m_signedIn; });
  QObject::connect(m_vm.get(), &PublishViewModel::ListsChanged, [this] { ++m_listsChanged; });
  return *m_vm;
}

void PublishTest::HoldSignIn(const QString& token, const QString& username) {
  m_vm->Auth().SetApiToken(token);
  m_vm->Auth().SetUsername(username);
  // Announced as the sign-in object announces a taken token.
  emit m_vm->SignInChanged();
}

void PublishTest::AnswerLists(json locations, json equipments, json projects) {
  locations["path"] = "/api/v1/list/locations";
  equipments["path"] = "/api/v1/list/equipments";
  projects["path"] = "/api/v1/list/projects";
  Fake().Answer(json::array({locations, equipments, projects}));
}

bool PublishTest::WaitUntil(const std::function<bool()>& done) { return SignInTest::WaitUntil(done); }

void PublishTest::Run(QCoro::Task<>&& task) { QCoro::waitFor(std::move(task)); }

json PublishTest::RequestsTo(const std::string& path) {
  json found = json::array();
  for (const json& request : Fake().Requests())
    if (request["path"] == path) found.push_back(request);
  return found;
}

std::vector<std::string> PublishTest::NewLogLines() const { return SignInLogLinesFrom(m_logStart); }

json PublishTest::StoredSync() const {
  const std::string path = (SyncPaths::Directory() + QStringLiteral("/sync.json")).toStdString();
  return json::parse(RunPython("import json, sys\nprint(json.dumps(json.load(open(sys.argv[1], encoding='utf-8'))))\n",
                               {path}));
}

}  // namespace Corvane::Test
