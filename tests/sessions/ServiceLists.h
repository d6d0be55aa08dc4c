#pragma once

// The user's service lists as the account reads them: list answers in the
// service's JSON, read through the built contract, each record put behind the
// shared pointer the matchers and the Upload rows hold.

#include <memory>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "service/SyncJsonContext.h"
#include "sessions/ServiceRecordPointers.h"

namespace Corvane::Test {

template <typename Record, typename Response>
std::vector<std::shared_ptr<const Record>> ReadServiceList(std::string_view json,
                                                           const Brannic::App::Json::Record<Response>& contract,
                                                           std::optional<QList<Record>> Response::*member) {
  std::vector<std::shared_ptr<const Record>> list;
  const std::optional<Response> response = Brannic::App::Sync::SyncJsonContext::Read(json, contract);
  EXPECT_TRUE(response.has_value());
  if (!response || !((*response).*member)) return list;
  for (const Record& record : *((*response).*member)) list.push_back(std::make_shared<const Record>(record));
  return list;
}

inline std::vector<Brannic::App::LocationPtr> ReadLocations(std::string_view json) {
  using namespace Brannic::App::Sync;
  return ReadServiceList(json, SyncJsonContext::LocationListResponse(), &LocationListResponse::Locations);
}

inline std::vector<Brannic::App::EquipmentPtr> ReadEquipment(std::string_view json) {
  using namespace Brannic::App::Sync;
  return ReadServiceList(json, SyncJsonContext::EquipmentListResponse(), &EquipmentListResponse::Equipments);
}

inline std::vector<Brannic::App::ProjectPtr> ReadProjects(std::string_view json) {
  using namespace Brannic::App::Sync;
  return ReadServiceList(json, SyncJsonContext::ProjectListResponse(), &ProjectListResponse::Projects);
}

}  // namespace Corvane::Test
