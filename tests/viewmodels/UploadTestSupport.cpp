/*
 * Runs the Upload tab against a scripted service, under a clock the test controls. The fixture
 * signs an account in, fills its lists and builds the view model over it. A test then shows
 * frames, starts an upload and serves the event loop until the command has no run left. Staging
 * waits can be parked in the clock, which lets a test act in the middle of a run. Results are read
 * back from the recorded requests and from the files on disk.
 */
#include "UploadTestSupport.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <QTest>

#include "engine/read/FitsReader.h"
#include "engine/FrameDescription.h"
#include "sessions/UploadLedger.h"
#include "storage/SyncPaths.h"

using namespace Brannic::App;
using nlohmann::json;

namespace Corvane::Test {

// Wall time is a fixed start plus whatever m_now has gained, so both clocks move together: after
// one completed wait of 3 s this gives 21:05:03.
QDateTime HoldingClock::UtcNow() const {
  return QDateTime(QDate(2026, 1, 31), QTime(21, 5, 0), Qt::UTC)
      .addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(m_now - TimePoint{}).count());
}

// The token is looked at only on entry. A wait cancelled by then returns false and is not
// recorded; one cancelled while held still returns true once released.
QCoro::Task<bool> HoldingClock::Delay(std::chrono::milliseconds duration, Sync::CancellationToken token) {
  if (token.IsCancellationRequested()) co_return false;
  Delays.push_back(duration);
  // Runs before the hold is decided, so the callback can switch HoldStagingWaits for this very
  // wait.
  if (OnDelay) OnDelay(duration);
  if (HoldStagingWaits && duration == ViewModels::BatchViewModel::kStagingInterval) {
    auto gate = std::make_shared<Sync::AsyncResult<bool>>();
    m_held.push_back(gate);
    co_await Sync::AsyncResult<bool>::Await(gate);
  }
  // Reached only after a held wait is released, so Now stands still while it is parked.
  m_now += duration;
  co_return true;
}

void HoldingClock::ReleaseHeld() {
  // The list is emptied before any gate is set, because Set resumes the coroutine at once and that
  // may park a new wait in m_held. Such a wait stays held until the next call.
  for (const auto& gate : std::exchange(m_held, {})) gate->Set(true);
}

TestAccount::TestAccount() { m_auth.SetBaseUrl(FakeService::Get().BaseUrl()); }

void TestAccount::SignIn(const QString& user) {
  m_auth.SetApiToken(QStringLiteral("tok-") + user);
  m_auth.SetUsername(user);
}

void TestAccount::SignOut() {
  m_auth.SetApiToken(std::nullopt);
  m_auth.SetUsername(std::nullopt);
}

QString TestAccount::BaseUrl() const { return FakeService::Get().BaseUrl(); }

QMetaObject::Connection TestAccount::SubscribeListsChanged(QObject* context, std::function<void()> handler) {
  return connect(this, &TestAccount::listsChanged, context, [handler = std::move(handler)] { handler(); });
}

UploadTabTest::UploadTabTest() {
  Fake().Reset();
  UploadLedger::Current().Invalidate();
  m_account.SignIn(QStringLiteral("ann"));
  auto location = std::make_shared<Sync::Location>();
  location->Id = 7;
  location->Name = QStringLiteral("Backyard");
  location->Latitude = 52.2297;
  location->Longitude = 21.0122;
  m_location = location;
  auto equipment = std::make_shared<Sync::Equipment>();
  equipment->Id = 9;
  equipment->Name = QStringLiteral("RedCat rig");
  m_equipment = equipment;
  m_account.m_locations = {m_location};
  m_account.m_equipment = {m_equipment};
  // Built last, once the account is signed in and its lists are filled.
  m_batch = std::make_unique<ViewModels::BatchViewModel>(m_account, m_account, m_settings);
}

UploadTabTest::~UploadTabTest() {
  // Nothing of a run may outlive the view model it writes to.
  if (m_batch->UploadReadyCommand()->RunsInProgress() > 0) {
    // Cleared before the release; otherwise the resumed run could park its next staging wait and
    // WaitForUpload would time out.
    m_account.m_clock->HoldStagingWaits = false;
    m_account.m_clock->ReleaseHeld();
    WaitForUpload();
  }
  m_batch.reset();
  UploadLedger::Current().Invalidate();
}

UploadTabTest::FrameList UploadTabTest::Frames(std::initializer_list<const char*> folders) {
  FrameList frames;
  for (const char* folder : folders) {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(FixtureDir() / "upload_run" / folder)) {
      paths.push_back(entry.path().string());
    }
    // Directory iteration has no defined order, so the paths are sorted within each folder. The
    // folders themselves keep the order given.
    std::sort(paths.begin(), paths.end());
    for (const std::string& path : paths) {
      auto result = Brannic::Engine::FrameDescription::Describe(Brannic::Engine::FitsReader::Read(path), path);
      frames.push_back(std::make_shared<FrameRow>(std::move(result)));
    }
  }
  return frames;
}

void UploadTabTest::Show(const FrameList& frames) {
  Batch().SetFrames(frames);
  Batch().Rebuild();
  for (const RowPtr& row : Batch().Groups()) {
    row->SetSelectedLocation(m_location);
    row->SetSelectedEquipment(m_equipment);
  }
}

// Compares the group's current target, so a renamed row is found under its new name. A miss
// records a failure listing the targets and returns null, which the caller must not dereference.
UploadTabTest::RowPtr UploadTabTest::Row(const QString& target) const {
  for (const RowPtr& row : m_batch->Groups()) {
    if (row->Group()->Target == target) return row;
  }
  std::string targets;
  for (const RowPtr& row : m_batch->Groups()) targets += " '" + row->Group()->Target.toStdString() + "'";
  ADD_FAILURE() << "no row for " << target.toStdString() << "; rows:" << targets;
  return nullptr;
}

void UploadTabTest::StartUpload() { Batch().UploadReadyCommand()->execute(); }

void UploadTabTest::WaitForUpload() {
  WaitFor([this] { return m_batch->UploadReadyCommand()->RunsInProgress() == 0; });
}

void UploadTabTest::Upload() {
  StartUpload();
  WaitForUpload();
}

// A timeout is recorded as a failure, but the test carries on after it.
void UploadTabTest::WaitFor(const std::function<bool()>& done) { EXPECT_TRUE(QTest::qWaitFor(done, 10000)); }

json UploadTabTest::BulkAnswer(const json& body, int status) {
  return {{"path", kBulkPath}, {"status", status}, {"json", body}};
}

json UploadTabTest::Staging(long long total, const json& counts, int times) {
  return {{"path", kStagingPath},
          {"json", {{"success", true}, {"total", total}, {"counts", counts}}},
          {"times", times}};
}

std::vector<json> UploadTabTest::Requests(const char* path) {
  std::vector<json> found;
  for (const json& request : Fake().Requests()) {
    if (request["path"] == path) found.push_back(request);
  }
  return found;
}

std::vector<std::string> UploadTabTest::LedgerRows() const {
  // Python opens the file itself, so this shows what has reached the disk and not the ledger's
  // cache. The existence check matters because connect would create an empty database, and the
  // query would then fail for want of a table.
  const std::string out = RunPython(
      "import os, sqlite3, sys\n"
      "if os.path.exists(sys.argv[1]):\n"
      "    c = sqlite3.connect(sys.argv[1])\n"
      "    for row in c.execute('SELECT account, frame, target FROM uploaded ORDER BY 1, 2'):\n"
      "        print('|'.join(str(v) for v in row))\n",
      {(m_folders.Data() / "Corvane" / "uploads.db").string()});
  std::vector<std::string> rows;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  return rows;
}

json UploadTabTest::SettingsFile() const {
  const auto path = std::filesystem::path(Sync::SyncPaths::Directory().toStdString()) / "uploader.json";
  return json::parse(RunPython("import json, sys\nprint(json.dumps(json.load(open(sys.argv[1]))))\n",
                               {path.string()}));
}

const json& UploadTabTest::Expected() {
  // Parsed once, on the first call, and shared by later tests in the process.
  static const json expected = json::parse(std::ifstream(FixtureDir() / "upload_run" / "expected.json"));
  return expected;
}

}  // namespace Corvane::Test
