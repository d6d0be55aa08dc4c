/*
 * The tests build upload records from frames and compare them field by field under their JSON
 * names. A fixture file is read and described into a FrameResult, wrapped in a FrameRow and passed
 * to UploadPayloadBuilder::Build with labels and, in one test, an index of session files. Flatten
 * then merges the parts of the record into one object for ExpectField. A frame that cannot be
 * uploaded makes Build throw, and the Refusal helper turns that into its text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include <QLocale>

#include "engine/read/FitsReader.h"
#include "engine/FrameDescription.h"
#include "sessions/FrameRow.h"
#include "sessions/GearSignature.h"
#include "sessions/NinaSessionFiles.h"
#include "sessions/UploadPayloadBuilder.h"
#include "tests/sessions/ScopedCulture.h"
#include "support/TestSupport.h"

using namespace Brannic::App;
using namespace Corvane::Test;
using Brannic::Engine::FrameDescription;
using Brannic::Engine::FitsReader;
using Brannic::Engine::FrameResult;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

fs::path RecordsDir() { return FixtureDir() / "upload_records"; }

// Reads and describes the file without measuring it, so star values are absent unless a test sets
// them.
FrameResult Described(const std::string& path) {
  return FrameDescription::Describe(FitsReader::Read(path), path);
}

// The record's JSON form: its JSON names are the field names the fixture's
// expectations use, whichever part a field lives in.
json Flatten(const Sync::NinaUploadRequest& record) {
  const json whole = json::parse(record.ToJson());
  json flat = json::object();
  for (const char* part : {"imageMetaDataRecord", "acquisitionMetaDataRecord", "weatherRecord"}) {
    // The parts share one flat object, so a name present in two of them would keep the value of
    // the later part.
    for (const auto& [name, value] : whole.at(part).items()) flat[name] = value;
  }
  flat["Checksum"] = whole.at("Checksum");
  flat["labels"] = whole.at("labels");
  return flat;
}

// Fails inside this helper end the helper alone, so the remaining fields of a record are still
// checked. The trace names the field.
void ExpectField(const json& got, const std::string& name, const json& want) {
  SCOPED_TRACE(name);
  // A field without a value has to be present as null. One that is missing altogether fails here,
  // even when null is wanted.
  ASSERT_TRUE(got.contains(name));
  const json& value = got.at(name);
  // Floating-point values may differ by a few rounding steps, while whole numbers, texts and null
  // must match exactly. A number that arrives as text also takes the exact branch and fails.
  if (want.is_number_float() && value.is_number()) {
    EXPECT_DOUBLE_EQ(value.get<double>(), want.get<double>());
  } else {
    EXPECT_EQ(value, want);
  }
}

// A fixture frame as the engine would have measured it: 50 stars, HFR 1.75.
FrameResult Measured(const char* file) {
  FrameResult result = Described((RecordsDir() / file).string());
  result.Measured = true;
  result.NStars = 50;
  result.MedianHfr = 1.75;
  return result;
}

// Gives an empty text when Build succeeds, so comparing with a message also proves that it threw.
// Exceptions of another type pass through to the test.
std::string Refusal(const FrameRow& row) {
  try {
    UploadPayloadBuilder::Build(&row, {}, nullptr);
  } catch (const UploadPayloadBuilder::Refusal& refusal) {
    return refusal.what();
  }
  return "";
}

}  // namespace

TEST(UploadPayloadBuilderTest, RecordsOfAstropyFpackAndXisfFramesMatchPython) {
  // The user's culture and zone must not reach the record.
  ScopedCulture culture(QLocale(QLocale::German, QLocale::Germany), "Asia/Kolkata");
  std::ifstream in(RecordsDir() / "expected.json");
  const json cases = json::parse(in);
  // Guards the loop below, which would pass without checking anything if the list were empty.
  ASSERT_GE(cases.size(), 15u);
  for (const json& c : cases) {
    const std::string file = c.at("file");
    SCOPED_TRACE(file);
    const std::string path = (RecordsDir() / file).string();
    FrameRow row(Described(path));
    const json& expect = c.at("expect");
    // A refused frame has no record, so its message is the whole expectation.
    if (expect.contains("refusal")) {
      EXPECT_EQ(Refusal(row), expect.at("refusal").get<std::string>());
      continue;
    }
    const json got = Flatten(UploadPayloadBuilder::Build(&row, {}, nullptr));
    EXPECT_EQ(got.at("FilePath"), path);
    // An empty label list is sent as null, not as an empty array.
    EXPECT_TRUE(got.at("labels").is_null());
    // Just the fields named in the expectations are compared; others in the record go unnoticed.
    for (const auto& [name, want] : expect.items()) ExpectField(got, name, want);
  }
}

TEST(UploadPayloadBuilderTest, MeasurementsAreInvariantTextsAndLabelsAreCopied) {
  ScopedCulture culture(QLocale(QLocale::German, QLocale::Germany), "Asia/Kolkata");
  const std::string path = (RecordsDir() / "full.fits").string();
  FrameResult result = Described(path);
  result.Measured = true;
  result.NStars = 321;
  result.MoffatFwhm = 2.35;
  result.MoffatEccentricity = 0.4567;
  result.MedianHfr = 1.5;
  result.HfrStDev = 0.25;
  FrameRow row(result);
  // The name set on the row is the one the record carries.
  row.SetTargetName("Orion Nebula");
  const json got = Flatten(UploadPayloadBuilder::Build(&row, {"a", "b"}, nullptr));
  // FWHM is text with two decimals and Eccentricity text with three, so 0.4567 becomes 0.457. Both
  // keep the decimal point, where the German culture would write a comma. HFR and its deviation
  // stay numbers.
  ExpectField(got, "FWHM", "2.35");
  ExpectField(got, "Eccentricity", "0.457");
  ExpectField(got, "HFR", 1.5);
  ExpectField(got, "HFRStDev", 0.25);
  ExpectField(got, "DetectedStars", 321);
  ExpectField(got, "TargetName", "Orion Nebula");
  ExpectField(got, "labels", json::array({"a", "b"}));
  // Cut to the minute and not moved to the local zone: five and a half hours ahead, it would read
  // 02:34 of the next day.
  ExpectField(got, "ExposureStart", "2024-03-01 21:04");
  // The rig as the Upload tab shows and remembers it, in the user's culture.
  const GearSignature gear = GearSignature::FromHeader(*result.Header);
  EXPECT_EQ(GearSignature::Describe(gear), "RedCat 51 250mm ZWO ASI2600MC Pro");
  // The literals are split after each \x1F because a hex escape takes in as many hex digits as
  // follow, and would swallow the digits of 250,00. The commas come from the German culture.
  EXPECT_TRUE(GearSignature::GearIdentity(gear).contains(QStringLiteral("\x1F" "250,00\x1F" "3,76\x1F" "2")));
}

TEST(UploadPayloadBuilderTest, RefusalsComeInTheirOrder) {
  EXPECT_THROW(
      {
        try {
          UploadPayloadBuilder::BuildFromHeader(nullptr, {});
        } catch (const UploadPayloadBuilder::Refusal& refusal) {
          // The message is checked here and the exception thrown on, so that EXPECT_THROW can
          // still check its type.
          EXPECT_STREQ(refusal.what(), "Frame was not analysed - nothing to upload.");
          throw;
        }
      },
      UploadPayloadBuilder::Refusal);
  FrameResult result;
  result.Path = "/nowhere/frame.fits";
  FrameRow empty(result);
  // Date and coordinates are both missing, and the date is the one reported. The header is then
  // filled step by step, so the next refusal comes into view.
  EXPECT_EQ(Refusal(empty), "FITS file has no usable DATE-OBS, so it cannot be uploaded.");
  result.Header->Set("DATE-OBS", "2024-03-01T21:04:05");
  result.Header->Set("RA", "10");
  FrameRow noDec(result);
  EXPECT_EQ(Refusal(noDec), "FITS file has no RA/DEC, so it cannot be uploaded.");
  result.Header->Set("DEC", "20");
  FrameRow ready(result);
  const auto record = UploadPayloadBuilder::Build(&ready, {}, nullptr);
  EXPECT_FALSE(record.Checksum);  // a missing file still gives a record
  // A header without NAXIS1 gives 0 and does not stop the record.
  EXPECT_EQ(record.ImageMetaDataRecord->NAXIS1, 0);
}

TEST(UploadPayloadBuilderTest, SessionRecordsOverrideTheHeader) {
  TempDir dir;
  {
    // The surrounding block closes both streams at its end, so their text is in the files before
    // Load reads them.
    std::ofstream images(dir.File("ImageMetaData.json"));
    // The raw literal leaves the doubled backslashes for JSON to undo. The paths are Windows paths
    // in other folders, and the first name is in capitals, so a frame is matched by its bare file
    // name without regard to case.
    images << R"([
 {"FilePath": "C:\\Users\\me\\N.I.N.A\\FULL.FITS", "ExposureStart": "2024-03-01T21:04:05.678",
  "ADUStDev": 12.5, "ADUMean": 900, "ADUMedian": 880, "ADUMin": 100, "ADUMax": 65535,
  "HFR": 2.5, "HFRStDev": 0.3, "DetectedStars": 1234, "FWHM": 3.456, "Eccentricity": 0.4,
  "GuidingRMS": 0.5, "GuidingRMSArcSec": 0.7, "FocuserPosition": 999, "FocuserTemp": 0,
  "RotatorPosition": "90.5", "PierSide": "West", "Airmass": 1.5},
 {"FilePath": "D:\\other\\wind.fits", "ExposureStart": "2024-03-01T21:04:05", "HFR": 0, "FWHM": 4.0,
  "DetectedStars": 7, "Airmass": 0, "FocuserTemp": 6.5}
])";
    std::ofstream weather(dir.File("WeatherData.json"));
    weather << R"([{"ExposureStart": "2024-03-01T21:04:05.678", "Temperature": 3, "WindSpeed": 4,
                    "WindGust": 6, "SkyQuality": 21.1}])";
  }
  const NinaSessionFiles index = NinaSessionFiles::Load({dir.Path().string()});

  // Starts with HFR 1.75 and 50 stars, so the 2.5 and 1234 expected below can only come from the
  // session file.
  FrameRow fullRow(Measured("full.fits"));
  const json a = Flatten(UploadPayloadBuilder::Build(&fullRow, {}, &index));
  ExpectField(a, "ADUStDev", 12.5);
  ExpectField(a, "ADUMax", 65535);
  ExpectField(a, "GuidingRMSArcSec", 0.7);
  // The session file gives no value for this one, and it stays null beside its filled neighbours.
  ExpectField(a, "GuidingRMSRA", nullptr);
  ExpectField(a, "HFR", 2.5);
  ExpectField(a, "HFRStDev", 0.3);
  ExpectField(a, "DetectedStars", 1234);
  // Session numbers get the same text form as measured ones: 3.456 becomes 3.46 and 0.4 becomes
  // 0.400.
  ExpectField(a, "FWHM", "3.46");
  ExpectField(a, "Eccentricity", "0.400");
  ExpectField(a, "FocuserPosition", 12000);  // the header's stands
  ExpectField(a, "FocuserTemp", 4.5);        // a session 0 is no value
  // Quoted in the session file, and still text in the record.
  ExpectField(a, "RotatorPosition", "90.5");
  ExpectField(a, "PierSide", "West");
  ExpectField(a, "Airmass", 1.5);
  ExpectField(a, "Temperature", 3.0);
  ExpectField(a, "WindSpeed", 4.0);  // session wind is already m/s
  ExpectField(a, "WindGust", 6.0);
  ExpectField(a, "SkyQuality", 21.1);
  ExpectField(a, "StarFWHM", 2.1);  // header only
  // The weather file has no humidity, so the header's value is kept.
  ExpectField(a, "Humidity", 80.0);

  // Found by file name; its HFR of 0 leaves the engine's values.
  FrameRow windRow(Measured("wind.fits"));
  const json b = Flatten(UploadPayloadBuilder::Build(&windRow, {}, &index));
  ExpectField(b, "HFR", 1.75);
  // The session's count of 7 is passed over along with its HFR of 0: the two are taken together or
  // not at all. FWHM is judged by itself, and the session's 4.0 is used.
  ExpectField(b, "DetectedStars", 50);
  ExpectField(b, "FWHM", "4.00");
  // A session airmass of 0 counts as no value and is not sent as 0.
  ExpectField(b, "Airmass", nullptr);
  ExpectField(b, "FocuserTemp", 6.5);
  ExpectField(b, "ADUMean", nullptr);
  ExpectField(b, "WindSpeed", 4.0);  // the weather record of the same second

  // Without the index the header alone speaks.
  const json c = Flatten(UploadPayloadBuilder::Build(&fullRow, {}, nullptr));
  // The same row gives the measured value again, so the earlier Build with the index did not
  // change it.
  ExpectField(c, "HFR", 1.75);
  ExpectField(c, "Temperature", 8.0);
}
