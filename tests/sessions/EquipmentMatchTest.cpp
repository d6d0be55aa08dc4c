// The equipment scores and the automatic equipment choice, on rigs read from
// header keywords and equipment read from the service's list JSON.

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "sessions/BatchEquipmentMatch.h"
#include "sessions/BatchGroupMatcher.h"
#include "ServiceLists.h"

namespace {

using Brannic::App::BatchEquipmentMatch;
using Brannic::App::BatchGroup;
using Brannic::App::BatchGroupMatcher;
using Brannic::App::BatchGroupPtr;
using Brannic::App::EquipmentPtr;
using Brannic::App::GearSignature;
using Brannic::App::MatchQuality;
using Keywords = std::vector<std::pair<std::string, std::string>>;

// Builds the signature through FromHeader from keyword text, so the reading of numbers such as
// "3.76" is tested along with the scoring. An empty keyword list gives a rig about which nothing
// is known.
GearSignature Rig(const Keywords& keywords) {
  Brannic::Engine::HeaderMap header;
  for (const auto& [key, value] : keywords) header.Set(key, value);
  return GearSignature::FromHeader(header);
}

// Wraps records in the envelope of a successful list answer and reads them with the shared test
// reader. Several records must be joined with commas by the caller; an empty string gives an empty
// list.
std::vector<EquipmentPtr> Equipment(const std::string& records) {
  return Corvane::Test::ReadEquipment(R"({"success":true,"equipments":[)" + records + "]}");
}

// Keeps "no equipment chosen" apart from "equipment without a name", so an expected "(none)"
// cannot be met by a nameless record.
QString NameOf(const EquipmentPtr& equipment) {
  return equipment ? equipment->Name.value_or(QStringLiteral("(no name)")) : QStringLiteral("(none)");
}

// Gives failures a readable word in place of a number. The switch has no default, which lets
// compilers that check enum switches point out a newly added quality.
const char* QualityName(MatchQuality quality) {
  switch (quality) {
    case MatchQuality::Unknown: return "Unknown";
    case MatchQuality::Conflict: return "Conflict";
    case MatchQuality::Weak: return "Weak";
    case MatchQuality::Strong: return "Strong";
  }
  return "?";
}

// The RedCat 51 with an ASI2600MC Pro as the service knows it: 250 mm,
// 3.76 µm pixels, a 23.5 mm wide sensor.
const char* const kRedCat =
    R"({"id":7,"name":"RedCat","telescope":"RedCat 51","camera":"ZWO ASI2600MC Pro","focuser":null,)"
    R"("filterWheel":null,"mount":null,"focalLength":250,"pixelSize":3.76,"sensorWidth":23.5,"sensorHeight":15.7})";

// Pins the weight of each term. Focal length gives 4 or -8, pixel size 3 or -6, sensor width 2 or
// -4; a name gives 3 when equal, 2 when contained and nothing when different. Any conflicting term
// makes the quality Conflict; otherwise 6 and above is Strong, a lower positive score is Weak and
// 0 is Unknown.
TEST(EquipmentScoreTest, EachTermAddsOrConflicts) {
  struct Row {
    const char* name;
    Keywords rig;
    // One JSON record. A field that is null or left out takes its term out of the score.
    std::string equipment;
    // Written as a sum where several terms take part. The total can be positive and still belong
    // to a conflict: -8 + 3 + 3 + 3 is 1.
    int score;
    MatchQuality quality;
  };
  // Worked numbers: 407 is 1.75 % away from 400 and matches, 410 is 2.5 % away and conflicts. A
  // pixel size of 7.52 at binning 2 is 7.52 / 2 = 3.76, but without the binning keyword it stays
  // 7.52 and conflicts. Sensor width is computed from the rig's own pixel size and NAXIS1, so it
  // can score even when the equipment has no pixel size, giving 4 + 2 = 6.
  const std::vector<Row> rows = {
      {"focal length 407 against 400 is within 2 %", {{"FOCALLEN", "407"}},
       R"({"id":1,"name":"a","focalLength":400})", 4, MatchQuality::Weak},
      {"focal length 410 against 400 conflicts", {{"FOCALLEN", "410"}},
       R"({"id":1,"name":"a","focalLength":400})", -8, MatchQuality::Conflict},
      {"a conflict stays one whatever else matches",
       {{"TELESCOP", "RedCat 51"}, {"INSTRUME", "ZWO ASI2600MC Pro"}, {"FOCALLEN", "410"}, {"XPIXSZ", "3.76"}},
       R"({"id":1,"name":"a","telescope":"RedCat 51","camera":"ZWO ASI2600MC Pro","focalLength":400,"pixelSize":3.76})",
       -8 + 3 + 3 + 3, MatchQuality::Conflict},
      {"binned 7.52 matches unbinned 3.76 through the pitch", {{"XPIXSZ", "7.52"}, {"XBINNING", "2"}},
       R"({"id":1,"name":"a","pixelSize":3.76})", 3, MatchQuality::Weak},
      {"unbinned 7.52 does not match 3.76", {{"XPIXSZ", "7.52"}}, R"({"id":1,"name":"a","pixelSize":3.76})", -6,
       MatchQuality::Conflict},
      {"names, focal length and pixel size: 13", 
       {{"TELESCOP", "RedCat 51"}, {"INSTRUME", "ZWO ASI2600MC Pro"}, {"FOCALLEN", "250"}, {"XPIXSZ", "3.76"}},
       kRedCat, 4 + 3 + 3 + 3, MatchQuality::Strong},
      {"sensor width 6248 x 3.76 µm = 23.49 mm against 23.5",
       {{"FOCALLEN", "250"}, {"XPIXSZ", "3.76"}, {"NAXIS1", "6248"}}, kRedCat, 4 + 3 + 2, MatchQuality::Strong},
      {"sensor width against a 15.6 mm sensor conflicts", {{"XPIXSZ", "3.76"}, {"NAXIS1", "6248"}},
       R"({"id":1,"name":"a","pixelSize":3.76,"sensorWidth":15.6})", 3 - 4, MatchQuality::Conflict},
      {"focal length and width make exactly 6: Strong", {{"FOCALLEN", "250"}, {"XPIXSZ", "3.76"}, {"NAXIS1", "6248"}},
       R"({"id":1,"name":"a","focalLength":250,"sensorWidth":23.5})", 6, MatchQuality::Strong},
      {"pitch and width make 5: Weak", {{"XPIXSZ", "3.76"}, {"NAXIS1", "6248"}},
       R"({"id":1,"name":"a","pixelSize":3.76,"sensorWidth":23.5})", 5, MatchQuality::Weak},
      {"a camera contained in the other's name adds 2", {{"INSTRUME", "ASI2600MC"}}, kRedCat, 2, MatchQuality::Weak},
      {"'Camera 2' is generic and adds nothing", {{"INSTRUME", "Camera 2"}},
       R"({"id":1,"name":"a","camera":"Camera 2"})", 0, MatchQuality::Unknown},
      {"'QHY Camera (ASCOM)' is generic and adds nothing", {{"INSTRUME", "QHY Camera (ASCOM)"}},
       R"j({"id":1,"name":"a","camera":"QHY Camera (ASCOM)"})j", 0, MatchQuality::Unknown},
      {"a generic equipment name adds nothing either", {{"TELESCOP", "RedCat 51"}},
       R"({"id":1,"name":"a","telescope":"Telescope"})", 0, MatchQuality::Unknown},
      {"names compare as ASCII letters and digits, lower-cased", {{"TELESCOP", "redcat-51"}}, kRedCat, 3,
       MatchQuality::Weak},
      {"different names add nothing and do not conflict", {{"TELESCOP", "Esprit 100"}, {"FOCALLEN", "250"}}, kRedCat,
       4, MatchQuality::Weak},
      {"values missing on the equipment's side add nothing", {{"FOCALLEN", "410"}, {"XPIXSZ", "9"}, {"NAXIS1", "100"}},
       R"({"id":1,"name":"a","focalLength":null,"pixelSize":null,"sensorWidth":null})", 0, MatchQuality::Unknown},
      {"values missing on the frames' side add nothing", {{"FOCALLEN", "0"}}, kRedCat, 0, MatchQuality::Unknown},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto equipment = Equipment(row.equipment);
    // Stops the test if the record was not read, because the lines below index the first element.
    ASSERT_EQ(equipment.size(), 1u);
    const auto result = BatchEquipmentMatch::ScoreEquipment(Rig(row.rig), equipment[0]);
    // Compares pointers: the result must carry the very record that was passed in, since ranking
    // and choice hand it on to their callers.
    EXPECT_EQ(result.Equipment, equipment[0]);
    EXPECT_EQ(result.Score, row.score);
    EXPECT_STREQ(QualityName(result.Quality), QualityName(row.quality));
  }
}

// Names are reduced to lower-case ASCII letters and digits before they are compared, so "RedCat
// 51" equals "redcat51" and scores 3. Containment scores 2 whichever side is longer. "---" reduces
// to nothing, and two empty names score 0 although they are equal. A generic name scores 0 even
// against itself.
TEST(EquipmentScoreTest, NameScoreLevels) {
  struct Row {
    const char* frame;
    const char* equipment;
    int score;
  };
  const Row rows[] = {
      {"RedCat 51", "redcat51", 3},        {"ASI2600MC", "ZWO ASI2600MC Pro", 2}, {"ZWO ASI2600MC Pro", "ASI2600MC", 2},
      {"ASI294MC", "ASI2600MC", 0},        {"Camera 2", "Camera 2", 0},           {"Telescope (ASCOM)", "RC8", 0},
      {"", "RC8", 0},                      {"---", "---", 0},                     {"RC8", "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.frame) + " / " + row.equipment);
    EXPECT_EQ(BatchEquipmentMatch::NameScore(QString::fromUtf8(row.frame), QString::fromUtf8(row.equipment)),
              row.score);
  }
}

// The best record goes through two tests in a fixed order: first whether a different rig has the
// same score, then whether the best one conflicts. Both can turn a numerically good score into a
// weaker answer or none.
TEST(EquipmentChoiceTest, BestMatchTiesConflictsAndOrder) {
  // A and B differ just in the spelling of the telescope, so they are interchangeable. C has the
  // same numbers but another telescope. D differs from A in pixel size, which turns +3 into -6 for
  // a rig with 3.76 µm pixels.
  const std::string fl400a = R"({"id":1,"name":"A","telescope":"Esprit 80","focalLength":400,"pixelSize":3.76})";
  const std::string fl400b = R"({"id":2,"name":"B","telescope":"esprit-80","focalLength":400,"pixelSize":3.76})";
  const std::string fl400c = R"({"id":3,"name":"C","telescope":"SharpStar 61","focalLength":400,"pixelSize":3.76})";
  const std::string fl400d = R"({"id":4,"name":"D","telescope":"Esprit 80","focalLength":400,"pixelSize":4.63})";
  // Agrees with the rig below on both names, pixel size and width but not on focal length, 400
  // against 500. That yields a conflict whose total is still above zero.
  const char* const kConflicting =
      R"({"id":5,"name":"X","telescope":"Esprit 80","camera":"ASI2600MM","focalLength":400,"pixelSize":3.76,)"
      R"("sensorWidth":23.5})";
  const Keywords conflicted = {
      {"TELESCOP", "Esprit 80"}, {"INSTRUME", "ASI2600MM"}, {"FOCALLEN", "500"}, {"XPIXSZ", "3.76"}, {"NAXIS1", "6248"}};
  struct Row {
    const char* name;
    Keywords rig;
    // Comma-joined records; their order matters, because the first of several equal scores is the
    // one returned.
    std::string list;
    const char* expected;  // equipment name, or "(none)"
    // Unknown goes with "(none)" here, whether the list was empty, the rig unknown or the best
    // record unusable.
    MatchQuality quality;
  };
  // With focal length and pixel size given, A and C both reach 4 + 3 = 7: Strong alone, lowered to
  // Weak by the tie. Adding B instead keeps Strong, since either record describes the same rig.
  // With the telescope "SharpStar 61" and focal length alone, C has 3 + 4 = 7 against 4 for A and
  // wins from second place. In the last tie X and E both score 3, so X is returned as Weak before
  // its conflict would have ruled it out.
  const std::vector<Row> rows = {
      {"an unknown rig matches nothing", {{"INSTRUME", "unknown"}}, fl400a, "(none)", MatchQuality::Unknown},
      {"an empty list matches nothing", {{"FOCALLEN", "400"}}, "", "(none)", MatchQuality::Unknown},
      {"a lone best keeps its quality", {{"FOCALLEN", "400"}, {"XPIXSZ", "3.76"}}, fl400a, "A", MatchQuality::Strong},
      {"a tie with a different rig makes the first Weak", {{"FOCALLEN", "400"}, {"XPIXSZ", "3.76"}},
       fl400a + "," + fl400c, "A", MatchQuality::Weak},
      {"a tie with an interchangeable record keeps the quality", {{"FOCALLEN", "400"}, {"XPIXSZ", "3.76"}},
       fl400a + "," + fl400b, "A", MatchQuality::Strong},
      {"the higher score wins over list order", {{"TELESCOP", "SharpStar 61"}, {"FOCALLEN", "400"}},
       fl400a + "," + fl400c, "C", MatchQuality::Strong},
      {"a lower second score is no tie", {{"FOCALLEN", "400"}, {"XPIXSZ", "3.76"}}, fl400d + "," + fl400a, "A",
       MatchQuality::Strong},
      // Focal length conflicts (-8); names, pixel size and width match (3 + 3 + 3 + 2): 3.
      {"a conflicting best gives nothing", conflicted, kConflicting, "(none)", MatchQuality::Unknown},
      {"the tie test comes before the conflict test", conflicted,
       std::string(kConflicting) + "," + R"({"id":9,"name":"E","pixelSize":3.76})", "X", MatchQuality::Weak},
      {"a best score of 0 gives nothing", {{"INSTRUME", "Camera 2"}}, R"({"id":1,"name":"A","camera":"Camera 2"})",
       "(none)", MatchQuality::Unknown},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto list = Equipment(row.list);
    const auto choice = BatchEquipmentMatch::BestEquipmentMatch(Rig(row.rig), list);
    EXPECT_EQ(NameOf(choice.Equipment).toStdString(), row.expected);
    EXPECT_STREQ(QualityName(choice.Quality), QualityName(row.quality));
  }
}

// The sort must be stable, since equal scores keep the order of the list. Records without a match
// are ranked too, not dropped: D has no focal length and scores 0, which places it ahead of A with
// its conflict of -8.
TEST(EquipmentChoiceTest, RankingKeepsListOrderForEqualScoresAndForUnknownRigs) {
  const auto list = Equipment(
      R"({"id":1,"name":"A","focalLength":800},{"id":2,"name":"B","focalLength":400},)"
      R"({"id":3,"name":"C","focalLength":400},{"id":4,"name":"D"})");
  QStringList known;
  for (const auto& result : BatchEquipmentMatch::RankEquipment(Rig({{"FOCALLEN", "400"}}), list)) {
    // Name and score joined into one word, so a single comparison checks order and scores
    // together.
    known.append(NameOf(result.Equipment) + QString::number(result.Score));
  }
  EXPECT_EQ(known.join(u' ').toStdString(), "B4 C4 D0 A-8");
  QStringList unknown;
  // Nothing is known about this rig, so no record can stand out and the list order comes back
  // unchanged.
  for (const auto& result : BatchEquipmentMatch::RankEquipment(Rig({}), list)) {
    unknown.append(NameOf(result.Equipment));
  }
  EXPECT_EQ(unknown.join(u' ').toStdString(), "A B C D");
}

// This is a stricter test than scoring. 400.5 lies well within the 2 % allowed for a focal length
// match but is not the same number, and "ASI2600MM Pro" contains "ASI2600MM" but is not equal to
// it. The records' own names, A and B, play no part.
TEST(EquipmentChoiceTest, InterchangeableNeedsEqualNamesAndExactNumbers) {
  const auto list = Equipment(
      R"({"id":1,"name":"A","telescope":"Esprit 80","camera":"ASI2600MM","focalLength":400,"pixelSize":3.76},)"
      R"({"id":2,"name":"B","telescope":"ESPRIT-80","camera":"asi 2600mm","focalLength":400,"pixelSize":3.76},)"
      R"({"id":3,"name":"C","telescope":"Esprit 80","camera":"ASI2600MM","focalLength":400.5,"pixelSize":3.76},)"
      R"({"id":4,"name":"D","telescope":"Esprit 80","camera":"ASI2600MM Pro","focalLength":400,"pixelSize":3.76})");
  EXPECT_TRUE(BatchEquipmentMatch::Interchangeable(list[0], list[1]));
  EXPECT_FALSE(BatchEquipmentMatch::Interchangeable(list[0], list[2]));
  EXPECT_FALSE(BatchEquipmentMatch::Interchangeable(list[0], list[3]));
  // A missing second record is accepted as an argument and is interchangeable with nothing.
  EXPECT_FALSE(BatchEquipmentMatch::Interchangeable(list[0], nullptr));
}

// Follows the choice into the group's flags. A match clears the request for new equipment and asks
// for a look when it is weak or the gear is mixed. Without a match, new equipment is requested
// when the rig has both focal length and pixel size; otherwise the flag keeps its earlier value.
TEST(AutoMatchEquipmentTest, FlagsFollowTheChoice) {
  const auto list = Equipment(std::string(kRedCat) + "," +
                              R"({"id":8,"name":"Esprit","telescope":"Esprit 80","focalLength":400})");
  struct Row {
    const char* name;
    Keywords rig;
    bool mixed;
    // The value before the call. Rows that expect a change start from the opposite value, and rows
    // that expect none start from the value they must keep, so a flag wrongly written or left
    // alone can show.
    bool needsNewBefore;
    const char* expected;
    bool autoMatched;
    bool review;
    bool needsNew;
  };
  // Scores 3 + 4 + 3 = 10 against the RedCat record, and -8 against the Esprit because 250 is far
  // from 400.
  const Keywords redCat = {{"TELESCOP", "RedCat 51"}, {"FOCALLEN", "250"}, {"XPIXSZ", "3.76"}};
  // The weak row gets 4 from the Esprit's focal length alone. The rig with 1600 mm and 4.63 µm
  // conflicts with both records, so nothing is chosen, yet it is described well enough to create
  // equipment from.
  const std::vector<Row> rows = {
      {"a strong match needs no review", redCat, false, true, "RedCat", true, false, false},
      {"a strong match of mixed gear is reviewed", redCat, true, true, "RedCat", true, true, false},
      {"a weak match is reviewed", {{"FOCALLEN", "400"}}, false, true, "Esprit", true, true, false},
      {"no match for a rig with focal length and pixel size asks for new equipment",
       {{"FOCALLEN", "1600"}, {"XPIXSZ", "4.63"}}, false, false, "(none)", false, false, true},
      {"no match without a pixel size changes nothing", {{"FOCALLEN", "1600"}}, false, true, "(none)", false, false,
       true},
      {"no match for an unknown rig changes nothing", {}, false, false, "(none)", false, false, false},
  };
  // Filled in row order, one group per row, so that groups[i] can be checked against rows[i] after
  // a single call for the whole batch.
  std::vector<BatchGroupPtr> groups;
  for (const Row& row : rows) {
    auto group = std::make_shared<BatchGroup>();
    group->Gear = Rig(row.rig);
    group->MixedGear = row.mixed;
    group->NeedsNewEquipment = row.needsNewBefore;
    groups.push_back(group);
  }
  // A group that has equipment already is left as it is.
  auto chosen = std::make_shared<BatchGroup>();
  // The gear would match the RedCat strongly, but the group already holds the Esprit. Replacing
  // it, marking it as automatic or clearing the flag set below would therefore be noticed.
  chosen->Gear = Rig(redCat);
  chosen->Equipment = list[1];
  chosen->NeedsNewEquipment = true;
  groups.push_back(chosen);

  // Works on the groups in place through their shared pointers; the checks below read the same
  // objects.
  BatchGroupMatcher::AutoMatchEquipment(groups, list);
  // Counts rows rather than groups, because the extra group at the end has no row and is checked
  // on its own afterwards.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(NameOf(groups[i]->Equipment).toStdString(), rows[i].expected);
    EXPECT_EQ(groups[i]->EquipmentAutoMatched, rows[i].autoMatched);
    EXPECT_EQ(groups[i]->EquipmentNeedsReview, rows[i].review);
    EXPECT_EQ(groups[i]->NeedsNewEquipment, rows[i].needsNew);
  }
  EXPECT_EQ(chosen->Equipment, list[1]);
  EXPECT_FALSE(chosen->EquipmentAutoMatched);
  EXPECT_TRUE(chosen->NeedsNewEquipment);
}

}  // namespace
