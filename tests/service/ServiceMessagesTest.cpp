/*
 * Holds the service's JSON messages to their exact contracts in both directions. Answers are read
 * through SyncJsonContext with the contract of their type, and the tests tell apart a refused
 * text, a null and a missing member; requests are compared with their full written text. Display
 * texts and computed properties of the message types are checked along the way.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "service/SyncJsonContext.h"

using namespace Brannic::App;
using namespace Brannic::App::Sync;

namespace {

// Reads `text` with `contract` and reports whether it was readable.
template <typename T>
bool Readable(const std::string& text, const Json::Record<T>& contract) {
  // Only a ReadError counts as unreadable; another exception escapes and fails the test. The value
  // is dropped, so the text "null", which reads without error but gives no value, would count as
  // readable.
  try {
    SyncJsonContext::Read(text, contract);
    return true;
  } catch (const Json::ReadError&) {
    return false;
  }
}

template <typename T>
T ReadOk(const std::string& text, const Json::Record<T>& contract) {
  // A missing value is recorded as a failure, yet the test goes on with a default T instead of
  // reading an empty optional. A ReadError is not caught here and ends the calling test.
  const auto value = SyncJsonContext::Read(text, contract);
  EXPECT_TRUE(value.has_value());
  return value.value_or(T{});
}

// Nested(2) gives "[[]]": the depth counts these arrays only, not what the caller wraps around
// them.
std::string Nested(int depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

}  // namespace

// Three cases that must stay distinct: a missing list member gives an empty list, a null one gives
// no list, and a text that is just null gives no answer object at all.
TEST(ServiceMessagesTest, ListAnswersTellAbsentFromNullAndMissing) {
  const auto missing = ReadOk(R"({"success":true})", SyncJsonContext::LocationListResponse());
  ASSERT_TRUE(missing.Locations.has_value());
  EXPECT_TRUE(missing.Locations->isEmpty());

  const auto null = ReadOk(R"({"locations":null})", SyncJsonContext::LocationListResponse());
  EXPECT_FALSE(null.Locations.has_value());

  EXPECT_FALSE(SyncJsonContext::Read("null", SyncJsonContext::LocationListResponse()).has_value());

  const auto list = ReadOk(
      R"({"locations":[{"id":7,"name":"Backyard","description":null,"latitude":48.2,"longitude":16.37,"altitude":180.5}]})",
      SyncJsonContext::LocationListResponse());
  ASSERT_EQ(list.Locations->size(), 1);
  const Location& site = list.Locations->front();
  EXPECT_EQ(site.Id, 7);
  EXPECT_EQ(site.ToString(), "Backyard");
  EXPECT_FALSE(site.Description.has_value());
  EXPECT_EQ(site.Latitude, 48.2);
  EXPECT_EQ(site.Altitude, 180.5);
}

TEST(ServiceMessagesTest, NumbersFollowTheirMembersRules) {
  const auto& locations = SyncJsonContext::LocationListResponse();
  const auto& equipments = SyncJsonContext::EquipmentListResponse();
  const auto& projects = SyncJsonContext::ProjectListResponse();
  // Each contract has its own record type, so the calls are wrapped in functions to fit one table.
  // They run inside the loop, under the trace that names the row. The limits tested are one past
  // the largest signed value: 9223372036854775808 is 2^63 and 2147483648 is 2^31. An id of 1e3 is
  // refused although it is a whole number, because of how it is written.
  struct Row {
    const char* name;
    std::function<bool()> readable;
    bool expected;
  } rows[] = {
      {"focalLength null", [&] { return Readable(R"({"equipments":[{"focalLength":null}]})", equipments); }, true},
      {"focalLength NaN", [&] { return Readable(R"({"equipments":[{"focalLength":"NaN"}]})", equipments); }, false},
      {"focalLength quoted", [&] { return Readable(R"({"equipments":[{"focalLength":"550"}]})", equipments); }, false},
      {"focalLength true", [&] { return Readable(R"({"equipments":[{"focalLength":true}]})", equipments); }, false},
      {"latitude null", [&] { return Readable(R"({"locations":[{"latitude":null}]})", locations); }, false},
      {"latitude NaN", [&] { return Readable(R"({"locations":[{"latitude":"NaN"}]})", locations); }, true},
      {"latitude quoted", [&] { return Readable(R"({"locations":[{"latitude":"48.2"}]})", locations); }, false},
      {"ra Infinity", [&] { return Readable(R"({"projects":[{"ra":"Infinity"}]})", projects); }, true},
      {"ra infinity", [&] { return Readable(R"({"projects":[{"ra":"infinity"}]})", projects); }, false},
      {"id with fraction", [&] { return Readable(R"({"locations":[{"id":1.5}]})", locations); }, false},
      {"id with exponent", [&] { return Readable(R"({"locations":[{"id":1e3}]})", locations); }, false},
      {"id beyond 64 bits", [&] { return Readable(R"({"locations":[{"id":9223372036854775808}]})", locations); }, false},
      {"received beyond 32 bits",
       [] { return Readable(R"({"received":2147483648})", SyncJsonContext::BulkUploadResponse()); }, false},
      {"name as number", [&] { return Readable(R"({"locations":[{"name":5}]})", locations); }, false},
      {"success null", [&] { return Readable(R"({"success":null})", locations); }, false},
      {"panelIds null", [&] { return Readable(R"({"projects":[{"panelIds":null}]})", projects); }, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.readable(), row.expected);
  }

  // The rules differ by member: null is accepted for the focal length and becomes 0, but refused
  // for the latitude, which accepts the text "NaN" instead.
  const auto rig = ReadOk(R"({"equipments":[{"focalLength":null,"pixelSize":3.76}]})", equipments);
  EXPECT_EQ(rig.Equipments->front().FocalLength, 0.0);
  EXPECT_EQ(rig.Equipments->front().PixelSize, 3.76);
  const auto nan = ReadOk(R"({"locations":[{"latitude":"NaN"}]})", locations);
  // NaN is not equal to itself, so EXPECT_EQ could not check it.
  EXPECT_TRUE(std::isnan(nan.Locations->front().Latitude));
  const auto inf = ReadOk(R"({"projects":[{"ra":"Infinity","dec":"-Infinity"}]})", projects);
  EXPECT_EQ(*inf.Projects->front().Ra, std::numeric_limits<double>::infinity());
  EXPECT_EQ(*inf.Projects->front().Dec, -std::numeric_limits<double>::infinity());
}

// Nesting is limited to 64 levels, and the outer object is one of them: 63 arrays inside it make
// 64 and pass, 64 make 65 and fail. The limit holds even within a member that is otherwise
// skipped.
TEST(ServiceMessagesTest, TextsAreStrictSingleValues) {
  const auto& contract = SyncJsonContext::BulkUploadResponse();
  struct Row {
    const char* name;
    std::string text;
    bool readable;
  } rows[] = {
      {"white space around", " \n{\"success\":true}\t ", true},
      {"empty", "", false},
      {"second value", R"({"success":true} {})", false},
      {"comment", "{/* c */\"success\":true}", false},
      {"trailing comma", R"({"success":true,})", false},
      {"array instead of object", "[]", false},
      {"unknown member nested 63 deep", "{\"extra\":" + Nested(63) + "}", true},
      {"unknown member nested 64 deep", "{\"extra\":" + Nested(64) + "}", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Readable(row.text, contract), row.readable);
  }
}

// "Name" differs from "name" in case and is skipped like an unknown member. The same goes for
// "IsMosaic" and "IsNew": both are computed, so the values sent, true and false, do not show in
// the results, which are the opposite.
TEST(ServiceMessagesTest, NamesMatchExactlyAndUnknownMembersAreSkipped) {
  const auto list = ReadOk(
      R"({"projects":[{"Name":"Wrong","name":"M31","IsMosaic":true,"IsNew":false,"extra":{"a":[1,{"b":null}]},"more":[[]]}]})",
      SyncJsonContext::ProjectListResponse());
  const Project& project = list.Projects->front();
  EXPECT_EQ(project.Name, "M31");
  EXPECT_FALSE(project.IsMosaic());
  EXPECT_TRUE(project.IsNew());

  // With an id and two panels the computed answers turn round, and the collaboration flag adds the
  // suffix to the display text.
  const auto mosaic = ReadOk(R"({"projects":[{"id":3,"panelIds":[4,5],"collaboration":true,"name":"Veil"}]})",
                             SyncJsonContext::ProjectListResponse());
  EXPECT_TRUE(mosaic.Projects->front().IsMosaic());
  EXPECT_FALSE(mosaic.Projects->front().IsNew());
  EXPECT_EQ(mosaic.Projects->front().ToString(), "Veil (shared)");

  // A null panel list stays absent, and the mosaic check must cope with that rather than read it.
  const auto noPanels = ReadOk(R"({"projects":[{"panelIds":null}]})", SyncJsonContext::ProjectListResponse());
  EXPECT_FALSE(noPanels.Projects->front().PanelIds.has_value());
  EXPECT_FALSE(noPanels.Projects->front().IsMosaic());
}

// "Failed" with a capital is not the key "failed", so its 2 is not counted. A key that is missing,
// or counts that are null as a whole, read as 0.
TEST(ServiceMessagesTest, StagingCountsComeFromExactKeys) {
  const auto progress = ReadOk(R"({"batchId":"b-1","total":10,"counts":{"pending":3,"completed":7,"Failed":2}})",
                               SyncJsonContext::StagingProgressResponse());
  EXPECT_EQ(progress.Pending(), 3);
  EXPECT_EQ(progress.Processing(), 0);
  EXPECT_EQ(progress.Completed(), 7);
  EXPECT_EQ(progress.Failed(), 0);

  const auto none = ReadOk(R"({"counts":null})", SyncJsonContext::StagingProgressResponse());
  EXPECT_EQ(none.Pending() + none.Processing() + none.Completed() + none.Failed(), 0);
}

TEST(ServiceMessagesTest, RequestsAreWrittenInTheirExactForm) {
  // Unset members of this request, such as the name and the sensor width, are left out of the
  // text, while empty texts and zeros are written.
  CreateEquipmentRequest equipment;
  EXPECT_EQ(SyncJsonContext::Write(equipment, SyncJsonContext::CreateEquipmentRequest()),
            R"({"telescope":"","camera":"","telescopeFocalLength":0,"pixelSize":0})");
  equipment.Name = "RedCat 51 + ASI2600MM";
  equipment.Telescope = "RedCat 51";
  equipment.TelescopeFocalLength = 250;
  equipment.PixelSize = 3.76;
  equipment.SensorWidth = 23.5;
  EXPECT_EQ(SyncJsonContext::Write(equipment, SyncJsonContext::CreateEquipmentRequest()),
            R"({"name":"RedCat 51 \u002B ASI2600MM","telescope":"RedCat 51","camera":"",)"
            R"("telescopeFocalLength":250,"pixelSize":3.76,"sensorWidth":23.5})");

  CreateLocationRequest location;
  EXPECT_EQ(SyncJsonContext::Write(location, SyncJsonContext::CreateLocationRequest()),
            R"({"name":"","description":"","latitude":0,"longitude":0,"altitude":0})");
  location.Name = QString::fromUtf8("Berg & Tal\nMöhne");
  // Unlike the equipment's unset members, a description without a value is written as null. Its
  // default is an empty text, so it takes this reset to get there.
  location.Description.reset();
  location.Latitude = std::numeric_limits<double>::quiet_NaN();
  location.Longitude = 0.1;
  location.Altitude = -2;
  // Non-ASCII letters and the ampersand are escaped, and NaN is written as a quoted name. The \n
  // in this raw string is a backslash and a letter, the escaped form of the line feed set above.
  EXPECT_EQ(SyncJsonContext::Write(location, SyncJsonContext::CreateLocationRequest()),
            R"({"name":"Berg \u0026 Tal\nM\u00F6hne","description":null,"latitude":"NaN","longitude":0.1,"altitude":-2})");

  TokenExchangeRequest exchange;
  exchange.Token = "one-time";
  // The device name is sent although the test did not set it, as it has a default; the install id
  // has none and is written as null.
  EXPECT_EQ(SyncJsonContext::Write(exchange, SyncJsonContext::TokenExchangeRequest()),
            R"({"token":"one-time","deviceName":"Corvane app","installId":null})");
}

// A name made of white space counts as missing, and the text is then built from telescope and
// camera, with the dot only when both have content. A usable name is returned as it stands, outer
// spaces included.
TEST(ServiceMessagesTest, DisplayTexts) {
  Equipment rig;
  rig.Name = "   ";
  rig.Telescope = "Refractor 80";
  EXPECT_EQ(rig.DisplayName(), "Refractor 80");
  rig.Camera = "Mono 26";
  EXPECT_EQ(rig.DisplayName(), QString::fromUtf8("Refractor 80 \u00B7 Mono 26"));
  rig.Telescope = "\t";
  EXPECT_EQ(rig.DisplayName(), "Mono 26");
  rig.Name = " Main rig ";
  EXPECT_EQ(rig.ToString(), " Main rig ");
  EXPECT_EQ(Equipment{}.DisplayName(), "");

  const Project& newProject = Project::NewProject();
  EXPECT_TRUE(newProject.IsNew());
  EXPECT_FALSE(newProject.IsMosaic());
  EXPECT_EQ(newProject.ToString(), "+ New project");
  // Compares addresses: both calls must return the same shared object, not equal copies.
  EXPECT_EQ(&newProject, &Project::NewProject());
}

// Coordinates arrive as quoted texts here, so a bare number is refused with a ReadError. A missing
// one is tolerated and reads as an empty text, which callers have to expect.
TEST(ServiceMessagesTest, PlaceAndTokenAnswersAreStrict) {
  const auto places = SyncJsonContext::ReadNominatimPlaces(R"([{"lat":"48.2","lon":"16.37","display_name":"Wien"}])");
  ASSERT_TRUE(places.has_value());
  ASSERT_EQ(places->size(), 1);
  EXPECT_EQ(places->front().Lat, "48.2");
  EXPECT_EQ(places->front().DisplayName, "Wien");
  const auto noLat = SyncJsonContext::ReadNominatimPlaces(R"([{"lon":"16.37"}])");
  EXPECT_EQ(noLat->front().Lat, "");
  EXPECT_THROW(SyncJsonContext::ReadNominatimPlaces(R"([{"lat":48.2,"lon":"16.37"}])"), Json::ReadError);

  const auto& exchange = SyncJsonContext::TokenExchangeResponse();
  const auto ok = ReadOk(R"({"apiToken":"t","userId":4,"username":"ann","expiresAt":"2026-01-31T21:05:00Z"})", exchange);
  EXPECT_EQ(ok.ApiToken, "t");
  EXPECT_TRUE(ok.ExpiresAt.has_value());
  // An expiry that is not a date makes the whole answer unreadable instead of leaving that member
  // empty.
  EXPECT_FALSE(Readable(R"({"apiToken":"t","expiresAt":"next Tuesday"})", exchange));
}
