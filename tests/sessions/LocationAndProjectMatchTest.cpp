// Locations matched by site name or distance, and projects by name, spelling
// or sky position, on records read from the service's list JSON.

#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sessions/BatchEquipmentMatch.h"
#include "sessions/BatchGroupMatcher.h"
#include "sessions/ProjectMatcher.h"
#include "support/TestSupport.h"
#include "ServiceLists.h"

namespace {

using Brannic::App::BatchEquipmentMatch;
using Brannic::App::BatchGroup;
using Brannic::App::BatchGroupMatcher;
using Brannic::App::BatchGroupPtr;
using Brannic::App::LocationPtr;
using Brannic::App::NewProjectChoice;
using Brannic::App::ProjectMatcher;
using Brannic::App::ProjectPtr;
using Brannic::App::SkyPosition;

// Lies between the placed sites at 40 and 60 km, so the sites fall clearly on either side of it
// and rounding can't decide a row.
constexpr double kRadiusKm = 50;

// Sites around a group at 52.0 N, 21.0 E, placed by Python on the haversine
// sphere of 6,371 km radius (bearing 37°), each distance checked back there.
const std::string& PlacedLocationsJson() {
  // The static runs Python once, on the first call, and later calls share the text. The tests
  // index the records by position, so their order (60, 40, 10 km, then NaN) is part of the
  // contract. "NaN" is written as a quoted string because a bare NaN is not valid JSON.
  static const std::string json = Corvane::Test::RunPython(R"(
import json, math
R = 6371.0
lat0, lon0 = math.radians(52.0), math.radians(21.0)
def place(km, bearing=37.0):
    d, b = km / R, math.radians(bearing)
    lat = math.asin(math.sin(lat0) * math.cos(d) + math.cos(lat0) * math.sin(d) * math.cos(b))
    lon = lon0 + math.atan2(math.sin(b) * math.sin(d) * math.cos(lat0), math.cos(d) - math.sin(lat0) * math.sin(lat))
    h = math.sin((lat - lat0) / 2) ** 2 + math.cos(lat0) * math.cos(lat) * math.sin((lon - lon0) / 2) ** 2
    assert abs(2 * R * math.asin(math.sqrt(h)) - km) < 1e-6
    return math.degrees(lat), math.degrees(lon)
records = []
for i, (name, km) in enumerate([("Backyard", 60.0), ("Far field", 40.0), ("Near field", 10.0)], start=1):
    lat, lon = place(km)
    records.append({"id": i, "name": name, "description": None, "latitude": lat, "longitude": lon, "altitude": 100})
records.append({"id": 4, "name": None, "description": None, "latitude": "NaN", "longitude": 21.0, "altitude": 0})
print(json.dumps({"success": True, "locations": records}))
)");
  return json;
}

// Gives a null location and a location without a name different texts, so an expected "(none)" can
// only mean that nothing was matched.
QString NameOf(const LocationPtr& location) {
  return location ? location->Name.value_or(QStringLiteral("(no name)")) : QStringLiteral("(none)");
}

TEST(LocationMatchTest, DistanceDecidesWhenTheFramesHaveCoordinates) {
  const auto placed = Corvane::Test::ReadLocations(PlacedLocationsJson());
  // Must stay an ASSERT: the next line indexes up to placed[3], which would be out of range in a
  // shorter list.
  ASSERT_EQ(placed.size(), 4u);
  const LocationPtr at60 = placed[0], at40 = placed[1], at10 = placed[2], nan = placed[3];
  EXPECT_NEAR(BatchEquipmentMatch::EarthDistanceKm(52.0, 21.0, at60->Latitude, at60->Longitude), 60.0, 1e-6);
  // The group's position comes second here and first in the line above, so the distance is checked
  // in both directions.
  EXPECT_NEAR(BatchEquipmentMatch::EarthDistanceKm(at40->Latitude, at40->Longitude, 52.0, 21.0), 40.0, 1e-6);

  struct Row {
    const char* name;
    std::vector<LocationPtr> list;
    const char* expected;
  };
  // Each list's order matters. In the first row the 60 km site comes first and bears the searched
  // name, yet the 40 km site is expected. In the third the 40 km site precedes the 10 km one and
  // wins because the scan keeps list order.
  const std::vector<Row> rows = {
      {"40 km is within 50 km, whatever the names", {at60, at40}, "Far field"},
      {"60 km is not", {at60}, "(none)"},
      {"the first within the radius wins, not the nearest", {at40, at10}, "Far field"},
      {"NaN coordinates are never near", {nan, at60}, "(none)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The site name equals a location's name: with coordinates it counts for nothing.
    EXPECT_EQ(NameOf(BatchEquipmentMatch::MatchLocation(row.list, QStringLiteral("Backyard"), 52.0, 21.0, kRadiusKm))
                  .toStdString(),
              row.expected);
  }
  // A location without coordinates (0, 0) is never within any radius.
  EXPECT_FALSE(BatchEquipmentMatch::WithinLocationRadius(0, 0, 0.1, 0.1, 1e6));
  // The name is equal, but the group has coordinates and 60 km exceeds 50 km, so the rank is 3,
  // the same value the next test expects for names with nothing in common.
  EXPECT_EQ(BatchEquipmentMatch::LocationRank(at60, QStringLiteral("Backyard"), 52.0, 21.0, kRadiusKm), 3);
}

TEST(LocationMatchTest, NamesDecideWithoutCoordinates) {
  // Only the first record has coordinates, and they play no part because the groups below have
  // none. The null name checks that such a record is passed over.
  const auto list = Corvane::Test::ReadLocations(
      R"({"success":true,"locations":[)"
      R"({"id":1,"name":"Backyard South","latitude":52.1,"longitude":21.1,"altitude":0},)"
      R"({"id":2,"name":"backyard","latitude":0,"longitude":0,"altitude":0},)"
      R"({"id":3,"name":null,"latitude":0,"longitude":0,"altitude":0},)"
      R"({"id":4,"name":"Club Observatory","latitude":0,"longitude":0,"altitude":0}]})");
  ASSERT_EQ(list.size(), 4u);
  struct Row {
    const char* name;
    const char* site;
    std::vector<LocationPtr> locations;
    const char* expected;
    // The rank of the row's first location, which need not be the one that matches.
    int rankOfFirst;
  };
  // In the first row "Backyard South" contains the site name and comes first, but the later
  // "backyard" is exact and wins. The second row drops that record so that containment decides. In
  // the last, "--" has no letters or digits left, and an empty text would otherwise be contained
  // in every name.
  const std::vector<Row> rows = {
      {"an exact name (case and punctuation aside) beats an earlier containing one", "Backyard", list, "backyard", 1},
      {"a containing name when nothing is exact", "Backyard", {list[0], list[3]}, "Backyard South", 1},
      {"the site's name may contain the location's", "Club Observatory Dome 2", list, "Club Observatory", 3},
      {"no name in common matches nothing", "Hilltop", list, "(none)", 3},
      {"a site name of punctuation matches nothing", "--", list, "(none)", 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const QString site = QString::fromUtf8(row.site);
    // Latitude and longitude 0, 0 stand for a group without coordinates, which is what switches
    // the matching over to names.
    EXPECT_EQ(NameOf(BatchEquipmentMatch::MatchLocation(row.locations, site, 0, 0, kRadiusKm)).toStdString(),
              row.expected);
    EXPECT_EQ(BatchEquipmentMatch::LocationRank(row.locations[0], site, 0, 0, kRadiusKm), row.rankOfFirst);
  }
  EXPECT_TRUE(BatchEquipmentMatch::LocationNamesExact(QStringLiteral("Back-Yard"), QStringLiteral("backyard")));
  EXPECT_FALSE(BatchEquipmentMatch::LocationNamesExact(QStringLiteral("--"), QStringLiteral("..")));
  // Names that differ only in case are exact, and containment excludes them, so one pair of names
  // never counts as both.
  EXPECT_FALSE(BatchEquipmentMatch::LocationNamesContained(QStringLiteral("backyard"), QStringLiteral("Backyard")));
}

TEST(LocationMatchTest, AutoMatchSetsTheLocationOrAsksForANewOne) {
  const auto placed = Corvane::Test::ReadLocations(PlacedLocationsJson());
  const auto named = Corvane::Test::ReadLocations(
      R"({"success":true,"locations":[{"id":9,"name":"Backyard","latitude":0,"longitude":0,"altitude":0}]})");
  // Two entries are named "Backyard": the one without coordinates and, after it, the one at 60 km.
  // The group matched by name must get the earlier.
  const std::vector<LocationPtr> list = {placed[1], named[0], placed[0]};

  // The flag is a parameter so that a group can start with the opposite of what is expected: near
  // starts true and must end false, far starts false and must end true. A matcher that never wrote
  // the flag would fail both.
  const auto group = [](const char* site, double latitude, double longitude, bool needsNew) {
    auto made = std::make_shared<BatchGroup>();
    made->LocationName = QString::fromUtf8(site);
    made->Latitude = latitude;
    made->Longitude = longitude;
    made->NeedsNewLocation = needsNew;
    return made;
  };
  const BatchGroupPtr near = group("Backyard", 52.0, 21.0, true);
  // Its site name equals two entries, but it has coordinates and no site is within 50 km, so the
  // name must not rescue it.
  const BatchGroupPtr far = group("Backyard", -33.9, 151.2, false);
  const BatchGroupPtr byName = group("backyard", 0, 0, true);
  const BatchGroupPtr unnamed = group("Hilltop", 0, 0, true);
  const BatchGroupPtr chosen = group("Backyard", 52.0, 21.0, true);
  // By distance this group would get placed[1], so finding named[0] afterwards shows that the
  // existing choice was kept.
  chosen->Location = named[0];
  const std::vector<BatchGroupPtr> groups = {near, far, byName, unnamed, chosen};

  BatchGroupMatcher::AutoMatchLocations(groups, list, kRadiusKm);
  EXPECT_EQ(near->Location, placed[1]);
  EXPECT_FALSE(near->NeedsNewLocation);
  EXPECT_EQ(far->Location, nullptr);
  EXPECT_TRUE(far->NeedsNewLocation);
  EXPECT_EQ(byName->Location, named[0]);
  EXPECT_FALSE(byName->NeedsNewLocation);
  EXPECT_EQ(unnamed->Location, nullptr);
  EXPECT_TRUE(unnamed->NeedsNewLocation) << "without coordinates the flag is left as it was";
  EXPECT_EQ(chosen->Location, named[0]);
  EXPECT_TRUE(chosen->NeedsNewLocation) << "a group with a location is not touched";
}

// ---------------------------------------------------------------------------

const char* HowName(ProjectMatcher::How how) {
  switch (how) {
    case ProjectMatcher::How::Exact: return "Exact";
    case ProjectMatcher::How::Spelling: return "Spelling";
    case ProjectMatcher::How::Position: return "Position";
  }
  // Reached only by a value outside the three enumerators. The switch has no default, which lets
  // compilers warn when an enumerator is added and not handled.
  return "?";
}

// Flattens a match to "name how separation" so that one string comparison checks all three. The
// separation appears only when it is set, so an expected "Orion Spelling" also asserts that a
// spelling match carries none.
std::string Describe(const std::optional<ProjectMatcher::Match>& match) {
  if (!match) return "(none)";
  QString text = match->Project->Name.value_or(QStringLiteral("(no name)")) + u' ' + QLatin1String(HowName(match->How));
  if (match->SeparationDeg) text += u' ' + QString::number(*match->SeparationDeg, 'f', 6);
  return text.toStdString();
}

TEST(ProjectMatchTest, ExactThenSpellingThenPosition) {
  // Positions at dec 10 and 20: 0.5 degrees of declination is exactly 0.5
  // degrees of separation there in double arithmetic (checked in Python).
  auto projects = Corvane::Test::ReadProjects(
      R"({"success":true,"projects":[)"
      R"({"id":1,"name":"Orion","targetName":"NGC 1976","ra":83.82,"dec":-5.39,"mosaicIds":null,"panelIds":null},)"
      R"({"id":2,"name":"M42","targetName":null,"ra":null,"dec":null},)"
      R"({"id":3,"name":"M 42","targetName":"","ra":null,"dec":null},)"
      R"({"id":0,"name":"Pleiades draft","targetName":"M45","ra":56.75,"dec":24.12},)"
      R"({"id":4,"name":"Veil mosaic","ra":100.0,"dec":10.1,"panelIds":[5,6]},)"
      R"({"id":5,"name":"Half a degree","ra":100.0,"dec":10.5},)"
      R"({"id":6,"name":"No declination","ra":100.0,"dec":null},)"
      R"({"id":7,"name":"Just too far","ra":200.0,"dec":20.51},)"
      R"({"id":8,"name":"NaN place","ra":"NaN","dec":10.0},)"
      R"({"id":9,"name":"Twin A","ra":300.0,"dec":-30.2},)"
      R"({"id":10,"name":"Twin B","ra":300.0,"dec":-29.8},)"
      R"({"id":11,"name":"Sh2-155","ra":343.4,"dec":62.6,"targetName":"Cave Nebula"}]})");
  // Placed first, so a search that failed to skip this entry would meet it before any real
  // project.
  projects.insert(projects.begin(), NewProjectChoice());
  struct Row {
    const char* name;
    const char* target;
    std::optional<SkyPosition> position;
    const char* expected;
  };
  // "M 42" is the third project's exact name, although Orion comes earlier with the same key
  // through its target NGC 1976. At 100.0, 10.0 the mosaic is only 0.1 degrees away but is
  // skipped, leaving the project at exactly 0.5, so the limit is inclusive. At 300.0, -29.9 Twin A
  // is 0.3 degrees away and Twin B 0.1, so the later one wins.
  const std::vector<Row> rows = {
      {"an exact name wins over an earlier spelling", "M 42", std::nullopt, "M 42 Exact"},
      {"spelling: the first project by name or target name, in list order", "m42", std::nullopt, "Orion Spelling"},
      {"spelling through the target name", "ngc 1976", std::nullopt, "Orion Spelling"},
      {"spelling wins over position", "NGC 1976", SkyPosition{100.0, 10.0}, "Orion Spelling"},
      {"the key keeps catalogue dashes out", "SH2 155", std::nullopt, "Sh2-155 Spelling"},
      {"an unknown name without a position", "Rosette", std::nullopt, "(none)"},
      {"0.5 degrees away is found; mosaics and missing Dec are not", "Rosette", SkyPosition{100.0, 10.0},
       "Half a degree Position 0.500000"},
      {"0.51 degrees away is not", "Rosette", SkyPosition{200.0, 20.0}, "(none)"},
      {"the nearer of two wins", "Rosette", SkyPosition{300.0, -29.9}, "Twin B Position 0.100000"},
      {"the new-project entry is never found, by name or target", "+ New project", std::nullopt, "(none)"},
      {"a project with Id 0 is never found", "M45", SkyPosition{56.75, 24.12}, "(none)"},
  };
  // Built once and reused for all rows, so a search must not change it.
  const ProjectMatcher::Index index(projects);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const QString target = QString::fromUtf8(row.target);
    EXPECT_EQ(Describe(ProjectMatcher::Find(target, row.position, projects)), row.expected);
    // The overload taking an index and the one taking the list must agree on every row, including
    // those where nothing is found.
    EXPECT_EQ(ProjectMatcher::Find(target, row.position, index), ProjectMatcher::Find(target, row.position, projects));
  }
}

TEST(ProjectMatchTest, EqualSeparationsGoToTheEarlierProject) {
  // A quarter of a degree north and south: the same separation to the bit.
  const auto projects = Corvane::Test::ReadProjects(
      R"({"success":true,"projects":[{"id":1,"name":"North","ra":10.0,"dec":0.25},)"
      R"({"id":2,"name":"South","ra":10.0,"dec":-0.25}]})");
  // The same two projects in the other order: the answer must change with it, which shows that
  // list position breaks the tie and not the Id or the sign of the declination.
  const std::vector<ProjectPtr> reversed = {projects[1], projects[0]};
  // No project is named "x", so the search falls through to position.
  EXPECT_EQ(Describe(ProjectMatcher::Find(QStringLiteral("x"), SkyPosition{10.0, 0.0}, projects)),
            "North Position 0.250000");
  EXPECT_EQ(Describe(ProjectMatcher::Find(QStringLiteral("x"), SkyPosition{10.0, 0.0}, reversed)),
            "South Position 0.250000");
}

TEST(ProjectMatchTest, KeyKeepsLettersAndDigitsOfTheCanonicalName) {
  struct Row {
    const char* text;
    const char* key;
  };
  // NGC 1976 becomes its Messier name before the key is made, so both spellings share "m42".
  // Letters outside ASCII are kept and lowercased, while the superscript two does not count as a
  // digit. Text without letters or digits gives an empty key.
  const Row rows[] = {
      {"NGC 1976", "m42"},     {"M 42", "m42"},          {"m42", "m42"},   {" Sh2-155 ", "sh2155"},
      {"Łabędź 2", "łabędź2"}, {"M31²", "m31"},          {"", ""},         {"--", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ProjectMatcher::Key(QString::fromUtf8(row.text)).toStdString(), row.key);
  }
}

TEST(ProjectMatchTest, SeparationAgreesWithVincentysFormula) {
  // Python's math with the Vincenty form of the great-circle distance (the
  // one astropy uses), not the haversine form under test.
  const std::string vincenty = Corvane::Test::RunPython(R"(
from math import radians, degrees, sin, cos, atan2, hypot
pairs = [(83.82, -5.39, 84.0, -5.0), (0.0, 89.9, 180.0, 89.9), (359.9, 0.0, 0.1, 0.0), (10.0, -45.0, 190.0, 45.0)]
for a, b, c, d in pairs:
    l1, p1, l2, p2 = map(radians, (a, b, c, d))
    dl = l2 - l1
    num = hypot(cos(p2) * sin(dl), cos(p1) * sin(p2) - sin(p1) * cos(p2) * cos(dl))
    print(repr(degrees(atan2(num, sin(p1) * sin(p2) + cos(p1) * cos(p2) * cos(dl)))))
)");
  // Must repeat the Python pairs in value and order, since results are paired by line. After an
  // ordinary pair come one across the pole (0.2 degrees), one across the 360/0 wrap of right
  // ascension (0.2 degrees) and two opposite points (180 degrees).
  const double pairs[][4] = {{83.82, -5.39, 84.0, -5.0}, {0.0, 89.9, 180.0, 89.9}, {359.9, 0.0, 0.1, 0.0},
                             {10.0, -45.0, 190.0, 45.0}};
  std::istringstream lines(vincenty);
  for (const auto& p : pairs) {
    // If the output has too few lines, the read leaves this value, which no separation can come
    // near, so the check fails instead of passing by accident.
    double expected = -1;
    lines >> expected;
    EXPECT_NEAR(ProjectMatcher::Separation(p[0], p[1], p[2], p[3]), expected, 1e-9);
  }
}

}  // namespace
