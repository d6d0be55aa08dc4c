/*
 * Pins down the JSON text of an upload record: which keys appear, in what order, and how each kind
 * of value is written. Fixed fragments are compared with the written text, and the result is also
 * parsed with nlohmann::json, so a mistake in the writer is not hidden by a matching one in its
 * own reader.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "service/NinaUploadRequest.h"

using namespace Brannic::App::Sync;

namespace {

// The record appends to the string it is given, so starting from an empty one leaves exactly its
// own text, closing newline included.
std::string Line(const NinaUploadRequest& record) {
  std::string out;
  record.AppendNdjsonLine(out);
  return out;
}

}  // namespace

// Parts that are not set are written as null rather than left out. Comparing the whole text also
// fixes the key order, the capital in "Checksum" and the lack of spaces.
TEST(NinaUploadRequestTest, AbsentRecordIsOneLineOfNulls) {
  EXPECT_EQ(Line(NinaUploadRequest{}),
            "{\"imageMetaDataRecord\":null,\"acquisitionMetaDataRecord\":null,\"weatherRecord\":null,"
            "\"Checksum\":null,\"labels\":null}\n");
}

TEST(NinaUploadRequestTest, PresentPartsListEveryFieldInOrder) {
  NinaUploadRequest record;
  // The parts are created in the reverse of their output order, which shows that the order does
  // not follow assignment.
  record.WeatherRecord.emplace();
  record.AcquisitionMetaDataRecord.emplace();
  record.ImageMetaDataRecord.emplace();
  // An empty list is a value and is written as [], while an unset one would be null.
  record.Labels = QStringList{};
  const std::string json = record.ToJson();
  EXPECT_NE(json.find("\"weatherRecord\":{\"CloudCover\":null,\"DewPoint\":null,\"Humidity\":null,\"Pressure\":null,"
                      "\"SkyBrightness\":null,\"SkyQuality\":null,\"SkyTemperature\":null,\"StarFWHM\":null,"
                      "\"Temperature\":null,\"WindDirection\":null,\"WindGust\":null,\"WindSpeed\":null}"),
            std::string::npos);
  EXPECT_NE(json.find("\"labels\":[]"), std::string::npos);

  // Member order and counts, read back by a reader that is not ours.
  const auto parsed = nlohmann::ordered_json::parse(json);
  // The ordered variant is needed here: plain nlohmann::json sorts its keys and would hide the
  // order under test.
  std::vector<std::string> top;
  for (const auto& item : parsed.items()) top.push_back(item.key());
  EXPECT_EQ(top, (std::vector<std::string>{"imageMetaDataRecord", "acquisitionMetaDataRecord", "weatherRecord",
                                           "Checksum", "labels"}));
  // With the sizes and the end keys below, a field that is added, dropped or moved past either end
  // fails the test.
  EXPECT_EQ(parsed["imageMetaDataRecord"].size(), 38u);
  EXPECT_EQ(parsed["acquisitionMetaDataRecord"].size(), 14u);
  EXPECT_EQ(parsed["imageMetaDataRecord"].begin().key(), "FilePath");
  EXPECT_EQ(std::prev(parsed["imageMetaDataRecord"].end()).key(), "YPIXSZ");
  EXPECT_EQ(std::prev(parsed["acquisitionMetaDataRecord"].end()).key(), "ImageHeight");
}

TEST(NinaUploadRequestTest, ValuesKeepTheirJsonKinds) {
  NinaUploadRequest record;
  auto& image = record.ImageMetaDataRecord.emplace();
  // Backslashes, quotes and a line feed in one path. The line feed must come out escaped, as a raw
  // one would split the record into two lines.
  image.FilePath = QString::fromUtf8("C:\\Astro\\\"M 31\"\nLight_001.fits");
  image.FWHM = "2.91";
  image.Eccentricity = "0.42";
  image.Rotation = "12.5";
  image.RotatorPosition = "180";
  image.MountRA = "00 42 44";
  image.HFR = 1.85;
  image.Duration = 300;
  image.Gain = 100;
  // JSON has no number for infinity, so it is expected as the quoted text "Infinity".
  image.XPIXSZ = std::numeric_limits<double>::infinity();
  record.Checksum = QString(64, QChar('a'));
  record.Labels = QStringList{"widefield", "test"};

  const std::string line = Line(record);
  ASSERT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1);  // exactly one line
  EXPECT_NE(line.find(R"("FilePath":"C:\\Astro\\\u0022M 31\u0022\nLight_001.fits")"), std::string::npos);
  EXPECT_NE(line.find(R"("Duration":300,)"), std::string::npos);
  EXPECT_NE(line.find(R"("HFR":1.85,)"), std::string::npos);
  EXPECT_NE(line.find(R"("FWHM":"2.91","Eccentricity":"0.42")"), std::string::npos);
  EXPECT_NE(line.find(R"("RotatorPosition":"180")"), std::string::npos);
  // Checking neighbours together proves their order too, and that an unset field between set ones
  // still appears as null.
  EXPECT_NE(line.find(R"("Rotation":"12.5","MountRA":"00 42 44","MountDec":null)"), std::string::npos);
  EXPECT_NE(line.find(R"("XPIXSZ":"Infinity")"), std::string::npos);
  EXPECT_NE(line.find(R"("labels":["widefield","test"]})"), std::string::npos);

  // The chosen escapes are a matter of form only; another parser gets the original path back.
  const auto parsed = nlohmann::json::parse(line);
  EXPECT_EQ(parsed["imageMetaDataRecord"]["FilePath"], "C:\\Astro\\\"M 31\"\nLight_001.fits");
}
