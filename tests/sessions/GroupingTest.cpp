// Upload groups from tables of frames (header keywords and paths) and from
// FITS files written by astropy: keys, site texts, targets, members in order,
// dates, flags, rig labels and site coordinates.

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "engine/read/FitsReader.h"
#include "engine/FrameDescription.h"
#include "sessions/BatchGroupBuilder.h"
#include "support/TestSupport.h"
#include "GroupingTestSupport.h"
#include "ScopedCulture.h"

namespace {

using Brannic::App::BatchGroupBuilder;
using Brannic::App::FrameRowPtr;
using Brannic::App::kLatestDateTime;
using Brannic::App::WallClockTime;
using Corvane::Test::FrameWith;
using Corvane::Test::Keywords;
using Corvane::Test::Lines;
using testing::ElementsAreArray;

// Rig keywords.
const Keywords kRedCat = {{"TELESCOP", "RedCat 51"}, {"INSTRUME", "ZWO ASI2600MC Pro"}, {"FOCALLEN", "250"},
                          {"XPIXSZ", "3.76"}};
// This rig differs from the RedCat one in telescope, camera, focal length and pixel size, so
// frames of the two can never share a rig identity.
const Keywords kRc8 = {{"TELESCOP", "RC8"}, {"INSTRUME", "ASI294MM"}, {"FOCALLEN", "1600"}, {"XPIXSZ", "4.63"}};
// Their identities, U+001F shown as "/".
const std::string kRedCatId = "redcat51/zwoasi2600mcpro/250.00/3.76/1";
// Compared with kRc8, an identity holds the telescope and camera names lower-cased and without
// spaces, then focal length and pixel size with two decimals: "RC8" and "1600" become "rc8" and
// "1600.00". The decimal sign follows the user's culture, so this text holds under the fixture's
// US locale.
const std::string kRc8Id = "rc8/asi294mm/1600.00/4.63/1";
// What a group prints when none of its frames has a readable date. Being the latest time there is,
// it also puts such a group behind dated groups of the same target.
const std::string kLatest = "9999-12-31T23:59:59.9999999";

// Takes its first list by value, so the shared rig constants stay unchanged. The additions go to
// the end and repeated names are not merged here; FrameWith sets the pairs in this order.
Keywords With(Keywords keywords, const Keywords& more) {
  keywords.insert(keywords.end(), more.begin(), more.end());
  return keywords;
}

// One row of a scenario's input table, filled by position. The flag comes last and has a default,
// so that rows can leave it out.
struct Frame {
  // More than a label: a frame without OBJECT may get its target from this name, and the expected
  // lines list frames by it.
  std::string file;  // under /data/lights/
  Keywords keywords;
  // Brings a frame into the grouping that would otherwise be left out as stacked.
  bool forceInclude = false;
};

// Frames go in and lines in the format of Line() come out. The order of `groups` matters, and an
// empty list states that no group may result.
struct Scenario {
  const char* name;
  std::vector<Frame> frames;
  std::vector<std::string> groups;
};

// Keeps the table's order, which the tests rely on: the order of frames within a group and of rigs
// within a target follows the order of the input.
std::vector<FrameRowPtr> Rows(const std::vector<Frame>& frames) {
  std::vector<FrameRowPtr> rows;
  for (const Frame& frame : frames) {
    rows.push_back(FrameWith("/data/lights/" + frame.file, frame.keywords));
    // FrameWith has no parameter for this, so the flag is set on the finished row, before any
    // Build sees it.
    if (frame.forceInclude) rows.back()->SetForceInclude(true);
  }
  return rows;
}

// Builds each scenario afresh and compares whole lines. A mismatch does not stop the loop, so one
// run reports each failing scenario under its own name.
void Check(const std::vector<Scenario>& scenarios) {
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    const std::vector<FrameRowPtr> rows = Rows(scenario.frames);
    // ElementsAreArray compares position by position, so this checks the sort order and the number
    // of groups as well as their texts.
    EXPECT_THAT(Lines(BatchGroupBuilder::Build(rows)), ElementsAreArray(scenario.groups));
  }
}

// Grouping reads the user's locale and time zone, so both are pinned for each test. The locale
// decides the decimal sign in rig identities and site texts; the zone decides what a date with an
// offset becomes on the local clock.
class GroupingTest : public testing::Test {
 protected:
  // Warsaw: UTC+1 in winter, UTC+2 in summer.
  Corvane::Test::ScopedCulture m_culture{QLocale(QLocale::English, QLocale::UnitedStates), "Europe/Warsaw"};
};

// Frames are first collected per spelling and the spellings then merged. In the first scenario "m
// 31" holds a and d, "M31" holds b, c and e, which gives a,d,b,c,e instead of the input order. The
// date is the earlier of the two spellings' dates, and five frames are enough to lose the "few"
// flag, which three still carry.
TEST_F(GroupingTest, TargetsAreSpeltOnceAndMerged) {
  const Keywords site = With({{"SITE", "Backyard"}}, kRedCat);
  // In the "|" scenario, site "A" with target "B|C" and site "A|B" with target "C" both give the
  // key "A|B|C|...". Merging by key text would join them. The M31 pair checks the same after
  // respelling: "m 31" turns into "M31", and its key then reads like that of "A" with "B|M31".
  Check({
      {"two spellings become one group: frames appended, the earlier date",
       {{"a.fits", With(site, {{"OBJECT", "m 31"}, {"DATE-OBS", "2024-01-16T19:00:00"}})},
        {"b.fits", With(site, {{"OBJECT", "M31"}, {"DATE-OBS", "2024-01-15T19:00:00"}})},
        {"c.fits", With(site, {{"OBJECT", " M31 "}})},
        {"d.fits", With(site, {{"OBJECT", "m 31"}})},
        {"e.fits", With(site, {{"OBJECT", "M31"}})}},
       {"Backyard|M31|" + kRedCatId + " | Backyard | M31 | a.fits,d.fits,b.fits,c.fits,e.fits | 2024-01-15T19:00:00 | - | "
        "RedCat 51 250mm ZWO ASI2600MC Pro | 0 0 0"}},
      {"few frames follow the merged count; panel folder names are not respelt and never few",
       {{"a.fits", With(site, {{"OBJECT", "m 33"}})},
        {"b.fits", With(site, {{"OBJECT", "M33"}})},
        {"c.fits", With(site, {{"OBJECT", "m31_2"}})},
        {"d.fits", With(site, {{"OBJECT", "m31_2"}})}},
       {"Backyard|m31_2|" + kRedCatId + " | Backyard | m31_2 | c.fits,d.fits | " + kLatest +
            " | - | RedCat 51 250mm ZWO ASI2600MC Pro | 0 0 0",
        "Backyard|M33|" + kRedCatId + " | Backyard | M33 | a.fits,b.fits | " + kLatest +
            " | few | RedCat 51 250mm ZWO ASI2600MC Pro | 0 0 0"}},
      {"sites and targets holding \"|\" stay apart although their keys read alike",
       {{"a.fits", {{"SITE", "A"}, {"OBJECT", "B|C"}}},
        {"b.fits", {{"SITE", "A|B"}, {"OBJECT", "C"}}},
        {"c.fits", {{"SITE", "A"}, {"OBJECT", "B|M31"}}},
        {"d.fits", {{"SITE", "A|B"}, {"OBJECT", "m 31"}}}},
       {"A|B|C|//0.00/0.00/1 | A | B|C | a.fits | " + kLatest + " | few | unknown gear | 0 0 0",
        "A|B|M31|//0.00/0.00/1 | A | B|M31 | c.fits | " + kLatest + " | few | unknown gear | 0 0 0",
        "A|B|C|//0.00/0.00/1 | A|B | C | b.fits | " + kLatest + " | few | unknown gear | 0 0 0",
        "A|B|M31|//0.00/0.00/1 | A|B | M31 | d.fits | " + kLatest + " | few | unknown gear | 0 0 0"}},
      {"a frame without OBJECT gets the target its path tells, else Unknown",
       {{"Light_M42_300s_Bin1_0001.fits", site}, {"IMG_0001.fits", With(site, {{"OBJECT", "   "}})}},
       {"Backyard|M42|" + kRedCatId + " | Backyard | M42 | Light_M42_300s_Bin1_0001.fits | " + kLatest +
            " | few | RedCat 51 250mm ZWO ASI2600MC Pro | 0 0 0",
        "Backyard|Unknown|" + kRedCatId + " | Backyard | Unknown | IMG_0001.fits | " + kLatest +
            " | few | RedCat 51 250mm ZWO ASI2600MC Pro | 0 0 0"}},
  });
}

// Each group carries the parts its key was made of, so whoever tells groups
// apart later need not read the key text: groups whose keys read alike have
// different identities, and a respelt target is the part as well as the key's.
TEST_F(GroupingTest, GroupsCarryTheirKeysPartsAsTheirIdentity) {
  // The first two frames give the same key text from different parts, while the third has a target
  // that gets respelt.
  const std::vector<FrameRowPtr> rows = Rows({{"a.fits", With({{"SITE", "A"}, {"OBJECT", "B|C"}}, kRedCat)},
                                              {"b.fits", With({{"SITE", "A|B"}, {"OBJECT", "C"}}, kRedCat)},
                                              {"c.fits", With({{"SITE", "A"}, {"OBJECT", "m 31"}}, kRedCat)}});
  const std::vector<Brannic::App::BatchGroupPtr> groups = BatchGroupBuilder::Build(rows);
  // Has to stop the test on failure, because groups[0] and groups[1] are indexed below.
  ASSERT_EQ(groups.size(), 3u);
  std::vector<std::string> parts;
  for (const auto& group : groups) {
    // The optional is dereferenced right after this, so a missing value must end the test here.
    ASSERT_TRUE(group->KeyParts.has_value());
    // The identity's U+001F separators shown as "/", as kRedCatId has them.
    parts.push_back(group->KeyParts->Site.toStdString() + " + " + group->KeyParts->Target.toStdString() + " + " +
                    QString(group->KeyParts->Rig).replace(QChar(0x1F), u'/').toStdString());
    // Uses the rig part with its real U+001F separators; the replacement above worked on a copy.
    // The key must be exactly what GroupKey makes of the three parts, including the respelt
    // target.
    EXPECT_EQ(group->Key, BatchGroupBuilder::GroupKey(group->KeyParts->Site, group->KeyParts->Target,
                                                      group->KeyParts->Rig));
  }
  // The order is that of the targets: "B|C", "C", "M31".
  EXPECT_THAT(parts, ElementsAreArray({"A + B|C + " + kRedCatId, "A|B + C + " + kRedCatId, "A + M31 + " + kRedCatId}));
  // Equal keys with unequal identities: code that looks groups up by Key alone would take these
  // two for one.
  EXPECT_EQ(groups[0]->Key, groups[1]->Key);
  EXPECT_NE(groups[0]->Identity(), groups[1]->Identity());
  // The second Build makes its groups anew from the same rows, so a group can be found again after
  // a rebuild by comparing identities.
  EXPECT_EQ(groups[0]->Identity(), BatchGroupBuilder::Build(rows)[0]->Identity()) << "the same frames, the same identity";
}

TEST_F(GroupingTest, SiteNamesAndTheirRowTexts) {
  // The identity of a frame without rig keywords: two empty names and zero sizes.
  const std::string none = "//0.00/0.00/1";
  // Signs turn into hemisphere letters: latitude -33.8688 shows as 33.87°S and longitude -21.0122
  // as 21.01°W. The last column prints numbers with six significant digits, so 151.2093 appears
  // there as 151.209.
  Check({
      {"site keywords in order, blank ones skipped",
       {{"a.fits", {{"OBJECT", "M1"}, {"OBSERVATORY", "  "}, {"SITE", "Backyard"}, {"OBSERVER", "Jan"}}},
        {"b.fits", {{"OBJECT", "M2"}, {"OBSERVER", "Jan"}, {"TELESCOP", "Telescope"}}}},
       {"Backyard|M1|" + none + " | Backyard | M1 | a.fits | " + kLatest + " | few | unknown gear | 0 0 0",
        "Jan|M2|telescope//0.00/0.00/1 | Jan | M2 | b.fits | " + kLatest + " | few | Telescope | 0 0 0"}},
      {"the telescope stands in for a missing site, and the row then shows coordinates or 'Imported location'",
       {{"a.fits", {{"OBJECT", "M1"}, {"TELESCOP", "RC8"}}},
        {"b.fits", {{"OBJECT", "M2"}, {"TELESCOP", " RC8 "}, {"SITELAT", "52.2297"}, {"SITELONG", "-21.0122"}}},
        {"c.fits", {{"OBJECT", "M3"}, {"OBSERVER", "unKNOWN"}, {"SITELAT", "-33.8688"}, {"SITELONG", "151.2093"}}},
        {"d.fits", {{"OBJECT", "M4"}}}},
       {"RC8|M1|rc8//0.00/0.00/1 | Imported location | M1 | a.fits | " + kLatest + " | few | RC8 | 0 0 0",
        "RC8|M2|rc8//0.00/0.00/1 | Auto: 52.23°N, 21.01°W | M2 | b.fits | " + kLatest +
            " | few | RC8 | 52.2297 -21.0122 0",
        "unKNOWN|M3|" + none + " | Auto: 33.87°S, 151.21°E | M3 | c.fits | " + kLatest +
            " | few | unknown gear | -33.8688 151.209 0",
        "Unknown|M4|" + none + " | Imported location | M4 | d.fits | " + kLatest + " | few | unknown gear | 0 0 0"}},
  });
}

// Latitude, longitude and elevation are each looked up through their own list of keywords. In
// b.fits the latitude passes over a sexagesimal text, a zero and a NaN before OBS-LAT gives
// 52.2297, and the longitude passes over 0.0 to reach SITELNG. a.fits has nothing usable, so
// b.fits supplies the position, and c.fits, though readable, no longer counts.
TEST_F(GroupingTest, CoordinatesComeFromTheFirstFrameThatHasThem) {
  // In the second scenario the longitude of -0.5 is enough for an "Auto:" text; the latitude
  // without a value is then shown as 0.00°N.
  Check({
      {"unreadable, zero and NaN values give way to the next keyword; ALTITUDE is the last elevation",
       {{"a.fits", {{"OBJECT", "M1"}, {"SITE", "Hill"}, {"SITELAT", "+52 13 45"}}},
        {"b.fits",
         {{"OBJECT", "M1"}, {"SITE", "Hill"}, {"SITELAT", "+52 13 45"}, {"SITELATITUDE", "0"}, {"OBSERV-LAT", "NaN"},
          {"OBS-LAT", "52.2297"}, {"SITELONG", "0.0"}, {"SITELNG", "21.0122"}, {"SITEELEV", "0"},
          {"SITEALT", "Infinity"}, {"ALTITUDE", "65.5"}}},
        {"c.fits", {{"OBJECT", "M1"}, {"SITE", "Hill"}, {"LATITUDE", "48.1"}, {"LONGITUDE", "11.6"}}}},
       {"Hill|M1|//0.00/0.00/1 | Hill | M1 | a.fits,b.fits,c.fits | " + kLatest +
        " | few | unknown gear | 52.2297 21.0122 65.5"}},
      {"a longitude alone is a position; a latitude of exactly 0 counts as missing",
       {{"a.fits", {{"OBJECT", "M1"}, {"TELESCOP", "RC8"}, {"SITELAT", "0"}, {"SITELONG", "-0.5"}}}},
       {"RC8|M1|rc8//0.00/0.00/1 | Auto: 0.00°N, 0.50°W | M1 | a.fits | " + kLatest + " | few | RC8 | 0 -0.5 0"}},
  });
}

// Dates are compared after conversion to local time. 20:45Z is 21:45 in Warsaw in January, so the
// zone-less 21:30 of b.fits is the earliest, although its text reads later. In summer the shift is
// two hours: 20:00Z on 1 July becomes 22:00.
TEST_F(GroupingTest, DatesAreWallClockReadings) {
  // In the last scenario f.fits keeps its DATE-OBS of 2024 although its DATE-LOC is a year
  // earlier, since DATE-LOC is used when DATE-OBS is absent. Site A's date comes from e.fits,
  // which joins by the merge of "m 81", and this moves the group to the front.
  Check({
      {"a zone converts to the local clock; zone-less text stays as written; filters and nights never split",
       {{"a.fits", {{"OBJECT", "M1"}, {"FILTER", "Ha"}, {"DATE-OBS", "2024-01-15T20:45:00Z"}}},
        {"b.fits", {{"OBJECT", "M1"}, {"FILTER", "OIII"}, {"DATE-OBS", "2024-01-15T21:30:00"}}},
        {"c.fits", {{"OBJECT", "M1"}, {"FILTER", "SII"}, {"DATE-OBS", "2024-02-20T02:00:00+01:00"}}}},
       {"Unknown|M1|//0.00/0.00/1 | Imported location | M1 | a.fits,b.fits,c.fits | 2024-01-15T21:30:00 | few | "
        "unknown gear | 0 0 0"}},
      {"groups without a readable DATE-OBS sort after same-named groups with one",
       {{"a.fits", {{"OBJECT", "M81"}, {"SITE", "A"}, {"DATE-OBS", "yesterday"}}},
        {"c.fits", {{"OBJECT", "M81"}, {"SITE", "B"}, {"DATE-OBS", "2024-07-01T20:00:00Z"}}},
        {"d.fits", {{"OBJECT", "m 81"}, {"SITE", "C"}, {"DATE-OBS", "2024-03-01T20:00:00Z"}}}},
       {"C|M81|//0.00/0.00/1 | C | M81 | d.fits | 2024-03-01T21:00:00 | few | unknown gear | 0 0 0",
        "B|M81|//0.00/0.00/1 | B | M81 | c.fits | 2024-07-01T22:00:00 | few | unknown gear | 0 0 0",
        "A|M81|//0.00/0.00/1 | A | M81 | a.fits | " + kLatest + " | few | unknown gear | 0 0 0"}},
      {"a frame with DATE-LOC alone is dated by it, as written, and keeps its date through a merge",
       {{"a.fits", {{"OBJECT", "M81"}, {"SITE", "A"}, {"DATE-OBS", "yesterday"}}},
        {"b.fits", {{"OBJECT", "M81"}, {"SITE", "A"}, {"DATE-LOC", "2024-01-15T21:30:00"}}},
        {"e.fits", {{"OBJECT", "m 81"}, {"SITE", "A"}, {"DATE-LOC", "2024-01-14T22:00:00+01:00"}}},
        {"c.fits", {{"OBJECT", "M81"}, {"SITE", "B"}, {"DATE-OBS", "2024-07-01T20:00:00Z"}}},
        {"f.fits", {{"OBJECT", "M81"}, {"SITE", "C"}, {"DATE-OBS", "2024-02-01T20:00:00"},
                    {"DATE-LOC", "2023-02-01T20:00:00"}}}},
       {"A|M81|//0.00/0.00/1 | A | M81 | a.fits,b.fits,e.fits | 2024-01-14T22:00:00 | few | unknown gear | 0 0 0",
        "C|M81|//0.00/0.00/1 | C | M81 | f.fits | 2024-02-01T20:00:00 | few | unknown gear | 0 0 0",
        "B|M81|//0.00/0.00/1 | B | M81 | c.fits | 2024-07-01T22:00:00 | few | unknown gear | 0 0 0"}},
  });
}

// A site and target are split by rig after their date is found. The RC8 group's own dated frame is
// from 16 January, yet it shows the 15 January of the RedCat frame. Frames that name no rig go
// into each group, so the groups' frame counts can add up to more than the input.
TEST_F(GroupingTest, RigsSplitAGroup) {
  // Names no telescope, camera or sizes, so each scenario decides how much of a rig a frame
  // reveals.
  const Keywords m1 = {{"OBJECT", "M1"}, {"SITE", "Backyard"}};
  // In the camera-only scenario both groups hold x and y. The label counts x with the telescope
  // and y under its own camera, hence "2×" and "1×" for three frames, and the second entry is what
  // makes the group "mixed".
  Check({
      {"two rigs make two groups; a frame without rig data is in both; they share the date",
       {{"a.fits", With(With(m1, kRedCat), {{"DATE-OBS", "2024-01-15T19:00:00"}})},
        {"b.fits", With(With(m1, kRc8), {{"DATE-OBS", "2024-01-16T19:00:00"}})},
        {"c.fits", m1},
        {"d.fits", With(With(m1, kRc8), {{"FILTER", "Ha"}})},
        {"e.fits", With(m1, kRedCat)}},
       // Both rigs have two frames of their own: the first seen stays first.
       {"Backyard|M1|" + kRedCatId + " | Backyard | M1 | a.fits,c.fits,e.fits | 2024-01-15T19:00:00 | few | "
        "RedCat 51 250mm ZWO ASI2600MC Pro | 0 0 0",
        "Backyard|M1|" + kRc8Id + " | Backyard | M1 | b.fits,c.fits,d.fits | 2024-01-15T19:00:00 | few | "
        "RC8 1600mm ASI294MM | 0 0 0"}},
      {"a frame whose rig drifted away from it stays with the rig that counted it",
       // b (400 mm) joins a's rig, which r's 250 mm then describes: b matches no rig's signature.
       {{"a.fits", With(m1, {{"TELESCOP", "RedCat 51"}})},
        {"b.fits", With(m1, {{"FOCALLEN", "400"}})},
        {"r.fits", With(m1, {{"TELESCOP", "RedCat 51"}, {"FOCALLEN", "250"}})},
        {"s.fits", With(m1, {{"TELESCOP", "RC8"}, {"FOCALLEN", "1600"}})}},
       {"Backyard|M1|redcat51//250.00/0.00/1 | Backyard | M1 | a.fits,b.fits,r.fits | " + kLatest +
            " | few | RedCat 51 250mm | 0 0 0",
        "Backyard|M1|rc8//1600.00/0.00/1 | Backyard | M1 | s.fits | " + kLatest + " | few | RC8 1600mm | 0 0 0"}},
      {"frames naming only a camera join both rigs, whose groups then hold mixed gear",
       {{"x.fits", With(m1, {{"INSTRUME", "ASI2600MC"}})},
        {"y.fits", With(m1, {{"INSTRUME", "ASI294MM"}})},
        {"a.fits", With(m1, {{"TELESCOP", "RedCat 51"}, {"FOCALLEN", "250"}})},
        {"b.fits", With(m1, {{"TELESCOP", "RC8"}, {"FOCALLEN", "1600"}})}},
       {"Backyard|M1|redcat51//250.00/0.00/1 | Backyard | M1 | x.fits,y.fits,a.fits | " + kLatest +
            " | few,mixed | 2× RedCat 51 250mm, 1× ASI294MM | 0 0 0",
        "Backyard|M1|rc8//1600.00/0.00/1 | Backyard | M1 | x.fits,y.fits,b.fits | " + kLatest +
            " | few,mixed | 2× RC8 1600mm, 1× ASI294MM | 0 0 0"}},
  });
}

// Stacked frames have to be dropped before the date is taken. a.fits is the earliest at 1 January
// but is left out, so the group is dated 3 January by d.fits, which has the same float BITPIX and
// is in because of its flag. b.fits is dropped for its exposure of 900 alone.
TEST_F(GroupingTest, StackedFramesAreLeftOutUnlessIncluded) {
  const Keywords m1 = With({{"OBJECT", "M1"}, {"SITE", "Backyard"}}, kRedCat);
  Check({
      {"float data and long exposures are left out; an included one is grouped like any other",
       {{"a.fits", With(m1, {{"BITPIX", "-32"}, {"DATE-OBS", "2024-01-01T19:00:00"}})},
        {"b.fits", With(m1, {{"EXPTIME", "900"}})},
        {"c.fits", With(m1, {{"BITPIX", "16"}, {"DATE-OBS", "2024-01-05T19:00:00"}})},
        {"d.fits", With(m1, {{"BITPIX", "-32"}, {"DATE-OBS", "2024-01-03T19:00:00"}}), true}},
       {"Backyard|M1|" + kRedCatId + " | Backyard | M1 | c.fits,d.fits | 2024-01-03T19:00:00 | few | "
        "RedCat 51 250mm ZWO ASI2600MC Pro | 0 0 0"}},
      {"only stacked frames give no group", {{"a.fits", With(m1, {{"BITPIX", "-64"}})}}, {}},
  });
}

// The code units decide here: 'A' is 0x41, '_' is 0x5F and 'a' is 0x61. "abell_2" and "Abell_2"
// are equal once upper-cased, so the date orders them and the dated group of site B comes first.
// They stay two groups because their sites differ, and each keeps its own spelling.
TEST_F(GroupingTest, SortByUpperCasedNameThenDate) {
  // Upper-cased unit by unit and compared ordinally, "ABELLA" < "ABELL_2"
  // ('A' < '_'); lower-casing would order them the other way. Panel names
  // (a '_' and an index) are never few.
  Check({{"order by target, then date",
          {{"a.fits", {{"OBJECT", "Abell_2"}}},
           {"b.fits", {{"OBJECT", "ngc 7000"}}},
           {"c.fits", {{"OBJECT", "Abella"}}},
           {"d.fits", {{"OBJECT", "abell_2"}, {"SITE", "B"}, {"DATE-OBS", "2024-01-01T00:00:00"}}}},
          {"Unknown|Abella|//0.00/0.00/1 | Imported location | Abella | c.fits | " + kLatest +
               " | few | unknown gear | 0 0 0",
           "B|abell_2|//0.00/0.00/1 | B | abell_2 | d.fits | 2024-01-01T00:00:00 | - | unknown gear | 0 0 0",
           "Unknown|Abell_2|//0.00/0.00/1 | Imported location | Abell_2 | a.fits | " + kLatest +
               " | - | unknown gear | 0 0 0",
           "Unknown|NGC 7000|//0.00/0.00/1 | Imported location | NGC 7000 | b.fits | " + kLatest +
               " | few | unknown gear | 0 0 0"}}});
}

// The decimal comma gets into the key itself ("1600,00"), so the same frames have different keys
// under different locales, and keys made under two cultures must not be compared. The numbers in
// the last column keep their point because QString::arg formats a plain %1 without the locale.
TEST_F(GroupingTest, UserCultureShapesTheSiteTextAndTheIdentity) {
  // Laid over the fixture's culture for this test. As a local object it is destroyed before the
  // fixture's member, so the two overrides end in reverse order. No zone is given, and no frame
  // here has a date that would need one.
  Corvane::Test::ScopedCulture german(QLocale(QLocale::German, QLocale::Germany));
  Check({{"de_DE",
          {{"a.fits", With({{"OBJECT", "M1"}, {"TELESCOP", "RC8"}, {"SITELAT", "52.2297"}, {"SITELONG", "21.0122"},
                            {"FOCALLEN", "1600"}},
                           {})}},
          {"RC8|M1|rc8//1600,00/0,00/1 | Auto: 52,23°N, 21,01°E | M1 | a.fits | " + kLatest +
           " | few | RC8 1600mm | 52.2297 21.0122 0"}}});
}

// Runs the real reading path, from header through description to row, where the other tests set
// the keywords by hand.
TEST_F(GroupingTest, FramesReadFromFitsFiles) {
  // tools/fixtures/gen_groups.py: a capture tree written by astropy.
  const std::vector<std::string> files = {
      "M31/2024-01-15/LIGHT/M31_Ha_0001.fits",  "M31/2024-01-17/LIGHT/M31_L_0001.fits",
      "M31/2024-01-17/LIGHT/M31_L_0002.fits",   "M31/2024-01-16/LIGHT/M31_OIII_0001.fits",
      "M31/processed/Stacked_M31.fits",         "M42/Light_M42_300s_Bin1_0001.fits"};
  std::vector<FrameRowPtr> rows;
  // The order of the list shows in the result: the OIII frame comes last in its group because its
  // other spelling is merged in afterwards.
  for (const std::string& file : files) {
    const std::string path = Corvane::Test::Fixture("groups/" + file);
    // Describe gets the path as well as the header, which the M42 frame needs, as its target
    // stands in its file name.
    rows.push_back(std::make_shared<Brannic::App::FrameRow>(
        Brannic::Engine::FrameDescription::Describe(Brannic::Engine::FitsReader::ReadHeaderOnly(path), path)));
  }
  // The RC8 frame's date has a zone (21:00 at +01:00); the OIII frame's
  // "m 31" joins the RedCat group of "M31"; the stacked copy (float data)
  // is left out; the M42 frame has no OBJECT and takes its name's target.
  const std::string redCatId = "redcat51/zwoasi2600mcpro/250.00/3.76/1";
  // M31_L_0002.fits is in both M31 groups, as a frame without rig data would be. The two groups
  // share one date but not the coordinates: those are read from each group's own frames, and the
  // RC8 group has none that gives a position.
  EXPECT_THAT(
      Lines(BatchGroupBuilder::Build(rows)),
      ElementsAreArray(std::vector<std::string>{
          "Backyard|M31|" + redCatId +
              " | Backyard | M31 | M31_Ha_0001.fits,M31_L_0002.fits,M31_OIII_0001.fits | 2024-01-15T21:00:00 | few | "
              "RedCat 51 250mm ZWO ASI2600MC Pro | 52.2297 21.0122 110",
          "Backyard|M31|rc8/asi294mm/1600.00/4.63/1 | Backyard | M31 | M31_L_0001.fits,M31_L_0002.fits | "
          "2024-01-15T21:00:00 | few | RC8 1600mm ASI294MM | 0 0 0",
          "Club Observatory|M42|" + redCatId +
              " | Club Observatory | M42 | Light_M42_300s_Bin1_0001.fits | 2024-02-01T23:00:00 | few | "
              "RedCat 51 250mm ZWO ASI2600MC Pro | 50.06 19.94 0",
      }));
}

// Surrounding blanks and a space in place of the "T" are accepted, and a bare date means midnight.
// With an offset the time goes through UTC: 20:45 at +05:30 is 15:15 UTC and 16:15 in Warsaw. Text
// that cannot be read gives the latest time instead of an error. So does 9999-12-31T23:30 at
// -01:00, which would fall into the year 10000.
TEST_F(GroupingTest, ParseDateObsReadsWallClockTimes) {
  struct Row {
    const char* text;
    const char* expected;
  };
  const Row rows[] = {
      {"2024-01-15T21:30:00", "2024-01-15T21:30:00"},
      {" 2024-01-15 21:30:00.5 ", "2024-01-15T21:30:00.5"},
      {"2024-01-15T20:45:00Z", "2024-01-15T21:45:00"},
      {"2024-07-15T20:45:00Z", "2024-07-15T22:45:00"},
      {"2024-01-15T20:45:00.1234567+05:30", "2024-01-15T16:15:00.1234567"},
      {"2024-01-15", "2024-01-15T00:00:00"},
      {"", "9999-12-31T23:59:59.9999999"},
      {"   ", "9999-12-31T23:59:59.9999999"},
      {"15/01/2024 21:30", "9999-12-31T23:59:59.9999999"},
      {"2024-13-01T00:00:00", "9999-12-31T23:59:59.9999999"},
      {"9999-12-31T23:30:00-01:00", "9999-12-31T23:59:59.9999999"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const WallClockTime parsed = BatchGroupBuilder::ParseDateObs(QString::fromUtf8(row.text));
    // Formatted without an offset, as the result is a bare clock reading. Trailing zeros of the
    // fraction are dropped, so ".5" stays ".5", while seven digits survive in full.
    EXPECT_EQ(Brannic::Engine::FormatIsoDateTime(parsed, std::nullopt, false), row.expected);
  }
  // A null QString cannot come from the table, since fromUtf8("") gives an empty but non-null
  // string. Comparing with the constant also ties it to the text the table expects.
  EXPECT_EQ(BatchGroupBuilder::ParseDateObs(QString()), kLatestDateTime);
}

// Position works on Frames alone, so the group is put together by hand, without Build.
TEST_F(GroupingTest, PositionIsTheFirstFrameThatHasOne) {
  Brannic::App::BatchGroup group;
  // a.fits has a readable declination but no right ascension, and half a position is passed over.
  // b.fits then wins over c.fits, which is readable too but comes later.
  group.Frames = {FrameWith("/a.fits", {{"OBJCTRA", "garbage"}, {"OBJCTDEC", "+10 00 00"}}),
                  FrameWith("/b.fits", {{"OBJCTRA", "05 35 17.3"}, {"OBJCTDEC", "-05 23 27.6"}}),
                  FrameWith("/c.fits", {{"RA", "10.0"}, {"DEC", "20.0"}})};
  const auto position = group.Position();
  ASSERT_TRUE(position);
  // OBJCTRA is in hours, at 15 degrees each: 5 h 35 min 17.3 s is 75 + 8.75 + 0.0721 = 83.8221
  // degrees.
  EXPECT_NEAR(position->Ra, 83.8221, 1e-4);
  // The sign covers the minutes and seconds too: -(5 + 23/60 + 27.6/3600) = -5.3910.
  EXPECT_NEAR(position->Dec, -5.3910, 1e-4);
  // Leaves just a.fits. The empty result that follows also shows that the position found before is
  // not kept once the frames change.
  group.Frames.erase(group.Frames.begin() + 1, group.Frames.end());
  EXPECT_FALSE(group.Position());
}

// A null identity adds no trailing "|", so the key is then site and target alone.
TEST(GroupKeyTest, IdentityOnlyWhenGiven) {
  EXPECT_EQ(BatchGroupBuilder::GroupKey(QStringLiteral("a"), QStringLiteral("b"), QString()).toStdString(), "a|b");
  EXPECT_EQ(BatchGroupBuilder::GroupKey(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")).toStdString(),
            "a|b|c");
}

// The memo saves reading a row again on each Build, but it must not keep rows alive. Entries of
// rows that are gone stay counted until Prune is called.
TEST(FrameMemoTest, EntriesAreKeptPerRowAndForgottenWithIt) {
  BatchGroupBuilder::FrameMemo memo;
  FrameRowPtr row = FrameWith("/data/M1/a.fits", {{"OBJECT", "M1"}});
  const auto first = memo.Get(row);
  // Compares the Frame pointers, not the contents: the second Get has to hand back the stored
  // entry.
  EXPECT_EQ(memo.Get(row).Frame, first.Frame) << "read once";
  EXPECT_EQ(first.Frame->Target.toStdString(), "M1");
  {
    // This list is the sole lasting owner of the second row, and the inner scope ends it before
    // Prune runs.
    const std::vector<FrameRowPtr> rows = {row, FrameWith("/data/M2/b.fits", {{"OBJECT", "M2"}})};
    // The groups are a temporary that is gone at the end of this statement; kept in a variable
    // that outlived the scope, they could hold the second row and its entry.
    EXPECT_EQ(BatchGroupBuilder::Build(rows, memo).size(), 2u);
    // Two and not three: Build found the first row's entry already there and added one for the
    // second row.
    EXPECT_EQ(memo.size(), 2u);
  }
  memo.Prune();
  EXPECT_EQ(memo.size(), 1u) << "the second row is gone with its list";
  // Drops the last owner of the first row. `first` still exists at this point, so holding an
  // entry's copy does not keep the entry in the memo.
  row.reset();
  memo.Prune();
  EXPECT_EQ(memo.size(), 0u);
}

}  // namespace
