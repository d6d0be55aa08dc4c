/*
 * Checks when a frame counts as already integrated, judged from its header and its path, and how
 * header text is turned into numbers. The fixture has astropy write small FITS files into a
 * temporary folder, reads their headers back through the engine and compares the reason given by
 * BatchGroupBuilder. The other tests fill a HeaderMap by hand or pass bare paths, which reaches
 * values and names that need no file on disk.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "engine/read/FitsReader.h"
#include "engine/image/HeaderMap.h"
#include "sessions/BatchGroupBuilder.h"
#include "sessions/HeaderValues.h"
#include "support/TestSupport.h"

namespace Corvane::Test {
namespace {

using Brannic::App::BatchGroupBuilder;
using Brannic::App::HeaderDouble;
using Brannic::Engine::HeaderMap;

// An empty reason means the frame counts as an ordinary one. The file, dtype and cards texts are
// pasted into Python source, so they must be valid there; a single quote in the file name would
// end its literal.
struct StackedCase {
  const char* name;
  const char* file;         // relative path the frame is written to
  const char* dtype;        // numpy type of the pixels: sets BITPIX
  const char* cards;        // Python dict literal of extra cards
  std::optional<QString> reason;
};

// Frames written by astropy and read back by the engine, so the test sees the
// header exactly as a scan would.
class StackedFrameTest : public testing::Test {
 protected:
  // Builds one Python list and writes all the frames in a single interpreter run. The first case
  // becomes (r'a/float.fits', 'float32', {}), and Python accepts the comma after the last entry.
  // astropy's writeto refuses to overwrite a file, so each case needs a path of its own.
  void WriteFrames(const std::vector<StackedCase>& cases) {
    std::string table = "[";
    for (const auto& c : cases) {
      table += "(r'" + std::string(c.file) + "', '" + c.dtype + "', " + c.cards + "),";
    }
    table += "]";
    RunPython(R"(
import os, sys
import numpy as np
from astropy.io import fits
root = sys.argv[1]
for rel, dtype, cards in )" + table + R"(:
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    hdu = fits.PrimaryHDU(np.zeros((4, 4), dtype=dtype))
    for key, value in cards.items():
        hdu.header[key] = value
    hdu.writeto(path)
)",
              {m_dir.Path().string()});
  }

  // The full path, temporary folder included, is what the name test sees, so that folder's own
  // name must not contain a marker.
  std::string PathOf(const char* file) const { return (m_dir.Path() / file).string(); }

  TempDir m_dir;
};

TEST_F(StackedFrameTest, ReasonsFromAstropyHeaders) {
  // The tests for a reason run in a fixed order: float data, exposure, IMAGETYP, then the name.
  // The last three cases each meet several and expect the earliest. The exposure limit itself is
  // allowed, so 600 passes and 600.5 does not. 64-bit floats give the "32-bit float data" reason
  // too. "Master Light" as a type gives no reason, while a folder name alone can give one.
  const std::vector<StackedCase> cases = {
      {"32-bit float", "a/float.fits", "float32", "{}", QStringLiteral("32-bit float data")},
      {"64-bit float", "a/double.fits", "float64", "{}", QStringLiteral("32-bit float data")},
      {"16-bit", "a/int16.fits", "int16", "{}", std::nullopt},
      {"8-bit", "a/uint8.fits", "uint8", "{}", std::nullopt},
      {"EXPTIME 600", "a/e600.fits", "int16", "{'EXPTIME': 600.0}", std::nullopt},
      {"EXPTIME 600.5", "a/e6005.fits", "int16", "{'EXPTIME': 600.5}", QStringLiteral("exposure over 10 minutes")},
      {"EXPTIME as text", "a/etext.fits", "int16", "{'EXPTIME': 'long'}", std::nullopt},
      {"IMAGETYP Master Light", "a/i1.fits", "int16", "{'IMAGETYP': 'Master Light'}", std::nullopt},
      {"IMAGETYP Integration", "a/i2.fits", "int16", "{'IMAGETYP': 'Integration'}",
       QStringLiteral("header says processed")},
      {"IMAGETYP Stacked Light", "a/i3.fits", "int16", "{'IMAGETYP': 'Stacked Light'}",
       QStringLiteral("header says processed")},
      {"IMAGETYP PROCESSED", "a/i4.fits", "int16", "{'IMAGETYP': '  PROCESSED '}",
       QStringLiteral("header says processed")},
      {"IMAGETYP blank", "a/i5.fits", "int16", "{'IMAGETYP': '   '}", std::nullopt},
      {"folder named Stacked", "Stacked/light_001.fits", "int16", "{}", QStringLiteral("name looks processed")},
      {"folder with _session_", "night_session_1/light_001.fits", "int16", "{}",
       QStringLiteral("name looks processed")},
      {"masterLight file", "b/masterLight_Ha.fits", "int16", "{}", QStringLiteral("name looks processed")},
      {"-st before the extension", "b/M31-st.fits", "int16", "{}", QStringLiteral("name looks processed")},
      {"_st before the extension", "b/M31_st.fits", "int16", "{}", std::nullopt},
      {"ordinary light", "b/M31_Light_Ha_300s_0001.fits", "uint16", "{'IMAGETYP': 'Light Frame', 'EXPTIME': 300}",
       std::nullopt},
      // The first test that holds decides.
      {"float stack with a processed name", "c/Stacked_M31.fits", "float32", "{'IMAGETYP': 'Integration'}",
       QStringLiteral("32-bit float data")},
      {"long exposure with processed type", "c/x-integration.fits", "int16",
       "{'EXPTIME': 900, 'IMAGETYP': 'Integration'}", QStringLiteral("exposure over 10 minutes")},
      {"processed type with a processed name", "c/x-starless.fits", "int16", "{'IMAGETYP': 'stack'}",
       QStringLiteral("header says processed")},
  };
  WriteFrames(cases);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = PathOf(c.file);
    const auto image = Brannic::Engine::FitsReader::ReadHeaderOnly(path);
    // Compares optionals, so a case without a reason passes only if none is returned.
    EXPECT_EQ(BatchGroupBuilder::IntegratedReason(*image.Header, path), c.reason);
  }
}

// A negative BITPIX marks float data. -0.5 does not count but -1 does, and -1e300 must count
// although it fits no integer type. -1e400 overflows a double to infinity, so it is treated as
// zero, like NaN and text that is no number.
TEST(StackedFrameHeaderTest, HeaderNumbersThatAreNotFiniteCountAsZero) {
  const struct {
    const char* bitpix;
    bool stacked;
  } cases[] = {
      {"-32", true},  {"-64", true},     {"16", false},   {"-0.5", false},  {"-1", true},
      {"-1e300", true}, {"NaN", false},  {"-Infinity", false}, {"-1e400", false}, {"abc", false},
      {" -32 ", true}, {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("BITPIX ") + c.bitpix);
    HeaderMap header;
    header.Set("BITPIX", c.bitpix);
    // The path holds no marker and the header only BITPIX, so a reason can come from nothing else.
    EXPECT_EQ(BatchGroupBuilder::IntegratedReason(header, "/data/light.fits").has_value(), c.stacked);
  }
  EXPECT_FALSE(BatchGroupBuilder::IntegratedReason(HeaderMap(), "/data/light.fits").has_value());
  HeaderMap infinite;
  // Taken as it stands, infinity would be over the 600-second limit; as zero it gives no reason.
  infinite.Set("exptime", "Infinity");  // keywords ignore case
  EXPECT_FALSE(BatchGroupBuilder::IntegratedReason(infinite, "/data/light.fits").has_value());
}

// Spaces around the number, a plus sign and an exponent are accepted, so " -3e2 " reads as -300. A
// decimal comma, hexadecimal digits and a space between digits are not. Whenever Ok is false the
// value is 0, so a caller who skips Ok sees zero.
TEST(HeaderDoubleTest, OkOnlyForAFiniteNumber) {
  HeaderMap header;
  const struct {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"2.5", true, 2.5},    {" -3e2 ", true, -300}, {"+7", true, 7},        {"1,5", false, 0},
      {"NaN", false, 0},     {"Infinity", false, 0}, {"1e999", false, 0},    {"", false, 0},
      {"0x10", false, 0},    {"1 000", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Set replaces the value from the last round, so one header serves all the cases. The lookup
    // below uses lower case on purpose.
    header.Set("FOCALLEN", c.text);
    const auto number = HeaderDouble(header, "focallen");
    EXPECT_EQ(number.Ok, c.ok);
    EXPECT_EQ(number.Value, c.value);
  }
  const auto missing = HeaderDouble(header, "XPIXSZ");
  EXPECT_FALSE(missing.Ok);
  EXPECT_EQ(missing.Value, 0);
}

// Each marker is tried twice: in lower case inside a folder name, then in upper case inside the
// file name. "-st." gives /data/M31-st.x/frame.fits and /data/frame-ST.1.fits.
TEST(FilenameLooksIntegratedTest, EveryMarkerAnywhereInThePath) {
  const char* markers[] = {"-lpc-",       "-cbg-",        "_lpc",        "-lpc",           "lpc-",
                           "cbg-",        "-mod-",        "-reg.",       "_reg-",          "-starless",
                           "-nost",       "-st.",         "masterlight", "master_",        "master-",
                           "-master",     "integration_dbe", "-integration", "combine-rgb", "blended",
                           "stacked",     "sum_",         "-pi-",        "session_",       "-session"};
  for (const char* marker : markers) {
    SCOPED_TRACE(marker);
    QString upper = QString::fromLatin1(marker).toUpper();
    EXPECT_TRUE(BatchGroupBuilder::FilenameLooksIntegrated(std::string("/data/M31") + marker + "x/frame.fits"));
    EXPECT_TRUE(BatchGroupBuilder::FilenameLooksIntegrated("/data/frame" + upper.toStdString() + "1.fits"));
  }
  // Near misses that must stay ordinary. "_st." is not "-st.", "sessions" has neither "session_"
  // nor "-session", a folder called just "Master" lacks the underscore or hyphen, and "summary"
  // lacks the underscore of "sum_". An empty path is ordinary too.
  const char* ordinary[] = {"/data/M31/Light_Ha_300s_0001.fits", "/data/M31_st.fits", "/data/sessions/x.fits",
                            "/data/Master/x.fits", "/data/regular.fits", "/data/summary.fits", ""};
  for (const char* path : ordinary) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(BatchGroupBuilder::FilenameLooksIntegrated(path));
  }
  // Paths beyond ASCII are lower-cased by Unicode's rules.
  EXPECT_TRUE(BatchGroupBuilder::FilenameLooksIntegrated("/Bilder/Übersicht/STACKED/Ölkanne.fits"));
  // The same path without its STACKED folder, which shows that the accented letters alone do not
  // match.
  EXPECT_FALSE(BatchGroupBuilder::FilenameLooksIntegrated("/Bilder/Übersicht/Ölkanne.fits"));
}

}  // namespace
}  // namespace Corvane::Test
