/*
 * These tests call the payload builder's helpers directly, without building a record: coordinate
 * texts, label lists, file checksums and typed header reads. Most go through tables or short lists
 * of input and expected output. The checksum tests instead let Python's hashlib hash the same
 * file, so no expected hash is written down. Input a helper cannot use gives an empty optional or,
 * for the coordinate formatters, the text unchanged.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/image/HeaderMap.h"
#include "sessions/UploadPayloadBuilder.h"
#include "storage/NativePaths.h"
#include "support/TestSupport.h"

using namespace Brannic::App;
using namespace Corvane::Test;
using Brannic::Engine::HeaderMap;
namespace fs = std::filesystem;

namespace {

// Stores the texts with their blanks, so trimming is left to the readers under test.
HeaderMap Header(std::initializer_list<std::pair<const char*, const char*>> entries) {
  HeaderMap header;
  for (const auto& [key, value] : entries) header.Set(key, value);
  return header;
}

// hashlib's SHA-256 of the file's first 51,200 bytes.
QString PythonChecksum(const std::string& path) {
  // A file shorter than the limit is hashed as far as it goes. The empty end keeps a line break
  // out of the compared text.
  return QString::fromStdString(RunPython(
      "import hashlib, sys\n"
      "print(hashlib.sha256(open(sys.argv[1], 'rb').read(51200)).hexdigest(), end='')\n",
      {path}));
}

}  // namespace

TEST(UploadPayloadHelpersTest, CoordinatesAreReformattedForTheRecord) {
  struct Case {
    // The same text is given to both formatters, although it would rarely suit both.
    const char* input;
    // A decimal number is taken as degrees and divided by 15: 83.8221 gives 5.58814 h, or 05 35
    // 17.3. Negative values wrap, so -5.391 becomes 354.609 degrees. 359.99999 comes to 23 59
    // 59.998, which rounds up to 24 h and wraps to zero.
    const char* ra;
    // Here the number stays in degrees, with a sign always written and no wrapping, so 359.99999
    // rounds up to +360. Negative zero gets a plus.
    const char* dec;
  } cases[] = {
      {"83.8221", "05 35 17.3", "+83 49 19.6"},
      {"359.99999", "00 00 00.0", "+360 00 00.0"},
      {"-5.391", "23 38 26.2", "-05 23 27.6"},
      {"0.0", "00 00 00.0", "+00 00 00.0"},
      {"-0.0", "00 00 00.0", "+00 00 00.0"},
      {"05:35:17", "05 35 17.0", "05 35 17"},
      {"-05:23: 27.6", "-05 23  27.6", "-05 23 27.6"},
      {"5:35:17.25", "5 35 17.25", "5 35 17.25"},
      {"05 35 17.3", "05 35 17.3", "05 35 17.3"},
      {"05h35m17s", "05h35m17s", "05h35m17s"},
      {"1:2", "1:2", "1:2"},
      {"NaN", "NaN", "NaN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // Colons become blanks here, so a colon followed by a blank leaves two; the declination form
    // leaves one. Whole seconds gain a ".0" here and not in the declination. Text with letters or
    // just two parts comes back as it was.
    EXPECT_EQ(UploadPayloadBuilder::ReformatRa(c.input), c.ra);
    EXPECT_EQ(UploadPayloadBuilder::ReformatDec(c.input), c.dec);
  }
}

TEST(UploadPayloadHelpersTest, SexagesimalCarriesRoundedSeconds) {
  // A declination too large to split passes unchanged.
  EXPECT_EQ(UploadPayloadBuilder::ReformatDec("1e300"), "1e300");
  // 59.96 s rounds to 60.0, which must carry into the minutes; these reach 60 and carry into the
  // whole part. Without the carry, the text would show 60 seconds.
  const auto split = UploadPayloadBuilder::Sexagesimal(1.0 + 59.0 / 60 + 59.96 / 3600);
  ASSERT_TRUE(split);
  EXPECT_EQ(split->Whole, 2);
  EXPECT_EQ(split->Minutes, 0);
  EXPECT_EQ(split->Seconds, 0.0);
  // Halves of a tenth go to the even tenth: 0.25 s -> 0.2 s, 0.75 s -> 0.8 s.
  EXPECT_EQ(UploadPayloadBuilder::Sexagesimal(0.25 / 3600)->Seconds, 0.2);
  EXPECT_FALSE(UploadPayloadBuilder::Sexagesimal(std::nan("")));
  // Like NaN, a value too large to split gives no result.
  EXPECT_FALSE(UploadPayloadBuilder::Sexagesimal(1e15));
}

TEST(UploadPayloadHelpersTest, PositionReadsDegreesOrSexagesimal) {
  struct Case {
    const char* name;
    HeaderMap header;
    // Empty where the header must not yield a position. Right ascension in parts is in hours, so
    // 1:30 is 1.5 h times 15, or 22.5 degrees, while a single number is already degrees and -10
    // wraps to 350. The sign of "-00 30 00" has to come from the text, as a whole part of zero
    // would lose it.
    std::optional<SkyPosition> want;
  } cases[] = {
      {"sexagesimal", Header({{"OBJCTRA", "05 35 17.3"}, {"OBJCTDEC", "-05 23 27.6"}}),
       SkyPosition{(5 + 35 / 60.0 + 17.3 / 3600) * 15, -(5 + 23 / 60.0 + 27.6 / 3600)}},
      {"degrees", Header({{"OBJCTRA", "83.8221"}, {"OBJCTDEC", "-5.391"}}), SkyPosition{83.8221, -5.391}},
      {"RA and DEC", Header({{"RA", "-10"}, {"DEC", "45"}}), SkyPosition{350, 45}},
      {"OBJCTRA first", Header({{"RA", "1"}, {"DEC", "2"}, {"OBJCTRA", "3"}, {"OBJCTDEC", "4"}}), SkyPosition{3, 4}},
      {"small negative declination", Header({{"RA", "0"}, {"DEC", "-00 30 00"}}), SkyPosition{0, -0.5}},
      {"two parts", Header({{"RA", "1:30"}, {"DEC", "10:30"}}), SkyPosition{22.5, 10.5}},
      {"declination 91", Header({{"RA", "0"}, {"DEC", "91"}}), std::nullopt},
      {"declination -90", Header({{"RA", "0"}, {"DEC", "-90"}}), SkyPosition{0, -90}},
      {"no declination", Header({{"RA", "0"}, {"DEC", "  "}}), std::nullopt},
      {"four parts", Header({{"RA", "1 2 3 4"}, {"DEC", "0"}}), std::nullopt},
      {"not a number", Header({{"RA", "1 x 3"}, {"DEC", "0"}}), std::nullopt},
      // Only blanks and colons separate the parts: a tab is no separator.
      {"tab-separated", Header({{"RA", "05\t35\t17.3"}, {"DEC", "0"}}), std::nullopt},
      {"tab beside a blank", Header({{"RA", "0"}, {"DEC", "10 \t30"}}), SkyPosition{0, 10.5}},
      {"NaN hours", Header({{"RA", "NaN 0 0"}, {"DEC", "0"}}), std::nullopt},
      {"NaN declination", Header({{"RA", "0"}, {"DEC", "NaN 0"}}), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = UploadPayloadBuilder::Position(c.header);
    // Must hold before either side is read: the lines below dereference both optionals.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_NEAR(got->Ra, c.want->Ra, 1e-9);
    EXPECT_NEAR(got->Dec, c.want->Dec, 1e-9);
  }
}

TEST(UploadPayloadHelpersTest, LabelsAreTrimmedCutDedupedAndLimited) {
  // "A" repeats "a" apart from case and is dropped, so the first spelling wins. Empty entries
  // between commas are skipped.
  EXPECT_EQ(UploadPayloadBuilder::ParseLabels(" a, b ,A,,c"), (QStringList{"a", "b", "c"}));
  EXPECT_TRUE(UploadPayloadBuilder::ParseLabels("").isEmpty());
  EXPECT_TRUE(UploadPayloadBuilder::ParseLabels(" \t, ,").isEmpty());

  const QString long120(120, QLatin1Char('x'));
  // A label is cut to 100 UTF-16 units, not refused.
  EXPECT_EQ(UploadPayloadBuilder::ParseLabels(long120), QStringList{QString(100, QLatin1Char('x'))});

  // A pair across units 100 and 101 is dropped whole.
  const QString pair = QString::fromUtf8("\xF0\x9F\x94\xAD");  // U+1F52D, two units
  // The 99 letters put the pair on units 100 and 101. A plain cut at 100 would leave half a
  // character, so the label ends at 99.
  const QString across = QString(99, QLatin1Char('a')) + pair + "b";
  EXPECT_EQ(UploadPayloadBuilder::ParseLabels(across), QStringList{QString(99, QLatin1Char('a'))});
  // One letter fewer and the pair ends exactly at unit 100, so it stays and just the "b" is cut.
  const QString within = QString(98, QLatin1Char('a')) + pair + "b";
  EXPECT_EQ(UploadPayloadBuilder::ParseLabels(within), QStringList{QString(98, QLatin1Char('a')) + pair});

  // Case folds unit by unit: "ß" and "SS" stay apart, "é" and "É" meet.
  EXPECT_EQ(UploadPayloadBuilder::ParseLabels(QString::fromUtf8("ß,SS,é,É")),
            (QStringList{QString::fromUtf8("ß"), "SS", QString::fromUtf8("é")}));

  QStringList many;
  // L0 to L50 are 51 different labels, one more than the limit; the last one is dropped.
  for (int i = 0; i < 51; ++i) many.append(QString("L%1").arg(i));
  const QStringList fifty = UploadPayloadBuilder::ParseLabels(many.join(","));
  ASSERT_EQ(fifty.size(), 50);
  EXPECT_EQ(fifty.last(), "L49");

  // A megabyte of text still gives at most 50 labels.
  QString big;
  // The names repeat after 40, so the text has far more entries than distinct labels. The blanks
  // after each comma lead the next entry and must be trimmed for the repeats to match.
  for (int i = 0; big.size() < (1 << 20); ++i) big += QString("label%1,").arg(i % 40) + QString(20, QLatin1Char(' '));
  const QStringList parsed = UploadPayloadBuilder::ParseLabels(big);
  EXPECT_EQ(parsed.size(), 40);
  // Without a comma, the whole megabyte is a single label.
  EXPECT_EQ(UploadPayloadBuilder::ParseLabels(QString(1 << 20, QLatin1Char('z'))).size(), 1);
}

TEST(UploadPayloadHelpersTest, ChecksumCoversTheFirst51200BytesAsPythonsHashlibDoes) {
  TempDir dir;
  // The sizes lie on both sides of the 51,200 limit and on it, with a tiny and a much larger file
  // as well.
  for (const int size : {1, 4096, 51199, 51200, 51201, 300000}) {
    SCOPED_TRACE(size);
    const std::string path = dir.File("frame" + std::to_string(size));
    std::vector<unsigned char> bytes(size);
    // Varied bytes, so a read from the wrong place or of the wrong length changes the hash. The
    // product is unsigned because 299999 * 7919 is about 2.38 billion, more than an int can hold.
    for (int i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>((static_cast<unsigned>(i) * 7919u) >> 3);
    WriteBytes(path, bytes);
    EXPECT_EQ(UploadPayloadBuilder::CalculateFileChecksum(QString::fromStdString(path)), PythonChecksum(path));
  }
  const std::string empty = dir.File("empty");
  WriteBytes(empty, {});
  // An empty file has no checksum, although SHA-256 of no bytes exists. A missing file, a folder
  // and a null name give the same answer.
  EXPECT_FALSE(UploadPayloadBuilder::CalculateFileChecksum(QString::fromStdString(empty)));
  EXPECT_FALSE(UploadPayloadBuilder::CalculateFileChecksum(QString::fromStdString(dir.File("missing"))));
  EXPECT_FALSE(UploadPayloadBuilder::CalculateFileChecksum(QString::fromStdString(dir.Path().string())));
  EXPECT_FALSE(UploadPayloadBuilder::CalculateFileChecksum(QString()));
}

// A frame named in Latin-1 is read from its own bytes, as the scan read it.
TEST(UploadPayloadHelpersTest, ChecksumOfANameThatIsNotUtf8) {
  TempDir dir;
  const std::string path = dir.File("M31_\xE9.fits");
  WriteBytes(path, {'S', 'I', 'M', 'P', 'L', 'E'});
  // Decode keeps the E9 byte in a form that leads back to the real file. QString::fromStdString
  // would replace it and name a file that is not there.
  const std::optional<QString> checksum = UploadPayloadBuilder::CalculateFileChecksum(NativePaths::Decode(path));
  ASSERT_TRUE(checksum);
  EXPECT_EQ(checksum, PythonChecksum(path));
}

TEST(UploadPayloadHelpersTest, ChecksumOfALargeSparseFileReadsOnlyItsStart) {
  TempDir dir;
  const std::string path = dir.File("large.fits");
  {
    std::ofstream out(path, std::ios::binary);
    out << "SIMPLE  =                    T";
  }
  // The added part reads as zeros, so the hash covers the short header text followed by zeros up
  // to the limit.
  fs::resize_file(path, 200ull << 20);  // 200 MB, sparse
  EXPECT_EQ(UploadPayloadBuilder::CalculateFileChecksum(QString::fromStdString(path)), PythonChecksum(path));
}

TEST(UploadPayloadHelpersTest, HeaderReadersFollowTheirRules) {
  const HeaderMap header = Header({{"EXPTIME", " 120.5 "},
                                   {"NANV", "NaN"},
                                   {"GAIN", " 139 "},
                                   {"HALF", "139.5"},
                                   {"BIG", "2147483648"},
                                   {"BLANK", "   "},
                                   {"XBINNING", "2"}});
  // Keys are found in either case, and blanks around the number are ignored.
  EXPECT_EQ(UploadPayloadBuilder::Double(header, "exptime"), 120.5);
  // NaN parses as a number here; ToValidDouble is the step that turns it into no value.
  EXPECT_TRUE(std::isnan(*UploadPayloadBuilder::Double(header, "NANV")));
  EXPECT_FALSE(UploadPayloadBuilder::ToValidDouble(UploadPayloadBuilder::Double(header, "NANV")));
  EXPECT_EQ(UploadPayloadBuilder::Int(header, "GAIN"), 139);
  // A fraction is refused, not rounded, and 2147483648 below is one more than a 32-bit int can
  // hold.
  EXPECT_FALSE(UploadPayloadBuilder::Int(header, "HALF"));
  EXPECT_FALSE(UploadPayloadBuilder::Int(header, "BIG"));
  EXPECT_FALSE(UploadPayloadBuilder::Field(header, "BLANK"));
  // A missing axis counts as 1 as long as the other is given. With neither there is no binning,
  // rather than "1x1".
  EXPECT_EQ(UploadPayloadBuilder::Binning(header), "2x1");
  EXPECT_EQ(UploadPayloadBuilder::Binning(Header({{"YBINNING", " 3 "}})), "1x3");
  EXPECT_FALSE(UploadPayloadBuilder::Binning(Header({})));
}
