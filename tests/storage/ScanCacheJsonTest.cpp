/*
 * Checks the JSON text that the cache keeps for a frame result and for its header. Results are
 * written, then examined as text through NamesOf and ValueOf, and read back through Read, which
 * turns a rejection into an empty optional. Together the tests fix the member order, the spelling
 * of non-finite numbers, which members are ignored on reading, and which wrong kinds reject the
 * whole text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "storage/SampleResults.h"
#include "storage/ScanCacheJsonContext.h"

using namespace Brannic::App;
using namespace Brannic::Engine;
using Corvane::Test::MeasuredLight;

namespace {

// Collects the top-level names only, in text order; members nested in Plate or Field do not count
// towards the 83.
std::vector<std::string> NamesOf(const std::string& json) {
  std::vector<std::string> names;
  for (const auto& m : Json::Parse(json, 64).members) names.push_back(m.name);
  return names;
}

// A plain text search, not a parse: it takes the first match at any depth, which is how HasWcs is
// found inside Plate. The value ends at the next comma or closing brace, so it suits numbers,
// literals and simple texts, while a list or an object would come back cut.
std::string ValueOf(const std::string& json, const std::string& name) {
  const std::string key = "\"" + name + "\":";
  const auto at = json.find(key);
  if (at == std::string::npos) return "<absent>";
  const auto start = at + key.size();
  return json.substr(start, json.find_first_of(",}", start) - start);
}

// Reads `json`; "" when it is rejected.
std::optional<FrameResult> Read(const std::string& json) {
  // The literal null also gives an empty optional, so a caller that must tell it from a rejection
  // has to call ReadResult itself. Exceptions of other types pass through and fail the test.
  try {
    return ScanCacheJsonContext::ReadResult(json);
  } catch (const Json::ReadError&) {
    return std::nullopt;
  }
}

}  // namespace

TEST(ScanCacheJsonTest, WritesEveryMemberInDeclaredOrder) {
  const std::string names =
      "Path NStars UnsaturatedStars MedianFwhm PsfFwhm MoffatFwhm MoffatEccentricity AnalysisBin Measured MedianHfr "
      "HfrStDev HfrStars CoherentEllip PixelScale FwhmArcsec TrailAngle GhostStrength GhostDx GhostDy SmearEllip "
      "SmearAngle SmearNoise TailShift TailDx TailDy StreakExcess StreakZ StreakDx StreakDy StreakLength "
      "ShapeSignature ShapeNoise ShapeDeviation WingShare WingRatio Field WEllipMedian FieldRotation NShapeStars "
      "SkyLevel Pedestal SkyNoise Error Instrument Object Filter ExpTime DateObs PierSide Altitude Airmass Plate "
      "PlateVersion ImageType Width Height BitDepth Verdict Reasons Warnings FwhmRatio HaloSpread HaloRatio HaloGlow "
      "HaloGlowRatio RigFwhmRatio StarRatio CloudGlow Transparency TransparencyLoss SkyRatio SkyNoiseRatio "
      "SessionSize SessionUnchecked CloudUnchecked BackgroundNoise CnnBadFraction CnnMeanBadProb CnnPatches "
      "CnnVerdict CnnModel CnnStretch IsLightFrame";
  std::vector<std::string> expected;
  std::istringstream words(names);
  for (std::string w; words >> w;) expected.push_back(w);
  ASSERT_EQ(expected.size(), 83u);

  FrameResult result = MeasuredLight("/frames/a.fits", 100);
  // Plate is filled so that its nested members appear in the text and HasWcs can be looked up;
  // NamesOf must still see Plate as one name.
  result.Plate.emplace();
  result.Plate->SensorWidth = 1;
  result.Plate->CdYX = 1e-4;
  const std::string json = ScanCacheJsonContext::WriteResult(result);
  EXPECT_EQ(NamesOf(json), expected);
  // The instrument is the first text with a blank, three characters into "ZWO ASI2600MM Pro"; a
  // blank after any earlier colon or comma would be found sooner.
  EXPECT_EQ(json.find_first_of(" \n"), json.find("ZWO ASI2600MM Pro") + 3);  // compact: the only blanks are in texts
  EXPECT_EQ(ValueOf(json, "FwhmArcsec"), "3");       // 2.43 * 1.2345 = 2.9998... to 2 decimals
  EXPECT_EQ(ValueOf(json, "IsLightFrame"), "true");
  EXPECT_EQ(ValueOf(json, "HasWcs"), "true");
  // A default result writes the same 83 members: empty values are written out, not left away.
  EXPECT_EQ(NamesOf(ScanCacheJsonContext::WriteResult(FrameResult{})).size(), 83u);
}

TEST(ScanCacheJsonTest, RoundTripsEveryStoredValue) {
  FrameResult result = MeasuredLight("/frames/a.fits", 100);
  // JSON has no number for NaN or the infinities, so they travel as the texts checked below.
  result.MedianFwhm = std::numeric_limits<double>::quiet_NaN();
  result.TailDx = std::numeric_limits<double>::infinity();
  result.Pedestal = -std::numeric_limits<double>::infinity();
  result.Plate.emplace();
  result.Plate->RaDeg = 10.684708333333333;
  result.PlateVersion = "v2";
  result.Reasons = {"cloud \"x\""};
  result.CnnModel = "m\tn";
  // The smallest 32-bit int, spelled as a difference because 2147483648 itself does not fit in an
  // int.
  result.GhostDx = -2147483647 - 1;
  result.SessionUnchecked = true;

  const std::string json = ScanCacheJsonContext::WriteResult(result);
  EXPECT_EQ(ValueOf(json, "MedianFwhm"), "\"NaN\"");
  EXPECT_EQ(ValueOf(json, "TailDx"), "\"Infinity\"");
  EXPECT_EQ(ValueOf(json, "Pedestal"), "\"-Infinity\"");
  const auto back = Read(json);
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(std::isnan(back->MedianFwhm));
  EXPECT_EQ(back->Pedestal, -std::numeric_limits<double>::infinity());
  // Whatever the text holds reads back to the same text: nothing is lost.
  EXPECT_EQ(ScanCacheJsonContext::WriteResult(*back), json);
  // Stars, the background map, the header and the size are not in the text.
  EXPECT_TRUE(back->Stars.empty());
  EXPECT_FALSE(back->BackgroundMap.has_value());
  EXPECT_TRUE(back->Header->empty());
  EXPECT_EQ(back->FileSize, 0);

  FrameResult plain;
  const std::string plainJson = ScanCacheJsonContext::WriteResult(plain);
  EXPECT_EQ(ValueOf(plainJson, "Plate"), "null");
  EXPECT_EQ(ValueOf(plainJson, "Error"), "null");
}

TEST(ScanCacheJsonTest, SkipsUnknownAndComputedMembersAndRejectsWrongKinds) {
  // Members that the text lacks keep the defaults of a new FrameResult.
  const auto lacking = Read(R"({"NStars":5})");
  ASSERT_TRUE(lacking.has_value());
  EXPECT_EQ(lacking->Verdict, "unknown");
  EXPECT_EQ(lacking->AnalysisBin, 1);

  // Names are matched by exact case, so the later "nstars":9 does not replace 5. Nested values
  // under ignored names still have to be parsed past to reach the members after them.
  const auto skipped = Read(
      R"({"NStars":5,"nstars":9,"StarFwhm":4,"Stars":[{"X":1}],"FileSize":77,"BackgroundMap":{"Rows":1},)"
      R"("Header":{"A":"b"},"SkyBrightness":3,"Whatever":[[{}]],"FwhmArcsec":99,"IsLightFrame":false,)"
      R"("ImageType":"LIGHT","MedianFwhm":2,"PixelScale":1.5})");
  ASSERT_TRUE(skipped.has_value());
  EXPECT_EQ(skipped->NStars, 5);
  EXPECT_TRUE(skipped->Stars.empty());
  EXPECT_EQ(skipped->FileSize, 0);
  EXPECT_TRUE(skipped->Header->empty());
  // 2 * 1.5 gives 3.0; the 99 in the text has no effect.
  EXPECT_EQ(skipped->FwhmArcsec(), 3.0);  // computed from the members, not read
  EXPECT_TRUE(skipped->IsLightFrame());

  // Each text has one fault that rejects all of it, also when it sits inside Field or Plate.
  // 4294967296 is 2^32, which would turn into 0 if it were cut to 32 bits, and "nan" fails because
  // the spelling must be "NaN".
  for (const char* bad : {R"({"NStars":null})", R"({"Measured":"true"})", R"({"NStars":1.5})",
                          R"({"NStars":4294967296})", R"({"MedianFwhm":"nan"})", R"({"Field":[]})",
                          R"({"ShapeSignature":{}})", R"({"Field":{"Count":[1.5]}})", R"({"Plate":{"Matched":null}})",
                          R"({"Path":1})", "{"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(Read(bad).has_value());
  }
  // The literal null is no error: ReadResult returns nothing without throwing, which Read could
  // not show.
  EXPECT_FALSE(ScanCacheJsonContext::ReadResult("null").has_value());
}

TEST(ScanCacheJsonTest, HeaderTextKeepsOrderCaseAndRepeats) {
  HeaderMap header;
  header.Set("SIMPLE", "T");
  header.Set("OBJECT", "M<31>");
  header.Set("DATE-OBS", "2025-10-01");
  const std::string json = ScanCacheJsonContext::WriteHeader(&header);
  EXPECT_EQ(json, R"({"SIMPLE":"T","OBJECT":"M\u003C31\u003E","DATE-OBS":"2025-10-01"})");
  EXPECT_EQ(ScanCacheJsonContext::WriteHeader(nullptr), "null");

  // The entries come back as a list of pairs, not as a HeaderMap, whose lookup ignores case and
  // could not hold both spellings. A null value reads as an empty text, while a number is
  // rejected.
  const auto entries = ScanCacheJsonContext::ReadHeader(R"({"Object":"a","OBJECT":"b","X":null})");
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 3u);  // keys that differ only in case stay apart
  EXPECT_EQ((*entries)[1], (std::pair<std::string, std::string>("OBJECT", "b")));
  EXPECT_EQ((*entries)[2].second, "");
  EXPECT_FALSE(ScanCacheJsonContext::ReadHeader("null").has_value());
  EXPECT_THROW(ScanCacheJsonContext::ReadHeader(R"({"A":1})"), Json::ReadError);
}
