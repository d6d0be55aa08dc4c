#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/base/Error.h"
#include "engine/image/PixelBuffer.h"
#include "engine/read/FitsReader.h"
#include "engine/ReaderTestSupport.h"
#include "engine/read/XisfReader.h"
#include "support/TestSupport.h"

using namespace Brannic::Engine;
using Corvane::Test::ErrorOf;
using Corvane::Test::ExpectedPixels;
using Corvane::Test::ExpectSamePixels;
using Corvane::Test::Fixture;
using Corvane::Test::FixtureDir;
using testing::StartsWith;

namespace {

std::string Value(const FitsImage& image, const char* key) {
  const std::string* value = image.Header->Find(key);
  return value == nullptr ? "<absent>" : *value;
}

TEST(XisfReaderTest, EveryReadableFileGivesItsAnalysisPlane) {
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(FixtureDir())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("x-", 0) != 0 || entry.path().extension() != ".xisf") continue;
    if (!std::filesystem::exists(Fixture(name + ".expected.f32"))) continue;
    SCOPED_TRACE(name);
    ++files;
    const FitsImage image = FitsReader::Read(Fixture(name));
    ExpectSamePixels(image.Pixels, ExpectedPixels(name));
    ASSERT_EQ(static_cast<std::size_t>(image.Width) * image.Height, image.Pixels.size());
    const FitsImage header = FitsReader::ReadHeaderOnly(Fixture(name));
    EXPECT_TRUE(header.Pixels.empty());
    EXPECT_EQ(header.Width, image.Width);
    EXPECT_EQ(header.Height, image.Height);
    EXPECT_EQ(FitsReader::PeekPixelCount(Fixture(name)), static_cast<std::int64_t>(image.Width) * image.Height);
    const bool bayer = std::filesystem::exists(Fixture(name + ".mosaic.f32"));
    EXPECT_EQ(FitsReader::AnalysisBin(image), bayer ? 2 : 1);
    EXPECT_EQ(FitsReader::AnalysisBin(header), bayer ? 2 : 1);
    if (bayer) {
      EXPECT_EQ(image.MosaicWidth, 7);
      ExpectSamePixels(image.Mosaic, ExpectedPixels(name, ".mosaic.f32"));
    } else {
      EXPECT_FALSE(image.HasMosaic());
    }
  }
  EXPECT_GE(files, 40);
}

TEST(XisfReaderTest, ColourImagesHoldTheDataBlockAndTheLuminanceOnly) {
  // The luminance is made a band of pixels at a time from the data block
  // (its values are checked with every readable file): no channel is held
  // whole beside it, only the band's three channels (counted too). Before
  // that, a compressed block is held beside the stored bytes, and a shuffled
  // one beside its un-shuffled copy as well: what the reader tells the
  // worker plan such a frame holds.
  struct Case {
    const char* name;
    std::size_t sampleBytes;
    bool compressed;
  };
  for (const Case& c : {Case{"x-rgb-bands-planar.xisf", 2, false}, Case{"x-rgb-bands-normal.xisf", 2, false},
                        Case{"x-rgb-float32.xisf", 4, false}, Case{"x-rgb-float64-normal-big.xisf", 8, false},
                        Case{"x-zlib.xisf", 2, true}, Case{"x-zstd-sh.xisf", 2, true},
                        Case{"x-lz4-sh-item2.xisf", 2, true}, Case{"x-zstd-subblocks.xisf", 2, true}}) {
    SCOPED_TRACE(c.name);
    FitsImage rgb;
    const std::size_t peak = Corvane::Test::PixelPeakOnOneThread([&] { rgb = FitsReader::Read(Fixture(c.name)); });
    const std::size_t k = static_cast<std::size_t>(rgb.Width) * static_cast<std::size_t>(rgb.Height);
    const std::size_t band = 3 * std::min<std::size_t>(k, std::size_t{1} << 16) * sizeof(float);
    const std::size_t block = 3 * k * c.sampleBytes;
    const auto held = static_cast<std::size_t>(FitsReader::PeekReadBytes(Fixture(c.name)));
    // Never less than the block beside the luminance: more than the 8 bytes
    // a pixel the plan counts for a frame.
    EXPECT_GE(held, block + k * sizeof(float));
    EXPECT_GT(held, 8 * k);
    if (!c.compressed) {
      EXPECT_EQ(held, block + k * sizeof(float));
    }
    EXPECT_EQ(peak, std::max(held, block + k * sizeof(float) + band));
  }
}

TEST(XisfReaderTest, SamplesConvertAsTheirFormatSays) {
  EXPECT_EQ(FitsReader::Read(Fixture("x-float32.xisf")).Pixels[0], 32767.5f);  // 0.5 of the bounds 0..1
  EXPECT_EQ(FitsReader::Read(Fixture("x-uint32.xisf")).Pixels[0], 4294967296.0f);
  EXPECT_EQ(FitsReader::Read(Fixture("x-uint64.xisf")).Pixels[0], 18446744073709551616.0f);
  const FitsImage u16 = FitsReader::Read(Fixture("x-uint16.xisf"));
  EXPECT_EQ(u16.Pixels[1], 65535.0f);  // integers ignore the file's bounds
  EXPECT_EQ(Value(u16, "BITPIX"), "16");
  EXPECT_EQ(Value(FitsReader::Read(Fixture("x-float64.xisf")), "BITPIX"), "-64");
  EXPECT_EQ(Value(FitsReader::Read(Fixture("x-uint8.xisf")), "BITPIX"), "8");
}

TEST(XisfReaderTest, HeaderKeywordsFollowTheirPrecedence) {
  const FitsImage image = FitsReader::Read(Fixture("x-header.xisf"));
  EXPECT_EQ(image.Width, 7);  // the second image is ignored
  EXPECT_EQ(Value(image, "FILTER"), "Ha");         // a FITS keyword wins over a property
  EXPECT_EQ(Value(image, "EXPTIME"), "120");       // the root's property wins over the image's
  EXPECT_EQ(Value(image, "OBJECT"), "M 42");       // element text, trimmed
  EXPECT_EQ(Value(image, "INSTRUME"), "Camera & Co");
  EXPECT_EQ(Value(image, "FOCALLEN"), "0.8");      // copied as text, no change of unit
  EXPECT_EQ(Value(image, "XPIXSZ"), "3.76");
  EXPECT_EQ(Value(image, "GAIN"), "<absent>");     // an empty value is not stored
  EXPECT_EQ(Value(image, "NOTE"), "It's here");
  EXPECT_EQ(Value(image, "QUOTE"), "'");
  EXPECT_EQ(Value(image, "PADDED"), "7");
  EXPECT_EQ(Value(image, "COMMENT"), "<absent>");
  EXPECT_EQ(Value(image, "HISTORY"), "<absent>");
  EXPECT_FALSE(image.Header->Contains(""));
  EXPECT_EQ(Value(image, "BZERO"), "<absent>");
  EXPECT_EQ(Value(image, "BSCALE"), "<absent>");
  EXPECT_EQ(Value(image, "NAXIS"), "2");
  EXPECT_EQ(Value(image, "NAXIS1"), "7");
  EXPECT_EQ(Value(image, "NAXIS2"), "5");
  EXPECT_EQ(Value(image, "NAXIS3"), "<absent>");
  EXPECT_EQ(Value(image, "BITPIX"), "16");
}

TEST(XisfReaderTest, ColourImagesAndFilterArrays) {
  const FitsImage rgb = FitsReader::Read(Fixture("x-rgb-planar.xisf"));
  EXPECT_EQ(Value(rgb, "NAXIS"), "3");
  EXPECT_EQ(Value(rgb, "NAXIS3"), "3");
  EXPECT_EQ(Value(rgb, "BAYERPAT"), "RGGB");  // but a colour image is no mosaic
  EXPECT_FALSE(rgb.HasMosaic());
  EXPECT_EQ(Value(FitsReader::ReadHeaderOnly(Fixture("x-cfa.xisf")), "BAYERPAT"), "RGGB");
  EXPECT_EQ(Value(FitsReader::ReadHeaderOnly(Fixture("x-cfa-3.xisf")), "BAYERPAT"), "<absent>");
  EXPECT_EQ(Value(FitsReader::ReadHeaderOnly(Fixture("x-cfa-keyword.xisf")), "BAYERPAT"), "GRBG");
  EXPECT_EQ(FitsReader::PeekPixelCount(Fixture("x-cfa.xisf")), 3 * 2);
}

TEST(XisfReaderTest, EntitiesExpandButNeverLoadFiles) {
  EXPECT_EQ(Value(FitsReader::ReadHeaderOnly(Fixture("x-entity.xisf")), "OBJECT"), "M 31");
  for (const char* name : {"x-external-entity.xisf", "x-external-dtd.xisf"}) {
    SCOPED_TRACE(name);
    const FitsImage image = FitsReader::Read(Fixture(name));
    for (const auto& [key, value] : *image.Header) EXPECT_EQ(value.find("SECRET"), std::string::npos) << key;
  }
}

TEST(XisfReaderTest, DamagedAndUnsupportedFilesGiveTheirError) {
  std::ifstream list(Fixture("xisf-refusals.txt"));
  std::string line;
  int rows = 0;
  while (std::getline(list, line)) {
    if (line.empty()) continue;
    const auto tab = line.find('\t');
    const std::string name = line.substr(0, tab);
    const std::string expected = line.substr(tab + 1);
    SCOPED_TRACE(name);
    ++rows;
    const std::string error = ErrorOf([&] { FitsReader::Read(Fixture(name)); });
    if (expected.back() == ' ')
      EXPECT_THAT(error, StartsWith(expected));  // the kind is fixed, the wording is ours
    else
      EXPECT_EQ(error, expected);
  }
  EXPECT_GE(rows, 40);
}

TEST(XisfReaderTest, HeaderOnlyReadsNeverTouchTheData) {
  for (const char* name : {"x-attachment-past-end.xisf", "x-bad-zstd.xisf", "x-zstd-bomb.xisf"}) {
    SCOPED_TRACE(name);
    EXPECT_GT(FitsReader::ReadHeaderOnly(Fixture(name)).Width, 0);
    EXPECT_GT(FitsReader::PeekPixelCount(Fixture(name)), 0);
  }
  for (const char* name : {"x-bad-signature.xisf", "x-int16.xisf", "x-entity-bomb.xisf", "missing.xisf"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FitsReader::PeekPixelCount(Fixture(name)), 0);
  }
}

TEST(XisfReaderTest, EveryTruncatedPrefixFailsCleanly) {
  Corvane::Test::TempDir dir;
  const auto full = Corvane::Test::ReadBytes(Fixture("x-zstd-sh.xisf"));
  for (std::size_t size = 0; size < full.size(); size += 7) {
    SCOPED_TRACE(size);
    const std::string path = dir.File("cut.xisf");
    Corvane::Test::WriteBytes(path, std::vector<unsigned char>(full.begin(), full.begin() + size));
    EXPECT_NE(ErrorOf([&] { FitsReader::Read(path); }), "");
  }
}

TEST(XisfReaderTest, UnshuffleKeepsTheTrailingBytes) {
  // Items of 3 bytes: a0 a1 a2 b0 b1 b2 shuffle to a0 b0 a1 b1 a2 b2; the
  // seventh byte does not fill an item and stays in place.
  const std::vector<unsigned char> shuffled = {'a', 'b', 'c', 'd', 'e', 'f', 'z'};
  const auto block = XisfReader::Unshuffle(shuffled, 3);
  EXPECT_EQ(std::string(block.begin(), block.end()), "acebdfz");
  EXPECT_EQ(XisfReader::Unquote("  'It''s'  "), "It's");
  EXPECT_EQ(XisfReader::Unquote("'  padded  '"), "padded");
  EXPECT_EQ(XisfReader::Unquote("plain"), "plain");
}

}  // namespace
