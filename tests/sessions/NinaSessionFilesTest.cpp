#include "sessions/NinaSessionFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/base/Error.h"
#include "engine/image/HeaderMap.h"
#include "support/TestSupport.h"

namespace Brannic::App {
namespace {

namespace fs = std::filesystem;
using Corvane::Test::FixtureDir;
using Corvane::Test::TempDir;
using Image = NinaSessionFiles::Image;
using Value = NinaSessionFiles::Value;
using ::testing::ElementsAre;

std::string Night() { return (FixtureDir() / "nina" / "night").string(); }
std::string Bad() { return (FixtureDir() / "nina" / "bad").string(); }

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// An image-metadata array with one record per (file path, exposure start, HFR).
std::string ImageArray(std::initializer_list<std::tuple<const char*, const char*, double>> records) {
  nlohmann::json array = nlohmann::json::array();
  for (const auto& [path, start, hfr] : records) array.push_back({{"FilePath", path}, {"ExposureStart", start}, {"HFR", hfr}});
  return array.dump();
}

// --- The generated night: what Python's json wrote, read back. -------------

TEST(NinaSessionFilesTest, FolderReadsImagesThenWeatherThenSessionMetadataSubfolders) {
  const NinaSessionFiles index = NinaSessionFiles::Load({Night()});
  EXPECT_THAT(index.Files(), ElementsAre(Night() + "/ImageMetaData.json", Night() + "/weatherdata.json",
                                         Night() + "/SessionMetadata_1/ImageMetaData_2.json"));
  EXPECT_FALSE(index.IsEmpty());
  // Two stored weather samples, each under its raw text and its time key.
  EXPECT_EQ(index.WeatherCount(), 4u);
}

// The expectations were computed by Python: datetime for the time keys,
// round() (halves to even) for whole numbers, float() for numeric strings.
TEST(NinaSessionFilesTest, RecordsMatchWhatPythonReads) {
  const NinaSessionFiles index = NinaSessionFiles::Load({Night()});
  const auto expected = nlohmann::json::parse(ReadText(FixtureDir() / "nina" / "expected.json"));
  ASSERT_EQ(expected.size(), 4u);
  for (const auto& [name, want] : expected.items()) {
    SCOPED_TRACE(name);
    const std::string key = want["TimeKey"].get<std::string>();
    // Renamed frames are found by the second their exposure started, on the
    // record's own clock.
    const std::string wall = key.substr(0, key.size() - 1);  // without its "Z"
    NinaSessionFiles::FrameTimes times;
    if (want["Clock"] == "utc") times.DateObs = key;
    else times.DateLoc = wall;
    const auto byTime = index.Find("/frames/renamed.fits", times);
    ASSERT_NE(byTime, nullptr);
    if (name.find(".fits") != std::string::npos) {
      EXPECT_EQ(index.Find("/frames/" + name, std::nullopt), byTime);
    }
    if (want["HFR"].is_null()) EXPECT_FALSE(byTime->HFR);
    else EXPECT_EQ(byTime->HFR, want["HFR"].get<double>());
    if (want["DetectedStars"].is_null()) EXPECT_FALSE(byTime->DetectedStars);
    else EXPECT_EQ(byTime->DetectedStars, want["DetectedStars"].get<int>());
  }
}

TEST(NinaSessionFilesTest, WindowsFilePathMatchesFrameNameIgnoringCase) {
  const NinaSessionFiles index = NinaSessionFiles::Load({Night()});
  const auto image = index.Find("/data/M42/lights/m42_0001.FITS", std::nullopt);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->ExposureStart, "2024-05-02T00:10:05.1234567");
  // A frame under this name taken in the second of another record is that
  // record's frame, renamed. That record gives only the local start, so only
  // the frame's local DATE-LOC meets it.
  const NinaSessionFiles::FrameTimes local{std::nullopt, "2024-05-01T22:12:07"};
  const auto other = index.Find("/data/x.fits", local);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, image);
  EXPECT_EQ(index.Find("/data/M42_0001.fits", local), other);
  EXPECT_EQ(index.Find("/data/x.fits", "2024-05-01T22:12:07"), nullptr);
  // DATE-OBS meets the UTC exposure start, DATE-LOC the local one.
  EXPECT_EQ(index.Find("/data/x.fits", "2024-05-01T22:10:05.9"), image);
  EXPECT_EQ(index.Find("/data/x.fits", "2024-05-02T00:10:05"), nullptr);
  EXPECT_EQ(index.Find("/data/x.fits", NinaSessionFiles::FrameTimes{std::nullopt, "2024-05-02T00:10:05"}), image);
  EXPECT_EQ(index.Find("/data/x.fits", NinaSessionFiles::FrameTimes{std::nullopt, "2024-05-01T22:10:05"}), nullptr);
  EXPECT_EQ(index.Find("/data/x.fits", std::nullopt), nullptr);
}

TEST(NinaSessionFilesTest, ImageValuesFollowTheReaders) {
  const NinaSessionFiles index = NinaSessionFiles::Load({Night()});
  const auto first = index.Find("M42_0001.fits", std::nullopt);
  const auto second = index.Find("M42_0002.fits", std::nullopt);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);

  EXPECT_EQ(first->ADUStDev, 12.345678);
  EXPECT_EQ(first->ADUMedian, 1020.0);
  EXPECT_EQ(first->ADUMin, 312);
  EXPECT_EQ(first->ADUMax, 65535);
  EXPECT_EQ(first->FWHM, 3.25);
  EXPECT_EQ(first->GuidingRMSDECArcSec, 0.49);
  EXPECT_EQ(first->FocuserPosition, 12345);
  EXPECT_EQ(first->Airmass, 1.234);
  EXPECT_FALSE(first->RotatorPosition);  // "NaN"
  EXPECT_EQ(first->PierSide, "pierEast");

  EXPECT_EQ(second->ADUMean, 1500.0);       // " 1.5e3 "
  EXPECT_EQ(second->ADUMax, 65535);         // "65535.4"
  EXPECT_FALSE(second->FWHM);               // null
  EXPECT_FALSE(second->Eccentricity);       // "0,5": no group or comma separators
  EXPECT_FALSE(second->FocuserPosition);    // 3,000,000,000 is beyond 32 bits
  EXPECT_EQ(second->RotatorPosition, "123.4");
  EXPECT_FALSE(second->PierSide);           // the empty text
  EXPECT_FALSE(second->GuidingRMS);         // absent
}

TEST(NinaSessionFilesTest, WeatherIsFoundByRawTextThenByTimeKey) {
  const NinaSessionFiles index = NinaSessionFiles::Load({Night()});
  const auto first = index.Find("M42_0001.fits", std::nullopt);
  const auto second = index.Find("M42_0002.fits", std::nullopt);
  const auto third = index.Find("x.fits", "2024-05-01T20:20:00Z");
  ASSERT_TRUE(first && second && third);

  const auto byText = index.FindWeather(*first);
  ASSERT_NE(byText, nullptr);
  EXPECT_EQ(byText->Temperature, 12.5);
  EXPECT_EQ(byText->WindSpeed, 3.5);  // "3.5"
  EXPECT_EQ(byText->SkyQuality, 21.3);
  EXPECT_EQ(byText->CloudCover, 0.0);

  // "2024-05-01T22:12:07.9999999" has no sample of that text; its second has.
  const auto byKey = index.FindWeather(*second);
  ASSERT_NE(byKey, nullptr);
  EXPECT_EQ(byKey->Temperature, 11.0);
  EXPECT_FALSE(byKey->Humidity);  // "NaN"

  EXPECT_EQ(index.FindWeather(*third), nullptr);
}

TEST(NinaSessionFilesTest, WeatherAloneMakesAnEmptyIndex) {
  const NinaSessionFiles index = NinaSessionFiles::Load({Night() + "/weatherdata.json"});
  EXPECT_TRUE(index.IsEmpty());
  EXPECT_EQ(index.WeatherCount(), 4u);
  EXPECT_EQ(index.Find("M42_0001.fits", "2024-05-01T22:10:05Z"), nullptr);
}

// --- Files that are not what they claim. --------------------------------------

TEST(NinaSessionFilesTest, BadFilesAreSkippedAndTheRestIsBuilt) {
  const NinaSessionFiles index = NinaSessionFiles::Load({Bad()});
  EXPECT_THAT(index.Files(), ElementsAre(Bad() + "/ImageMetaData_good.json"));
  EXPECT_NE(index.Find("GOOD_1.fits", std::nullopt), nullptr);
  for (const char* name : {"BAD_1.fits", "BAD_2.fits"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(index.Find(name, "2024-06-02T01:00:00"), nullptr);
  }
}

TEST(NinaSessionFilesTest, EveryTruncatedPrefixAddsNothing) {
  const std::string whole = ReadText(Night() + "/ImageMetaData.json");
  const std::size_t end = whole.rfind(']');
  ASSERT_NE(end, std::string::npos);
  TempDir dir;
  const std::string path = dir.File("ImageMetaData.json");
  WriteText(path, whole.substr(0, end + 1));
  EXPECT_EQ(NinaSessionFiles::Load({path}).Files().size(), 1u);
  for (std::size_t length = end + 1; length-- > 0;) {
    SCOPED_TRACE(length);
    fs::resize_file(path, length);
    const NinaSessionFiles index = NinaSessionFiles::Load({path});
    ASSERT_TRUE(index.Files().empty());
    ASSERT_TRUE(index.IsEmpty());
  }
}

TEST(NinaSessionFilesTest, ShapesOtherThanRecordObjectsAreSkipped) {
  TempDir dir;
  const std::string path = dir.File("ImageMetaData.json");
  WriteText(path, R"([1, "x", null, [{"FilePath": "inner.fits"}],
    {"FilePath": "a.fits", "Extra": {"FilePath": "deep.fits", "HFR": 9}, "HFR": {"v": 1}, "FWHM": [2],
     "Airmass": 1, "Airmass": null, "ADUMean": true, "PierSide": 5, "ExposureStart": 20240501}])");
  const NinaSessionFiles index = NinaSessionFiles::Load({path});
  EXPECT_EQ(index.Find("inner.fits", std::nullopt), nullptr);
  EXPECT_EQ(index.Find("deep.fits", std::nullopt), nullptr);
  const auto image = index.Find("A.FITS", std::nullopt);
  ASSERT_NE(image, nullptr);
  EXPECT_FALSE(image->HFR);
  EXPECT_FALSE(image->FWHM);
  EXPECT_FALSE(image->Airmass);  // the later null counts
  EXPECT_FALSE(image->ADUMean);
  EXPECT_FALSE(image->PierSide);
  EXPECT_EQ(image->ExposureStart, "");
}

TEST(NinaSessionFilesTest, StrictJsonOnly) {
  const struct {
    const char* name;
    const char* text;
    bool read;
  } cases[] = {
      {"empty array", "[]", true},
      {"byte-order mark", "\xEF\xBB\xBF[]", true},
      {"comment", "[/* x */]", false},
      {"bare Infinity", R"([{"HFR": Infinity}])", false},
      {"number beyond double", R"([{"HFR": 1e999}])", true},
      {"negative number beyond double", R"([{"HFR": -1e999}])", true},
      {"invalid UTF-8 in a string", "[\"\xC3\x28\"]", true},
      {"invalid UTF-8 outside strings", "[\xC3]", false},
      {"lone surrogate", R"(["\ud800"])", false},
      {"two roots", "[] []", false},
      {"numbers apart", "[1 2]", false},
      {"literals apart", "[true\n\t false]", false},
      {"strings apart", R"(["a" "b"])", false},
      {"split literal", "[tr ue]", false},
      {"string root", R"("x")", false},
      {"nested 64 deep", nullptr, true},
      {"nested 65 deep", nullptr, false},
  };
  TempDir dir;
  const std::string path = dir.File("ImageMetaData.json");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.text != nullptr ? c.text : "";
    if (c.text == nullptr) {
      const int depth = std::string(c.name).find("64") != std::string::npos ? 64 : 65;
      text = std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
    }
    WriteText(path, text);
    EXPECT_EQ(NinaSessionFiles::Load({path}).Files().size(), c.read ? 1u : 0u);
  }
}

// One damaged byte (a name written in another code page) costs its text a
// U+FFFD, not the file its records; each maximal ill-formed subpart is one
// replacement, as Python's "replace" error handler makes it.
TEST(NinaSessionFilesTest, IllFormedUtf8InATextKeepsTheRecords) {
  const struct {
    const char* why;
    std::string bytes;     // as written in the file
    std::string unescaped; // the same after JSON's escapes, before decoding
  } cases[] = {
      {"Latin-1 letter", "\xE9", "\xE9"},
      {"truncated two-byte form", "\xC3(", "\xC3("},
      {"truncated three-byte form", "\xE2\x82", "\xE2\x82"},
      {"overlong slash", "\xC0\xAF", "\xC0\xAF"},
      {"surrogate", "\xED\xA0\x80", "\xED\xA0\x80"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},
      {"stray continuations", "\x80\xBF", "\x80\xBF"},
      {"beside an escape", "\\n\xFF\\u00e9", "\n\xFF\xC3\xA9"},
  };
  const auto hex = [](const std::string& bytes) {
    std::string out;
    for (const unsigned char b : bytes) out += "0123456789abcdef"[b >> 4], out += "0123456789abcdef"[b & 15];
    return out;
  };
  TempDir dir;
  const std::string path = dir.File("ImageMetaData.json");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string pier = "east" + c.bytes + "side";
    WriteText(path, R"([{"FilePath": "C:\\a\\M1_)" + c.bytes + R"(.fits", "PierSide": ")" + pier +
                        R"(", "HFR": 1.5}, {"FilePath": "M1_2.fits", "HFR": 2.5}])");
    const NinaSessionFiles index = NinaSessionFiles::Load({path});
    ASSERT_EQ(index.Files().size(), 1u);
    const std::string python = Corvane::Test::RunPython(
        "import sys\n"
        "sys.stdout.buffer.write(bytes.fromhex(sys.argv[1]).decode('utf-8', 'replace').encode('utf-8'))\n",
        {hex("east" + c.unescaped + "side")});
    const auto first = index.Find("/x/M1_" + python.substr(4, python.size() - 8) + ".fits", std::nullopt);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->PierSide, python);
    EXPECT_EQ(first->HFR, 1.5);
    EXPECT_EQ(index.Find("M1_2.fits", std::nullopt)->HFR, 2.5);
  }
}

// A session file is read whole into memory: beyond 256 MiB it is skipped as
// an unreadable one is, whatever it holds.
TEST(NinaSessionFilesTest, FilesAbove256MiBAreSkipped) {
  constexpr std::size_t kLimit = 256u * 1024 * 1024;
  TempDir dir;
  const std::string path = dir.File("ImageMetaData.json");
  {
    std::string text = R"([{"FilePath": "M1_1.fits", "HFR": 1.5}])";
    text.resize(kLimit, ' ');
    WriteText(path, text);
  }
  EXPECT_NE(NinaSessionFiles::Load({path}).Find("M1_1.fits", std::nullopt), nullptr);
  std::ofstream(path, std::ios::binary | std::ios::app) << ' ';
  ASSERT_EQ(fs::file_size(path), kLimit + 1);
  const NinaSessionFiles index = NinaSessionFiles::Load({dir.Path().string()});
  EXPECT_TRUE(index.Files().empty());
  EXPECT_TRUE(index.IsEmpty());
}

// The reader takes a file 64 KiB at a time into one buffer; what straddles
// two reads must come out the same.
TEST(NinaSessionFilesTest, TokensAndStringsAcrossReadBoundaries) {
  constexpr std::size_t kChunk = 64 * 1024;
  TempDir dir;
  const std::string path = dir.File("ImageMetaData.json");
  // Two numbers with only a space between them, the space the last byte of the first read.
  std::string apart(kChunk - 2, ' ');
  apart.front() = '[';
  WriteText(path, apart.append("1 2]"));
  EXPECT_TRUE(NinaSessionFiles::Load({path}).Files().empty());

  // An escaped quote whose backslash ends the first read, and white space inside the string.
  const std::string head = R"([{"FilePath": "a.fits", "PierSide": ")";
  const std::string pad(kChunk - 1 - head.size(), ' ');
  WriteText(path, head + pad + R"(\"  east  \\"}  ,  {"FilePath" :"b.fits"}  ])");
  const NinaSessionFiles index = NinaSessionFiles::Load({path});
  const auto image = index.Find("a.fits", std::nullopt);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->PierSide, pad + R"("  east  \)");
  EXPECT_NE(index.Find("b.fits", std::nullopt), nullptr);
}

// --- Which records win. --------------------------------------------------------

// These files give only the local "ExposureStart".
TEST(NinaSessionFilesTest, OneNameOverNightsAndRenamedFrames) {
  TempDir dir;
  WriteText(dir.Path() / "n1" / "ImageMetaData.json",
            ImageArray({{"C:\\a\\M1_001.fits", "2024-05-01T22:00:00", 1.0}, {"C:\\a\\other.fits", "2024-05-01T23:00:00.2", 1.5}}));
  WriteText(dir.Path() / "n2" / "ImageMetaData.json",
            ImageArray({{"C:\\b\\m1_001.FITS", "2024-05-02T22:00:00", 2.0}, {"C:\\b\\late.fits", "2024-05-01T23:00:00.7", 2.5}}));
  const NinaSessionFiles index =
      NinaSessionFiles::Load({(dir.Path() / "n1").string(), (dir.Path() / "n2").string()});
  constexpr double kNone = 0;
  const struct {
    const char* why;
    const char* frame;
    std::optional<std::string_view> dateObs, dateLoc;
    double hfr;
  } cases[] = {
      // Capture programs count from 1 each night: the name's record of the frame's own night.
      {"the first night's frame (DATE-OBS, zone UTC)", "/n1/M1_001.fits", "2024-05-01T22:00:00.4", {}, 1.0},
      {"the second night's frame", "/n2/m1_001.fits", "2024-05-02T22:00:00", {}, 2.0},
      {"a zone converts to UTC first", "/n1/M1_001.fits", "2024-05-02T00:00:00+02:00", {}, 1.0},
      {"DATE-LOC against the local start", "/n1/M1_001.fits", {}, "2024-05-01T22:00:00.9", 1.0},
      // The frame has no time: the one read last.
      {"no DATE-OBS", "/n1/M1_001.fits", {}, {}, 2.0},
      {"unreadable DATE-OBS", "/n1/M1_001.fits", "yesterday", {}, 2.0},
      // Two exposures of one second under other names: neither.
      {"renamed", "/renamed.fits", {}, "2024-05-01T23:00:00", kNone},
      // No record gives the frame's own clock, and another name's record a
      // zone offset away may be another exposure.
      {"renamed, DATE-OBS against local records", "/renamed.fits", "2024-05-01T23:00:00", {}, kNone},
      // Its own name fits one hour away (zone -1) and comes first.
      {"renamed to a name of another second", "/n1/M1_001.fits", "2024-05-01T23:00:00", {}, 1.0},
      // A night of the name without a record of its own takes no other night's.
      {"a third night", "/n3/M1_001.fits", "2024-05-03T22:00:00", {}, kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto image = index.Find(c.frame, NinaSessionFiles::FrameTimes{c.dateObs, c.dateLoc});
    if (c.hfr == kNone) {
      EXPECT_EQ(image, nullptr);
      continue;
    }
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->HFR, c.hfr);
  }
}

// Which record a frame takes: capture programs count frames from 1 again
// each night and each run, so one name stands for a frame of every night and
// run; older files give only the local exposure start, some frames only the
// local DATE-LOC, and the zone offset between the two clocks is nowhere
// written. Frames named "/n1/..." lie in no folder of the index; the others
// lie in the temporary folder, beside their night's session file or not.
// "none" is a frame no record belongs to.
TEST(NinaSessionFilesTest, AFrameTakesTheRecordOfItsOwnExposureOrNone) {
  struct Record {
    const char* name;   // "FilePath" below C:\N.I.N.A\ (may hold a folder)
    const char* local;  // "ExposureStart", nullptr for none
    const char* utc;    // "ExposureStartUTC", nullptr for none
    double hfr;
  };
  TempDir dir;
  const auto write = [&dir](const char* folder, std::initializer_list<Record> records) {
    nlohmann::json array = nlohmann::json::array();
    for (const Record& r : records) {
      nlohmann::json object = {{"FilePath", std::string("C:\\N.I.N.A\\") + r.name}, {"HFR", r.hfr}};
      if (r.local != nullptr) object["ExposureStart"] = r.local;
      if (r.utc != nullptr) object["ExposureStartUTC"] = r.utc;
      array.push_back(std::move(object));
    }
    WriteText(dir.Path() / folder / "ImageMetaData.json", array.dump());
  };
  // Three nights of the earlier round's table.
  write("n1", {{"M31_0001.fits", "2024-09-01T23:00:00.25", "2024-09-01T21:00:00.25Z", 1.1},
               {"NGC7000_0001.fits", nullptr, "2024-09-01T22:00:00Z", 2.1},
               // Local only, zone +2 (21:20:00.1 UTC) and zone -7 (22:40 UTC).
               {"M42_0001.fits", "2024-09-01T23:20:00.1", nullptr, 3.1},
               {"M8_0001.fits", "2024-09-01T15:40:00", nullptr, 4.1},
               {"IC1396_0001.fits", nullptr, nullptr, 5.0},
               {"IC1396_0001.fits", nullptr, "2024-09-01T23:30:00Z", 5.1},
               {"Pelican.fits", nullptr, nullptr, 6.0},
               {"Edge_0001.fits", nullptr, "2024-09-10T12:00:00Z", 7.0}});
  write("n2", {{"M31_0001.fits", "2024-09-02T23:30:00.5", "2024-09-02T21:30:00.5Z", 1.2},
               {"M31_0002.fits", "2024-09-03T01:00:00", "2024-09-02T23:00:00Z", 1.25},
               {"NGC7000_0001.fits", nullptr, "2024-09-02T22:00:00Z", 2.2},
               {"M42_0001.fits", "2024-09-02T23:10:00", nullptr, 3.2},
               {"M8_0001.fits", "2024-09-02T15:05:00", nullptr, 4.2}});
  write("n3", {{"M31_0001.fits", "2024-09-03T22:45:00", "2024-09-03T20:45:00Z", 1.3}});
  // Zones: local-only records met by DATE-OBS, UTC-only ones by DATE-LOC.
  write("z+2", {{"Z2_0001.fits", "2024-10-01T22:13:07.3", nullptr, 10.1},
                {"Z2_0002.fits", "2024-10-01T22:18:09.9", nullptr, 10.2}});
  write("z-5", {{"Z5_0001.fits", nullptr, "2024-10-02T03:41:12.2Z", 11.1},
                {"Z5_0002.fits", "2024-10-01T22:46:20", nullptr, 11.2}});
  write("z+545", {{"Z545_0001.fits", "2024-10-02T04:02:33", nullptr, 12.1},
                  {"Z545_0002.fits", nullptr, "2024-10-01T22:22:40Z", 12.2}});
  write("z-930", {{"Z930_0001.fits", "2024-10-01T12:50:51.5", nullptr, 13.1}});
  // Zone +2, local only: Away_0002 started (local) at the UTC second Away_0001 started.
  write("away", {{"Away_0001.fits", "2024-10-03T01:00:00.4", nullptr, 14.1},
                 {"Away_0002.fits", "2024-10-02T23:00:00.2", nullptr, 14.2}});
  // A sequence run twice, 3 h 00 min 00 s apart, the counter restarted, each
  // run in its own folder (the second's file in a SessionMetadata folder
  // there); zone -5, local only.
  write("rerun/run1", {{"run1\\Run_0001.fits", "2024-10-05T20:00:00.3", nullptr, 15.1},
                       {"run1\\Run_0002.fits", "2024-10-05T20:05:12.8", nullptr, 15.2}});
  write("rerun/run2/SessionMetadata", {{"run2\\Run_0001.fits", "2024-10-05T23:00:00.3", nullptr, 16.1},
                                       {"run2\\Run_0002.fits", "2024-10-05T23:05:12.8", nullptr, 16.2}});
  // One night with a file (zone +3, local only); the next night's folder has none.
  write("veil/n1", {{"Veil_0001.fits", "2024-10-11T04:00:00.1", nullptr, 17.1},
                    {"Veil_0002.fits", "2024-10-11T04:05:11.4", nullptr, 17.2}});
  fs::create_directories(dir.Path() / "veil" / "n2");
  write("edge14", {{"Far_0001.fits", "2024-10-20T14:00:00", nullptr, 18.1}});
  // Two exposures of one name and second, each beside its own frames.
  write("twice/a", {{"a\\Dup_0001.fits", nullptr, "2024-10-25T21:00:00Z", 19.1},
                    {"a\\Dup_0002.fits", nullptr, "2024-10-25T22:00:00Z", 19.3}});
  write("twice/b", {{"b\\Dup_0001.fits", nullptr, "2024-10-25T21:00:00Z", 19.2},
                    {"b\\Dup_0002.fits", nullptr, "2024-10-25T22:00:01Z", 19.4}});
  write("bases", {{"p\\Base_0001.fits", nullptr, "2024-10-26T21:00:01Z", 20.1},
                  {"q\\Base_0001.fits", "2024-10-26T23:00:00", nullptr, 20.2}});
  std::vector<std::string> folders;
  for (const char* folder : {"n1", "n2", "n3", "z+2", "z-5", "z+545", "z-930", "away", "rerun/run1", "rerun/run2",
                             "veil/n1", "veil/n2", "edge14", "twice/a", "twice/b", "bases"})
    folders.push_back((dir.Path() / folder).string());
  const NinaSessionFiles index = NinaSessionFiles::Load(folders);

  constexpr double kNone = 0;
  const struct {
    const char* why;
    const char* frame;
    const char* dateObs;  // nullptr: the header has none
    const char* dateLoc;
    double hfr;
  } cases[] = {
      // The earlier round's rows. Three nights of one name (UTC keys).
      {"three nights: the first", "/n1/M31_0001.fits", "2024-09-01T21:00:00.900", nullptr, 1.1},
      {"three nights: the second", "/n2/M31_0001.fits", "2024-09-02T21:30:00", nullptr, 1.2},
      {"three nights: the third", "/n3/M31_0001.fits", "2024-09-03T20:45:00.5", nullptr, 1.3},
      {"DATE-OBS rounded past the second", "/n1/M31_0001.fits", "2024-09-01T21:00:01.000", nullptr, 1.1},
      {"DATE-OBS a few seconds off is another second", "/n2/M31_0001.fits", "2024-09-02T21:29:57", nullptr, kNone},
      {"a night after the last file", "/n4/M31_0001.fits", "2024-09-04T21:00:00", nullptr, kNone},
      {"a night before the first file", "/n0/M31_0001.fits", "2024-08-31T21:00:00", nullptr, kNone},
      {"no time: the last read", "/n1/M31_0001.fits", nullptr, nullptr, 1.3},
      {"an unreadable time: the last read", "/n1/M31_0001.fits", "yesterday", nullptr, 1.3},
      // Two nights of one name.
      {"two nights: the first", "/n1/NGC7000_0001.fits", "2024-09-01T22:00:00.4", nullptr, 2.1},
      {"two nights: the second", "/n2/NGC7000_0001.fits", "2024-09-02T22:00:01", nullptr, 2.2},
      {"two nights: three seconds off", "/n2/NGC7000_0001.fits", "2024-09-02T22:00:03", nullptr, kNone},
      {"two nights: a night between without a file", "/n2/NGC7000_0001.fits", "2024-09-03T22:00:00", nullptr, kNone},
      // Local-only files: the record lies a zone offset from DATE-OBS.
      {"zone +2: the first night", "/n1/M42_0001.fits", "2024-09-01T21:20:00", nullptr, 3.1},
      {"zone +2: the second night", "/n2/M42_0001.fits", "2024-09-02T21:10:00.5", nullptr, 3.2},
      {"zone +2: a night without a file", "/n3/M42_0001.fits", "2024-09-03T21:00:00", nullptr, kNone},
      {"zone -7: the first night", "/n1/M8_0001.fits", "2024-09-01T22:40:00", nullptr, 4.1},
      {"zone -7: the second night", "/n2/M8_0001.fits", "2024-09-02T22:05:00", nullptr, 4.2},
      {"zone -7: a night without a file", "/n3/M8_0001.fits", "2024-09-03T22:00:00", nullptr, kNone},
      // Renamed frames: their own second names their record.
      {"renamed to a name another frame had", "/n2/M31_0001.fits", "2024-09-02T23:00:00.7", nullptr, 1.25},
      {"renamed to a new name", "/n2/renamed.fits", "2024-09-02T23:00:00", nullptr, 1.25},
      {"a new name at no record's second", "/n2/renamed.fits", "2024-09-02T23:00:05", nullptr, kNone},
      // Records without a time.
      {"a timed record of the name first", "/n1/IC1396_0001.fits", "2024-09-01T23:30:00", nullptr, 5.1},
      {"else the record without a time", "/n5/IC1396_0001.fits", "2024-09-05T23:30:00", nullptr, 5.0},
      {"only a record without a time", "/n1/Pelican.fits", "2024-09-01T23:00:00.5", nullptr, 6.0},
      // UTC against UTC hours away is another exposure, whatever the hours.
      {"12 hours less a second", "/Edge_0001.fits", "2024-09-10T00:00:01", nullptr, kNone},
      {"12 hours", "/Edge_0001.fits", "2024-09-10T00:00:00", nullptr, kNone},
      {"12 hours later", "/Edge_0001.fits", "2024-09-11T00:00:00", nullptr, kNone},
      {"12 hours later less a second", "/Edge_0001.fits", "2024-09-10T23:59:59.9", nullptr, kNone},
      {"the same second", "/Edge_0001.fits", "2024-09-10T12:00:00.9", nullptr, 7.0},

      // Zones across the two clocks.
      {"zone +2: DATE-OBS", "z+2/Z2_0001.fits", "2024-10-01T20:13:07.5", nullptr, 10.1},
      {"zone +2: either side of a second boundary", "z+2/Z2_0002.fits", "2024-10-01T20:18:10.1", nullptr, 10.2},
      {"zone +2: 7 minutes off a quarter hour", "z+2/Z2_0001.fits", "2024-10-01T20:20:07", nullptr, kNone},
      {"zone -5: DATE-LOC against UTC", "z-5/Z5_0001.fits", nullptr, "2024-10-01T22:41:12.6", 11.1},
      {"zone -5: DATE-OBS against local", "z-5/Z5_0002.fits", "2024-10-02T03:46:20.4", nullptr, 11.2},
      {"zone +5:45: DATE-OBS", "z+545/Z545_0001.fits", "2024-10-01T22:17:33.2", nullptr, 12.1},
      {"zone +5:45: DATE-LOC", "z+545/Z545_0002.fits", nullptr, "2024-10-02T04:07:40.5", 12.2},
      {"zone +5:45: off the quarter hours", "z+545/Z545_0001.fits", "2024-10-01T22:25:00", nullptr, kNone},
      {"zone -9:30: DATE-OBS", "z-930/Z930_0001.fits", "2024-10-01T22:20:51.7", nullptr, 13.1},
      {"zone -9:30: both clocks", "z-930/Z930_0001.fits", "2024-10-01T22:20:51.7", "2024-10-01T12:50:51.7", 13.1},
      {"zone -9:30: DATE-LOC with its offset", "/x/Z930_0001.fits", nullptr, "2024-10-01T12:50:51-09:30", 13.1},
      {"zone -9:30: DATE-LOC a minute off", "z-930/Z930_0001.fits", nullptr, "2024-10-01T12:51:51", kNone},
      // Another exposure started (local) exactly at the frame's UTC second.
      {"one offset away: the frame's own record", "away/Away_0001.fits", "2024-10-02T23:00:00.6", nullptr, 14.1},
      {"one offset away: the other frame", "away/Away_0002.fits", "2024-10-02T21:00:00.3", nullptr, 14.2},
      {"one offset away: renamed, by DATE-OBS", "away/Renamed.fits", "2024-10-02T23:00:00.6", nullptr, kNone},
      {"one offset away: renamed, by DATE-LOC", "away/Renamed.fits", nullptr, "2024-10-03T01:00:00.5", 14.1},
      // The rerun: both runs' records fit DATE-OBS a whole number of hours away.
      {"rerun: the first run", "rerun/run1/Run_0001.fits", "2024-10-06T01:00:00.5", nullptr, 15.1},
      {"rerun: the first run's second frame", "rerun/run1/Run_0002.fits", "2024-10-06T01:05:13", nullptr, 15.2},
      {"rerun: the second run", "rerun/run2/Run_0001.fits", "2024-10-06T04:00:00.5", nullptr, 16.1},
      {"rerun: the second run's second frame", "rerun/run2/Run_0002.fits", "2024-10-06T04:05:13", nullptr, 16.2},
      {"rerun: DATE-LOC", "rerun/run1/Run_0001.fits", nullptr, "2024-10-05T20:00:00.5", 15.1},
      {"rerun: moved elsewhere, two fit", "/elsewhere/Run_0001.fits", "2024-10-06T01:00:00.5", nullptr, kNone},
      {"rerun: moved elsewhere, by DATE-LOC", "/elsewhere/Run_0001.fits", nullptr, "2024-10-05T23:00:00", 16.1},
      // A night without its own session file beside an earlier one.
      {"night with a file", "veil/n1/Veil_0001.fits", "2024-10-11T01:00:00.3", nullptr, 17.1},
      {"night without a file", "veil/n2/Veil_0001.fits", "2024-10-11T15:47:23", nullptr, kNone},
      {"night without a file: the next frame", "veil/n2/Veil_0002.fits", "2024-10-11T15:52:31.8", nullptr, kNone},
      {"night without a file: DATE-LOC", "veil/n2/Veil_0001.fits", nullptr, "2024-10-11T18:47:23", kNone},
      // The offset guessed across clocks: a whole quarter hour, within 14 hours.
      {"14 hours east", "/x/Far_0001.fits", "2024-10-20T00:00:00", nullptr, 18.1},
      {"14 hours 15 east", "/x/Far_0001.fits", "2024-10-19T23:45:00", nullptr, kNone},
      {"14 hours west", "/x/Far_0001.fits", "2024-10-21T04:00:00", nullptr, 18.1},
      {"a quarter hour and a second", "/x/Far_0001.fits", "2024-10-20T13:44:59", nullptr, 18.1},
      {"a quarter hour and two seconds", "/x/Far_0001.fits", "2024-10-20T13:44:58", nullptr, kNone},
      // Own folder first; among equals the nearest; two equals, none.
      {"two exposures: the first folder's frame", "twice/a/Dup_0001.fits", "2024-10-25T21:00:00", nullptr, 19.1},
      {"two exposures: the second folder's frame", "twice/b/Dup_0001.fits", "2024-10-25T21:00:00", nullptr, 19.2},
      {"two exposures: a frame elsewhere", "/x/Dup_0001.fits", "2024-10-25T21:00:00", nullptr, kNone},
      {"two exposures: the nearer", "/x/Dup_0002.fits", "2024-10-25T22:00:01.5", nullptr, 19.4},
      {"like clocks before a guessed offset", "bases/Base_0001.fits", "2024-10-26T21:00:00", nullptr, 20.1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string frame = c.frame[0] == '/' ? std::string(c.frame) : (dir.Path() / c.frame).string();
    Engine::HeaderMap header;
    if (c.dateObs != nullptr) header.Set("DATE-OBS", c.dateObs);
    if (c.dateLoc != nullptr) header.Set("DATE-LOC", c.dateLoc);
    // As the scan fills it: DATE-OBS, else DATE-LOC.
    const std::string frameDate = c.dateObs != nullptr ? c.dateObs : c.dateLoc != nullptr ? c.dateLoc : "";
    const auto image = index.FindFrame(frame, &header, frameDate);
    if (c.hfr == kNone) {
      EXPECT_EQ(image, nullptr) << "took HFR " << image->HFR.value_or(-1);
    } else {
      ASSERT_NE(image, nullptr);
      EXPECT_EQ(image->HFR, c.hfr);
    }
    const auto text = [](const char* t) { return t != nullptr ? std::optional<std::string_view>(t) : std::nullopt; };
    EXPECT_EQ(index.Find(frame, NinaSessionFiles::FrameTimes{text(c.dateObs), text(c.dateLoc)}), image);
    // A result without its header: its date is taken as DATE-OBS.
    if (c.dateLoc == nullptr) {
      EXPECT_EQ(index.FindFrame(frame, nullptr, frameDate), image);
    }
  }
}

// Two records of one name and second are two exposures unless they are one
// record read twice (the same "FilePath" and times, in a copy of the file).
TEST(NinaSessionFilesTest, OfRecordsOfOneNameAndSecondNoneUnlessOneExposure) {
  TempDir dir;
  WriteText(dir.Path() / "a" / "ImageMetaData.json",
            ImageArray({{"C:\\a\\M1_001.fits", "2024-05-01T22:00:00", 1.0},
                        {"C:\\b\\M1_001.fits", "2024-05-01T22:00:00.5", 3.0},
                        {"C:\\c\\M1_001.fits", "2024-05-02T22:00:00", 2.0},
                        {"C:\\a\\M2_001.fits", "2024-05-01T23:00:00", 4.0}}));
  WriteText(dir.Path() / "copy" / "ImageMetaData.json",
            ImageArray({{"C:\\A\\m2_001.fits", "2024-05-01T23:00:00.9", 5.0}}));
  const NinaSessionFiles index = NinaSessionFiles::Load({(dir.Path() / "a").string(), (dir.Path() / "copy").string()});
  EXPECT_EQ(index.Find("M1_001.fits", NinaSessionFiles::FrameTimes{{}, "2024-05-01T22:00:00"}), nullptr);
  EXPECT_EQ(index.Find("M1_001.fits", NinaSessionFiles::FrameTimes{{}, "2024-05-02T22:00:00"})->HFR, 2.0);
  EXPECT_EQ(index.Find("M2_001.fits", NinaSessionFiles::FrameTimes{{}, "2024-05-01T23:00:00"})->HFR, 5.0);
}

TEST(NinaSessionFilesTest, EachPathAndFileIsReadOnce) {
  const std::string file = Night() + "/ImageMetaData.json";
  const NinaSessionFiles index = NinaSessionFiles::Load({file, Night(), file, "/no/such/folder"});
  EXPECT_THAT(index.Files(), ElementsAre(file, Night() + "/weatherdata.json",
                                         Night() + "/SessionMetadata_1/ImageMetaData_2.json"));
}

TEST(NinaSessionFilesTest, RecordsOutliveTheirIndex) {
  std::shared_ptr<const Image> image;
  {
    const NinaSessionFiles index = NinaSessionFiles::Load({Night()});
    image = index.Find("M42_0001.fits", std::nullopt);
  }
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->PierSide, "pierEast");
}

TEST(NinaSessionFilesTest, NonAsciiNamesMatchIgnoringCase) {
  TempDir dir;
  WriteText(dir.File("ImageMetaData.json"), ImageArray({{"C:\\nächte\\ÄRGER_ß.fits", "", 1.0}}));
  const NinaSessionFiles index = NinaSessionFiles::Load({dir.Path().string()});
  EXPECT_NE(index.Find("/x/ärger_ß.FITS", std::nullopt), nullptr);
  EXPECT_EQ(index.Find("/x/ARGER_ß.fits", std::nullopt), nullptr);
}

// --- Folders. -------------------------------------------------------------------

TEST(NinaSessionFilesTest, SessionFilesInMatchesNamesIgnoringAsciiCase) {
  TempDir dir;
  for (const char* name : {"WEATHERDATA.json", "imagemetadata_2.JSON", "ImageMetaData.json.bak",
                           "xImageMetaData.json", "WeatherData", "ImageMetaData.json"})
    WriteText(dir.Path() / name, "[]");
  fs::create_directory(dir.Path() / "ImageMetaData_folder.json");
  const auto files = NinaSessionFiles::SessionFilesIn(dir.Path().string());
  ASSERT_EQ(files.size(), 3u);
  EXPECT_THAT(std::vector<std::string>(files.begin(), files.begin() + 2),
              ::testing::UnorderedElementsAre(dir.File("imagemetadata_2.JSON"), dir.File("ImageMetaData.json")));
  EXPECT_EQ(files[2], dir.File("WEATHERDATA.json"));
}

TEST(NinaSessionFilesTest, FifoIsNeverOpened) {
  TempDir dir;
  WriteText(dir.Path() / "ImageMetaData.json", ImageArray({{"a.fits", "", 1.0}}));
  const std::string fifo = dir.File("ImageMetaData_pipe.json");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_THAT(NinaSessionFiles::SessionFilesIn(dir.Path().string()), ElementsAre(dir.File("ImageMetaData.json")));
  // Neither listed nor named directly, it blocks nothing.
  const NinaSessionFiles index = NinaSessionFiles::Load({dir.Path().string(), fifo});
  EXPECT_THAT(index.Files(), ElementsAre(dir.File("ImageMetaData.json")));
}

// Permission bits mean nothing to root, so these run as an ordinary user only.
class UnreadableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  }
  void TearDown() override {
    for (const auto& path : m_locked) fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
  }
  void Lock(const fs::path& path) {
    fs::permissions(path, fs::perms::all, fs::perm_options::remove);
    m_locked.push_back(path);
  }
  TempDir m_dir;
  std::vector<fs::path> m_locked;
};

TEST_F(UnreadableTest, UnlistableSubfolderEndsLoadWithAccessError) {
  WriteText(m_dir.Path() / "ImageMetaData.json", "[]");
  fs::create_directory(m_dir.Path() / "SessionMetadata_2");
  Lock(m_dir.Path() / "SessionMetadata_2");
  try {
    NinaSessionFiles::Load({m_dir.Path().string()});
    ADD_FAILURE() << "Load did not fail";
  } catch (const Engine::Error& e) {
    EXPECT_EQ(e.Kind(), "UnauthorizedAccessException");
  }
}

TEST_F(UnreadableTest, UnreadableFileIsSkipped) {
  WriteText(m_dir.Path() / "ImageMetaData.json", ImageArray({{"a.fits", "", 1.0}}));
  WriteText(m_dir.Path() / "ImageMetaData_2.json", ImageArray({{"b.fits", "", 1.0}}));
  Lock(m_dir.Path() / "ImageMetaData_2.json");
  const NinaSessionFiles index = NinaSessionFiles::Load({m_dir.Path().string()});
  EXPECT_THAT(index.Files(), ElementsAre(m_dir.File("ImageMetaData.json")));
}

TEST_F(UnreadableTest, FindNearPassesOverAnUnlistableLevel) {
  WriteText(m_dir.Path() / "a" / "ImageMetaData.json", "[]");
  fs::create_directories(m_dir.Path() / "a" / "b" / "lights");
  WriteText(m_dir.Path() / "a" / "b" / "lights" / "ImageMetaData.json", "[]");
  Lock(m_dir.Path() / "a" / "b");
  EXPECT_THAT(NinaSessionFiles::FindNear({(m_dir.Path() / "a" / "b" / "lights").string()}),
              ElementsAre(m_dir.File("a")));
}

TEST(NinaSessionFilesTest, FindNearLooksThreeLevelsUpAndIntoSessionMetadataFolders) {
  TempDir dir;
  const fs::path c = dir.Path() / "a" / "b" / "c";
  for (const fs::path& folder : {c / "lights", c / "sessionmetadata_2", dir.Path() / "a" / "b", dir.Path() / "a",
                                 c / "flats" / "SessionMetadata"})
    WriteText(folder / "ImageMetaData.json", "[]");
  fs::create_directories(c / "SessionMetadata_empty");
  WriteText(c / "SessionMetadata_file", "[]");  // a file of that name is no folder
  const auto found = NinaSessionFiles::FindNear({(c / "lights").string(), (c / "flats/").string(), (c / "lights").string()});
  EXPECT_THAT(found, ElementsAre((c / "lights").string(), (c / "sessionmetadata_2").string(),
                                 (dir.Path() / "a" / "b").string(), (c / "flats" / "SessionMetadata").string()));
}

TEST(NinaSessionFilesTest, FindNearStopsAfterFiveThousandFolders) {
  TempDir dir;
  const fs::path nights = dir.Path() / "archive" / "nights";
  // Frame folder i brings the seen set to i + 3 folders (it, the shared
  // parent and grandparent), so the search ends after folder 4,998. Folders
  // that do not exist count as looked at, so only two need making.
  WriteText(nights / "4998" / "ImageMetaData.json", "[]");
  WriteText(nights / "4999" / "ImageMetaData.json", "[]");
  std::vector<std::string> frameFolders;
  for (int i = 0; i < 5002; ++i) frameFolders.push_back((nights / std::to_string(i)).string());
  EXPECT_THAT(NinaSessionFiles::FindNear(frameFolders), ElementsAre((nights / "4998").string()));
}

// --- Readers. -------------------------------------------------------------------

Value Number(double v) { return Value{Value::Kind::Number, v, {}}; }
Value String(const char* s) { return Value{Value::Kind::String, 0, s}; }

TEST(NinaSessionFilesTest, NumberAndWholeReaders) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    Value value;
    std::optional<double> number;
    std::optional<std::int32_t> whole;
  } cases[] = {
      {"absent", Value{}, std::nullopt, std::nullopt},
      {"null", Value{Value::Kind::Null, 0, {}}, std::nullopt, std::nullopt},
      {"boolean", Value{Value::Kind::Boolean, 0, {}}, std::nullopt, std::nullopt},
      {"container", Value{Value::Kind::Container, 0, {}}, std::nullopt, std::nullopt},
      {"2.5 to even", Number(2.5), 2.5, 2},
      {"3.5 to even", Number(3.5), 3.5, 4},
      {"-2.5 to even", Number(-2.5), -2.5, -2},
      {"infinity", Number(kInf), std::nullopt, std::nullopt},
      {"string with space", String(" 2.5 "), 2.5, 2},
      {"string exponent", String("-1.5E2"), -150.0, -150},
      {"string NaN", String("NaN"), std::nullopt, std::nullopt},
      {"string Infinity", String("Infinity"), std::nullopt, std::nullopt},
      {"string group separator", String("1,000"), std::nullopt, std::nullopt},
      {"string hex", String("0x10"), std::nullopt, std::nullopt},
      {"empty string", String(""), std::nullopt, std::nullopt},
      {"int32 max", Number(2147483647.4), 2147483647.4, 2147483647},
      {"rounds past int32 max", Number(2147483647.5), 2147483647.5, std::nullopt},
      {"int32 min, half to even", Number(-2147483648.5), -2147483648.5, -2147483647 - 1},
      {"below int32 min", Number(-2147483649.0), -2147483649.0, std::nullopt},
      {"huge", Number(1e300), 1e300, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NinaSessionFiles::Number(c.value), c.number);
    EXPECT_EQ(NinaSessionFiles::Whole(c.value), c.whole);
  }
}

TEST(NinaSessionFilesTest, TextReader) {
  EXPECT_EQ(NinaSessionFiles::Text(String("pierWest")), "pierWest");
  EXPECT_EQ(NinaSessionFiles::Text(String(" ")), " ");
  EXPECT_FALSE(NinaSessionFiles::Text(String("")));
  EXPECT_FALSE(NinaSessionFiles::Text(Number(1)));
  EXPECT_FALSE(NinaSessionFiles::Text(Value{}));
}

TEST(NinaSessionFilesTest, TimeKeys) {
  const struct {
    const char* text;
    std::optional<std::string> key;
  } cases[] = {
      {"2024-05-01T22:10:05.9999999Z", "2024-05-01T22:10:05Z"},  // fractions dropped, never rounded
      {"2024-05-01T22:10:05.1234567", "2024-05-01T22:10:05Z"},   // no zone: UTC
      {"2024-05-02T00:10:05+02:00", "2024-05-01T22:10:05Z"},
      {"2024-12-31T23:30:00-01:00", "2025-01-01T00:30:00Z"},
      {"  2024-05-01 22:10:05  ", "2024-05-01T22:10:05Z"},
      {"2024-05-01", "2024-05-01T00:00:00Z"},
      {"1969-12-31T23:59:59.5Z", "1969-12-31T23:59:59Z"},
      {"0001-01-01T00:30:00+01:00", std::nullopt},  // before year 1
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"yesterday", std::nullopt},
      {"2024-02-30T00:00:00", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(NinaSessionFiles::TimeKey(c.text), c.key);
  }
}

// A number past the double range is that one value missing: the record and
// the file's other records are kept.
TEST(NinaSessionFilesTest, NumberBeyondDoubleRangeIsAbsentAndTheRecordKept) {
  TempDir dir;
  const std::string path = dir.File("ImageMetaData.json");
  WriteText(path, R"([{"FilePath": "C:\\night\\a.fits", "HFR": 1e999, "FWHM": 2.5, "Airmass": -1e999},
                      {"FilePath": "C:\\night\\b.fits", "HFR": 1.5}])");
  const auto index = NinaSessionFiles::Load({path});
  const auto a = index.Find("/frames/a.fits", "");
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->HFR);
  EXPECT_FALSE(a->Airmass);
  EXPECT_EQ(a->FWHM, 2.5);
  const auto b = index.Find("/frames/b.fits", "");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->HFR, 1.5);
}

}  // namespace
}  // namespace Brannic::App
