// The sessions table's "on Corvane" after the upload run and after the
// user's lists come back for another account: the Upload tab says when frames
// went onto or off the service, and the main view model rebuilds the table
// (its lines' texts are constant to the view, so only a rebuild shows them).

#include <gtest/gtest.h>

#include <QObject>
#include <QSignalSpy>

#include "UploadTestSupport.h"
#include "service/ClientIdentity.h"
#include "sessions/UploadLedger.h"
#include "storage/SyncSettings.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/SessionRow.h"
#include "viewmodels/SessionsModel.h"

using namespace Brannic::App;
using namespace Brannic::App::ViewModels;
using namespace Corvane::Test;
using nlohmann::json;

namespace {

class SessionsFollowUploadTest : public UploadTabTest {};

TEST_F(SessionsFollowUploadTest, TheLastWordOfARunComesAfterItsLastPoll) {
  const struct {
    const char* name;
    const char* folder;
    json counts;
    std::string status;  // the sessions line's status as the last word leaves it
  } cases[] = {
      {"a poll puts failed frames back", "M31", {{"completed", 4}, {"failed", 1}}, ""},
      {"all filed", "NGC7000", {{"completed", 5}}, "on Corvane"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fake().Reset();
    const FrameList frames = Frames({c.folder});
    Show(frames);
    Fake().Answer(json::array({BulkAnswer({{"success", true}, {"received", 5}, {"failed", 0}, {"batchId", "b-1"}}),
                               Staging(5, c.counts)}));
    // What the main view model does on each word: the table over the frames.
    std::vector<std::string> told;
    QObject context;
    const auto tell = [&] {
      const auto lines = SessionRow::Build(frames);
      told.push_back(lines.empty() ? "(no line)" : lines.front()->Status().toStdString());
    };
    QObject::connect(&Batch(), &BatchViewModel::isUploadingChanged, &context, [&] {
      if (!Batch().IsUploading()) tell();
    });
    QObject::connect(&Batch(), &BatchViewModel::syncNotesChanged, &context, tell);

    Upload();
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), c.status);
  }
}

// The real main view model: five M 31 lights scanned while signed in as
// "ann"; "bob", who uploaded them, signs in on the same service.
class SessionsAfterRematchTest : public testing::Test {
 protected:
  SessionsAfterRematchTest() {
    FakeService::Get().Reset();
    Sync::ClientIdentity::SetClientId(QStringLiteral("corvane-uploader"));
    Sync::SyncSettings::SetServerOverride(FakeService::Get().BaseUrl());
    UploadLedger::Current().Invalidate();
    m_settings.KeepScans = false;
    m_settings.MeasureStars = false;
    m_vm = std::make_unique<MainViewModel>(m_settings);
  }
  ~SessionsAfterRematchTest() override {
    m_vm->JoinWorkers();
    m_vm.reset();
    Sync::SyncSettings::SetServerOverride(std::nullopt);
    UploadLedger::Current().Invalidate();
  }

  void SignIn(const char* user) {
    m_vm->Publish()->Auth().SetApiToken(QStringLiteral("token-") + QString::fromUtf8(user));
    m_vm->Publish()->Auth().SetUsername(QString::fromUtf8(user));
    for (const char* list : {"locations", "equipments", "projects"}) {
      FakeService::Get().Answer(
          {{"path", std::string("/api/v1/list/") + list}, {"json", {{"success", true}, {list, json::array()}}}});
    }
    QCoro::waitFor(m_vm->Publish()->LoadListsAsync());
  }
  std::string SessionStatus() const {
    const auto& lines = m_vm->Sessions()->Items();
    return lines.empty() ? "(no line)" : lines.front()->Status().toStdString();
  }

  UserFolders m_folders;  // first: settings, sign-in files and the ledger land here
  AppSettings m_settings;
  std::unique_ptr<MainViewModel> m_vm;
};

TEST_F(SessionsAfterRematchTest, FramesAnotherAccountUploadedShowOnCorvane) {
  SignIn("ann");
  m_vm->SetFolderPath(QString::fromStdString((FixtureDir() / "upload_run" / "M31").string()));
  QCoro::waitFor(m_vm->ScanAsync());
  m_vm->JoinWorkers();
  ASSERT_EQ(m_vm->Batch()->Frames().size(), 5u);
  ASSERT_EQ(SessionStatus(), "");

  QStringList keys;
  for (const FrameRowPtr& frame : m_vm->Batch()->Frames()) keys.append(UploadLedger::Key(*frame));
  UploadLedger::Current().Record(FakeService::Get().BaseUrl(), QStringLiteral("bob"), keys, QStringLiteral("M31"));
  // The lines' texts are constant to the view: the table is told by a reset.
  QSignalSpy reset(m_vm->Sessions(), &QAbstractItemModel::modelReset);
  SignIn("bob");
  EXPECT_TRUE(m_vm->Batch()->Frames().front()->IsSynced());
  EXPECT_EQ(reset.count(), 1);
  EXPECT_EQ(SessionStatus(), "on Corvane");

  SignIn("bob");
  EXPECT_EQ(reset.count(), 1) << "nothing changed: no rebuild";

  SignIn("ann");
  EXPECT_FALSE(m_vm->Batch()->Frames().front()->IsSynced());
  EXPECT_EQ(reset.count(), 2);
  EXPECT_EQ(SessionStatus(), "");
}

}  // namespace
