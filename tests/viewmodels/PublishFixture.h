#pragma once

// The account view model against the fake service (tools/fake_service) on
// loopback, in fresh per-user folders, with the service address given as by
// --server. The stall watch and the sign-in object run on a manual clock; the
// API client's request spacing on a clock whose waits end at once. The
// system browser is replaced by a recorder.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <QString>

#include <qcoro/qcorotask.h>

#include "service_integration/FakeClock.h"
#include "service_integration/FakeService.h"
#include "signin/ManualClock.h"
#include "storage/StorageTestSupport.h"
#include "viewmodels/PublishViewModel.h"

namespace Corvane::Test {

class PublishTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  static FakeService& Fake() { return FakeService::Get(); }

  // Makes the view model (replacing an earlier one) and counts its events.
  Brannic::App::ViewModels::PublishViewModel& Make();
  Brannic::App::ViewModels::PublishViewModel& Vm() { return *m_vm; }

  // A held sign-in as a saved one would give, without the secret store;
  // the account view model announces the change of sign-in.
  void HoldSignIn(const QString& token, const QString& username);

  // Queues the answers of the three list requests (each a fake-service
  // answer without its path).
  static void AnswerLists(nlohmann::json locations, nlohmann::json equipments, nlohmann::json projects);

  // Spins the event loop until `done` holds (at most 20 s); false when it
  // never did.
  static bool WaitUntil(const std::function<bool()>& done);
  // Runs `task` to its end on the event loop.
  static void Run(QCoro::Task<>&& task);

  // The requests recorded to `path` since SetUp.
  static nlohmann::json RequestsTo(const std::string& path);

  // The sign-in log's lines written since SetUp, without their time stamps.
  std::vector<std::string> NewLogLines() const;

  // "sync.json" as Python's json module reads it.
  nlohmann::json StoredSync() const;

  UserFolders m_folders;  // first: the view model reads and writes under it
  std::shared_ptr<ManualClock> m_clock = std::make_shared<ManualClock>();
  std::shared_ptr<FakeClock> m_clientClock = std::make_shared<FakeClock>();
  std::shared_ptr<std::vector<QString>> m_opened = std::make_shared<std::vector<QString>>();
  std::unique_ptr<Brannic::App::ViewModels::PublishViewModel> m_vm;
  int m_signedIn = 0;
  int m_listsChanged = 0;

 private:
  qint64 m_logStart = 0;
};

}  // namespace Corvane::Test
