#pragma once

// The Upload tab over the fake service (tools/fake_service) on loopback: an
// account double that signs in without a secret store and sends through a
// real API client, a clock that can hold the staging polls' 3 s waits, and
// frames written by astropy (tools/fixtures/gen_upload_run.py).

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <QObject>
#include <QString>

#include "service/AsyncResult.h"
#include "service/Clock.h"
#include "service/CorvaneAuth.h"
#include "service/CorvaneClient.h"
#include "service/HttpClient.h"
#include "service_integration/FakeService.h"
#include "sessions/FrameRow.h"
#include "storage/AppSettings.h"
#include "storage/StorageTestSupport.h"
#include "support/TestSupport.h"
#include "viewmodels/BatchTestSupport.h"
#include "viewmodels/BatchAccount.h"
#include "viewmodels/BatchViewModel.h"
#include "viewmodels/UploadChannel.h"

namespace Corvane::Test {

// Time moves only by the waits asked for. A wait of the staging interval is
// held, while HoldStagingWaits is set, until ReleaseHeld; every other wait
// (request spacing, rate-limit back-off) completes at once.
class HoldingClock final : public Brannic::App::Sync::Clock {
 public:
  TimePoint Now() const override { return m_now; }
  QDateTime UtcNow() const override;
  QCoro::Task<bool> Delay(std::chrono::milliseconds duration, Brannic::App::Sync::CancellationToken token) override;

  void Advance(std::chrono::milliseconds by) { m_now += by; }
  // Waits being held now.
  int Held() const { return static_cast<int>(m_held.size()); }
  // Lets every held wait complete (its coroutine resumes inside this call).
  void ReleaseHeld();

  bool HoldStagingWaits = false;
  std::vector<std::chrono::milliseconds> Delays;  // every wait asked for, in order
  // Called with every wait as it is asked for, before it is held or passes.
  std::function<void(std::chrono::milliseconds)> OnDelay;

 private:
  TimePoint m_now{};
  std::vector<std::shared_ptr<Brannic::App::Sync::AsyncResult<bool>>> m_held;
};

// The account as the Upload tab sees it, signed in by setting the token
// directly (nothing is saved), with lists the test fills (listsChanged
// announces a refill). Requests time out after kRequestTimeout.
class TestAccount final : public QObject,
                          public Brannic::App::ViewModels::BatchAccount,
                          public Brannic::App::ViewModels::UploadChannel {
  Q_OBJECT

 public:
  TestAccount();

  void SignIn(const QString& user);
  void SignOut();

  bool IsSignedIn() const override { return m_auth.ApiToken() && !m_auth.ApiToken()->isEmpty(); }
  QString Username() const override { return m_auth.Username().value_or(QString()); }
  QString BaseUrl() const override;
  std::uint64_t SignInNumber() const override { return m_auth.SignInNumber(); }
  const std::vector<Brannic::App::LocationPtr>& Locations() const override { return m_locations; }
  const std::vector<Brannic::App::EquipmentPtr>& Equipments() const override { return m_equipment; }
  const std::vector<Brannic::App::ProjectPtr>& Projects() const override { return m_projects; }
  void AddLocation(Brannic::App::LocationPtr record) override { m_locations.push_back(std::move(record)); }
  void AddEquipment(Brannic::App::EquipmentPtr record) override { m_equipment.push_back(std::move(record)); }
  QMetaObject::Connection SubscribeListsChanged(QObject* context, std::function<void()> handler) override;
  // SignIn and SignOut announce nothing: a change of sign-in these cases
  // make is found by the upload run's own checks.
  QMetaObject::Connection SubscribeSignInChanged(QObject*, std::function<void()>) override { return {}; }

  QString Labels() const override { return m_labels; }
  Brannic::App::Sync::CorvaneClient& Client() override { return m_client; }
  std::shared_ptr<Brannic::App::Sync::Clock> StagingClock() const override { return m_clock; }

  std::vector<Brannic::App::LocationPtr> m_locations;
  std::vector<Brannic::App::EquipmentPtr> m_equipment;
  std::vector<Brannic::App::ProjectPtr> m_projects;
  QString m_labels;
  std::shared_ptr<HoldingClock> m_clock = std::make_shared<HoldingClock>();

  static constexpr std::chrono::seconds kRequestTimeout{5};

 signals:
  void listsChanged();

 private:
  Brannic::App::Sync::HttpClient m_http{kRequestTimeout};
  Brannic::App::Sync::CorvaneAuth m_auth{m_http};
  Brannic::App::Sync::CorvaneClient m_client{m_http, m_auth, m_clock};
};

// An Upload tab signed in as "ann" with one location (Id 7) and one
// equipment record (Id 9), in fresh per-user folders, with the ledger's
// cache dropped before and after.
class UploadTabTest : public testing::Test {
 protected:
  using RowPtr = Brannic::App::ViewModels::BatchGroupRowPtr;
  using FrameList = Brannic::App::ViewModels::BatchViewModel::FrameList;

  static constexpr const char* kBulkPath = "/api/v1/nina/upload/bulk";
  static constexpr const char* kStagingPath = "/api/v1/nina/staging/progress";

  UploadTabTest();
  ~UploadTabTest() override;

  static FakeService& Fake() { return FakeService::Get(); }
  Brannic::App::ViewModels::BatchViewModel& Batch() { return *m_batch; }

  // New frame rows of the fixture folders (under upload_run/), as a scan
  // would make them: the engine's description of each file.
  static FrameList Frames(std::initializer_list<const char*> folders);
  // Frames = `frames`, Rebuild, and every row given location 7 and
  // equipment 9.
  void Show(const FrameList& frames);
  // The row whose target is `target`; fails the test when there is none.
  RowPtr Row(const QString& target) const;

  // Runs the Upload command and serves the event loop until its run ended.
  void Upload();
  // Starts the Upload command and returns at its first suspension.
  void StartUpload();
  // Serves the event loop until the command's run ended.
  void WaitForUpload();
  // Serves the event loop until `done` holds (at most 10 s).
  static void WaitFor(const std::function<bool()>& done);

  // Scripted answers of the two endpoints.
  static nlohmann::json BulkAnswer(const nlohmann::json& body, int status = 200);
  static nlohmann::json Staging(long long total, const nlohmann::json& counts, int times = 1);
  // Recorded requests to `path`, oldest first.
  static std::vector<nlohmann::json> Requests(const char* path);

  // Rows of the ledger file, "account|frame|target" each, sorted (Python's
  // sqlite3); empty when there is no file.
  std::vector<std::string> LedgerRows() const;
  // uploader.json as Python's json reads it.
  nlohmann::json SettingsFile() const;
  // The fixture's expectations: file (relative to upload_run/) -> sha256, size.
  static const nlohmann::json& Expected();

  UserFolders m_folders;
  Brannic::App::AppSettings m_settings;
  TestAccount m_account;
  Brannic::App::LocationPtr m_location;
  Brannic::App::EquipmentPtr m_equipment;
  std::unique_ptr<Brannic::App::ViewModels::BatchViewModel> m_batch;
};

}  // namespace Corvane::Test
