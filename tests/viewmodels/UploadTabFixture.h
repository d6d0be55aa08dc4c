#pragma once

// The Upload tab over a test account, in fresh per-user folders, with its
// service records made through the fake service (tools/fake_service) on
// loopback: the API client signed in with a token the fake accepts as given,
// the place search pointed at the fake's scripted "/search".

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <nlohmann/json.hpp>

#include "service/CorvaneAuth.h"
#include "service/CorvaneClient.h"
#include "service/HttpClient.h"
#include "service/PlaceLookup.h"
#include "service_integration/FakeClock.h"
#include "service_integration/FakeService.h"
#include "sessions/UploadLedger.h"
#include "storage/AppSettings.h"
#include "storage/StorageTestSupport.h"
#include "tests/viewmodels/BatchTestSupport.h"
#include "viewmodels/BatchViewModel.h"

namespace Corvane::Test {

inline const Keywords kWideRig = {{"TELESCOP", "Askar FRA400"}, {"INSTRUME", "QHY268M"}, {"FOCALLEN", "400"},
                                  {"XPIXSZ", "3.76"}, {"NAXIS1", "6252"}};
inline const Keywords kLongRig = {{"TELESCOP", "Celestron EdgeHD 8"}, {"INSTRUME", "ASI533MC"},
                                  {"FOCALLEN", "2032"}, {"XPIXSZ", "3.76"}};
// A site with coordinates and an elevation; one with a name only.
inline const Keywords kHillSite = {{"SITELAT", "47.2613"}, {"SITELONG", "11.3936"}, {"SITEELEV", "612.4"},
                                   {"OBSERVAT", "Hill"}};
inline const Keywords kNamedSite = {{"OBSERVAT", "Garden"}};

class UploadTabEditsTest : public testing::Test {
 protected:
  UploadTabEditsTest() {
    Brannic::App::UploadLedger::Current().Invalidate();
    Fake().Reset();
    m_auth.SetBaseUrl(Fake().BaseUrl());
    m_auth.SetApiToken(QStringLiteral("tok-upload-tab"));
    m_batch->SetRecordServices(m_client, m_places);
  }
  ~UploadTabEditsTest() override { Brannic::App::UploadLedger::Current().Invalidate(); }

  static FakeService& Fake() { return FakeService::Get(); }

  // `count` frames of `target` taken with `keywords` (rig and site).
  void AddFrames(const std::string& target, int count, const Keywords& keywords) {
    for (int i = 0; i < count; ++i) {
      const std::string name = target + "_" + std::to_string(m_frames.size()) + ".fits";
      m_frames.push_back(LightFrame(
          "/night/" + name,
          Joined(keywords, {{"OBJECT", target}, {"DATE-OBS", "2025-09-14T23:" + std::to_string(10 + i % 50) + ":00"}})));
    }
  }
  // Drops the frames of `target`.
  void RemoveFrames(const std::string& target) {
    std::erase_if(m_frames, [&](const Brannic::App::FrameRowPtr& frame) {
      return frame->Result().Path.find("/night/" + target + "_") == 0;
    });
  }
  void Rebuild() {
    m_batch->SetFrames(m_frames);
    m_batch->Rebuild();
  }
  // The row whose group grouping made for `target` (merged rows: the first
  // row's target).
  Brannic::App::ViewModels::BatchGroupRowPtr RowOf(const char* target) const {
    for (const auto& row : m_batch->Groups()) {
      if (row->OriginalTarget() == QString::fromUtf8(target)) return row;
    }
    ADD_FAILURE() << "no row of " << target;
    return m_batch->Groups().front();
  }
  std::vector<std::string> Targets() const {
    std::vector<std::string> targets;
    for (const auto& row : m_batch->Groups()) targets.push_back(row->Group()->Target.toStdString());
    return targets;
  }

  // The requests the fake recorded to `path` since the fixture began.
  static std::vector<nlohmann::json> RequestsTo(const std::string& path) {
    std::vector<nlohmann::json> found;
    for (const nlohmann::json& request : Fake().Requests()) {
      if (request["path"] == path) found.push_back(request);
    }
    return found;
  }
  static constexpr const char* kLocationsPath = "/api/v1/list/locations";
  static constexpr const char* kEquipmentsPath = "/api/v1/list/equipments";

  // Spins the event loop until `done` holds (at most 20 s); false when it
  // never did.
  static bool WaitUntil(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
      if (clock.elapsed() > 20000) return false;
      QEventLoop loop;
      QTimer::singleShot(5, &loop, &QEventLoop::quit);
      loop.exec();
    }
    return true;
  }

  UserFolders m_folders;  // first: settings and ledger land here
  Brannic::App::AppSettings m_settings;
  FakeAccount m_account;
  Brannic::App::Sync::HttpClient m_http;
  Brannic::App::Sync::CorvaneAuth m_auth{m_http};
  Brannic::App::Sync::CorvaneClient m_client{m_http, m_auth, std::make_shared<FakeClock>()};
  Brannic::App::Sync::PlaceLookup m_places{Fake().BaseUrl(), std::chrono::seconds(5)};
  std::unique_ptr<Brannic::App::ViewModels::BatchViewModel> m_batch =
      std::make_unique<Brannic::App::ViewModels::BatchViewModel>(m_account, m_settings);
  std::vector<Brannic::App::FrameRowPtr> m_frames;
};

}  // namespace Corvane::Test
