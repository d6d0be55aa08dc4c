/*
 * Checks what the reader makes of FITS and XISF files: pixel values, sizes, header keywords, peak
 * memory and the exact text of its refusals. Input comes either from stored fixtures, whose
 * expected pixels are loaded beside them, or from headers composed with FitsBuilder and written to
 * a temporary folder by the test class. A failing read is turned into a string of exception kind
 * and message, so refusals are compared as text. Many cases put the same path through the full
 * read, the header-only read and the pixel count, because these must agree on size while differing
 * in how they report failure: the reads throw, the count gives 0.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <filesystem>
#include <cstring>
#include <span>

#include "engine/base/Error.h"
#include "engine/image/PixelBuffer.h"
#include "engine/read/FileStream.h"
#include "engine/read/FitsReader.h"
#include "engine/FitsBuilder.h"
#include "engine/ReaderTestSupport.h"
#include "support/TestSupport.h"

using namespace Brannic::Engine;
using Corvane::Test::FitsBuilder;
using Corvane::Test::Fixture;
using testing::HasSubstr;

namespace {

std::vector<float> Expected(const std::string& name) { return Corvane::Test::ExpectedPixels(name); }
using Corvane::Test::ExpectSamePixels;

// googletest builds a new object of this class for each test, so the folder and the file counter
// below start afresh and tests cannot see each other's files.
class FitsReaderTest : public testing::Test {
 protected:
  std::string Write(const FitsBuilder& builder) { return Write(builder.Bytes()); }
  // The counter gives each call its own name (frame0.fits, frame1.fits and so on), so a test may
  // write several files and still use the earlier paths. The .fits ending matters, since the
  // reader picks the format by file name.
  std::string Write(const std::vector<unsigned char>& bytes) {
    const std::string path = m_dir.File("frame" + std::to_string(m_count++) + ".fits");
    Corvane::Test::WriteBytes(path, bytes);
    return path;
  }
  // The call inside must stay qualified: a bare ErrorOf would find this member first and recurse.
  // The result is empty when the read does not throw, which the truncation test relies on.
  template <typename F>
  static std::string ErrorOf(F read) {
    return Corvane::Test::ErrorOf(read);
  }
  // The END card is left out so that a test can add cards of its own; it must call End() before
  // any data. Sizes go in unchecked, which lets a test ask for a width of -5.
  static FitsBuilder Header16(int w, int h) {
    FitsBuilder b;
    b.Card("SIMPLE", FitsBuilder::Value("T"))
        .Card("BITPIX", FitsBuilder::Value("16"))
        .Card("NAXIS", FitsBuilder::Value("2"))
        .Card("NAXIS1", FitsBuilder::Value(std::to_string(w)))
        .Card("NAXIS2", FitsBuilder::Value(std::to_string(h)));
    return b;
  }

  Corvane::Test::TempDir m_dir;
  int m_count = 0;
};

TEST_F(FitsReaderTest, EveryBitpixGivesThePhysicalValuesAstropyComputes) {
  for (const char* name : {"bitpix8.fits", "bitpix16.fits", "bzero32768.fits", "bitpix32.fits", "bitpix-32.fits",
                           "bitpix-64.fits", "bscale.fits"}) {
    SCOPED_TRACE(name);
    const FitsImage image = FitsReader::Read(Fixture(name));
    // Width and height differ, so a reader that swapped the axes would fail here before the pixels
    // are compared.
    EXPECT_EQ(image.Width, 11);
    EXPECT_EQ(image.Height, 7);
    EXPECT_FALSE(image.HasMosaic());
    ExpectSamePixels(image.Pixels, Expected(name));
  }
}

TEST_F(FitsReaderTest, Bzero32768MapsTheSignedRangeOntoUnsigned) {
  // Samples are stored signed and BZERO is added: -32768 + 32768 gives 0 and 32767 + 32768 gives
  // 65535. A reader that ignored BZERO would return negative values for the lower half of the
  // range.
  const FitsImage image = FitsReader::Read(Fixture("bzero32768.fits"));
  EXPECT_EQ(image.Pixels[0], 0.0f);
  EXPECT_EQ(image.Pixels[1], 65535.0f);
}

TEST_F(FitsReaderTest, Bitpix64IsNotSupported) {
  // The whole string is compared, kind and message, so a change to the wording of the refusal
  // fails this test as well.
  EXPECT_EQ(ErrorOf([] { FitsReader::Read(Fixture("bitpix64.fits")); }), "NotSupportedException: BITPIX 64");
  // The header alone is still readable.
  EXPECT_EQ(FitsReader::ReadHeaderOnly(Fixture("bitpix64.fits")).Width, 11);
}

TEST_F(FitsReaderTest, ColourCubesGiveLuminanceOrTheFirstPlane) {
  const FitsImage rgb = FitsReader::Read(Fixture("cube3.fits"));
  ASSERT_EQ(rgb.Width, 3);
  ASSERT_EQ(rgb.Height, 2);
  // The expected values hold the planes one after another. With 3 x 2 pixels a plane has 6 values,
  // so pixel i has its red at i, green at 6 + i and blue at 12 + i.
  const auto planes = Expected("cube3.fits");
  for (int i = 0; i < 6; ++i) {
    // The weighted sum is made in double and rounded to float once. The comparison below is exact,
    // so rounding each product to float first could differ in the last bit.
    const float l = static_cast<float>(0.2126 * planes[i] + 0.7152 * planes[6 + i] + 0.0722 * planes[12 + i]);
    EXPECT_EQ(rgb.Pixels[i], l) << i;
  }
  const FitsImage two = FitsReader::Read(Fixture("cube2.fits"));
  const auto twoPlanes = Expected("cube2.fits");
  // With two planes there is no luminance to form: only the first 6 of the 12 values are expected,
  // and the second plane is ignored.
  ExpectSamePixels(two.Pixels, std::vector<float>(twoPlanes.begin(), twoPlanes.begin() + 6));
}

TEST_F(FitsReaderTest, RgbCubesOfManyBandsGiveTheirLuminanceHoldingOnlyIt) {
  // The reader combines the planes a band of pixels at a time: every pixel
  // gets the luminance of its own three values, and no frame-sized storage
  // but the luminance is held at any moment. The thread's scratch, counted
  // beside it, is one band of 2^16 pixels: its samples and its three float
  // planes, at most 1.25 MiB whatever the sample size (64-bit samples in
  // bands sized for 1 MiB of floats took 5 MiB, their reads 2 MiB).
  constexpr std::size_t kThreadScratch = (std::size_t{1} << 16) * (8 + 3 * sizeof(float));
  for (const char* name : {"rgb-bands.fits", "rgb-bands-float.fits", "rgb-bands-double.fits"}) {
    SCOPED_TRACE(name);
    FitsImage rgb;
    // The image is declared outside the measured call so that its pixels outlive the measurement
    // and can be compared afterwards.
    const std::size_t peak = Corvane::Test::PixelPeakOnOneThread([&] { rgb = FitsReader::Read(Fixture(name)); });
    const std::size_t k = static_cast<std::size_t>(rgb.Width) * static_cast<std::size_t>(rgb.Height);
    // Two bands are 2 * 65536 = 131072 pixels. A larger frame needs at least a third, so the joins
    // between bands are covered too.
    ASSERT_GT(k, std::size_t{1} << 17);
    const auto planes = Expected(name);
    ASSERT_EQ(planes.size(), 3 * k);
    std::vector<float> luminance(k);
    for (std::size_t i = 0; i < k; ++i)
      luminance[i] = static_cast<float>(0.2126 * planes[i] + 0.7152 * planes[k + i] + 0.0722 * planes[2 * k + i]);
    ExpectSamePixels(rgb.Pixels, luminance);
    // The predicted size counts just the luminance, 4 bytes a pixel, and leaves out the thread's
    // scratch. That is why the measured peak has to lie above it, yet by no more than one band's
    // scratch.
    EXPECT_EQ(FitsReader::PeekReadBytes(Fixture(name)), static_cast<std::int64_t>(k * sizeof(float)));
    EXPECT_GT(peak, k * sizeof(float));  // the scratch is counted
    EXPECT_LE(peak, k * sizeof(float) + kThreadScratch);
  }
}

TEST_F(FitsReaderTest, TileCompressedRgbCubesHoldWhatTheReaderSaysTheyHold) {
  // A tile-compressed cube is decoded whole, beside the table and heap,
  // before its luminance is made: more than a plain cube's luminance, and
  // what the worker plan is told for such a frame. Tiles that lie in place in
  // the image (rows, a whole plane) are decoded straight there with no
  // scratch; others go through one tile's scratch on the thread.
  struct Case {
    const char* name;
    // Bytes expected on top of what PeekReadBytes predicts. For the tiled fixture this is 8 * 8 *
    // 2 samples of 4 bytes, 512 in all.
    std::size_t scratch;
  };
  for (const Case& c : {Case{"rice-cube.fits", 0}, Case{"rice-cube-planes.fits", 0},
                        Case{"rice-cube-tiles.fits", 8 * 8 * 2 * sizeof(std::int32_t)}}) {
    SCOPED_TRACE(c.name);
    FitsImage rgb;
    const std::size_t peak = Corvane::Test::PixelPeakOnOneThread([&] { rgb = FitsReader::Read(Fixture(c.name)); });
    const std::size_t k = static_cast<std::size_t>(rgb.Width) * static_cast<std::size_t>(rgb.Height);
    ASSERT_EQ(k, std::size_t{29 * 23});
    const auto held = static_cast<std::size_t>(FitsReader::PeekReadBytes(Fixture(c.name)));
    // For 667 pixels this is at least 10,672 bytes: three planes and the luminance at 4 bytes a
    // value. The compressed table and heap come on top, hence a lower bound and not an equality.
    EXPECT_GE(held, 16 * k);  // three planes and the luminance at least
    // This one is exact: if the decoder takes or drops a buffer without the prediction following,
    // the test fails in either direction.
    EXPECT_EQ(peak, held + c.scratch);
  }
}

TEST_F(FitsReaderTest, BayerMosaicIsMeasuredOnItsTwoByTwoMean) {
  const auto mosaic = Expected("bayer-bayerpat.fits");
  for (const char* name : {"bayer-bayerpat.fits", "bayer-colortyp.fits", "bayer-cube1.fits"}) {
    SCOPED_TRACE(name);
    const FitsImage image = FitsReader::Read(Fixture(name));
    EXPECT_EQ(image.Width, 2);
    EXPECT_EQ(image.Height, 1);
    EXPECT_EQ(image.MosaicWidth, 5);
    // The full mosaic is kept unbinned beside the 2 x 1 plane in Pixels, so both have to be
    // checked.
    ExpectSamePixels(image.Mosaic, mosaic);
    EXPECT_EQ(FitsReader::AnalysisBin(image), 2);
    // The mosaic is 5 wide, so the first 2 x 2 block is at 0 and 1 in the top row and at 5 and 6
    // in the next. The fifth column and third row have no partner and drop out, leaving 2 x 1.
    const float first = static_cast<float>((mosaic[0] + mosaic[1] + mosaic[5] + mosaic[6]) * 0.25);
    EXPECT_EQ(image.Pixels[0], first);
    // Every reading entry agrees on the plane that is measured.
    const FitsImage header = FitsReader::ReadHeaderOnly(Fixture(name));
    EXPECT_EQ(header.Width, 2);
    EXPECT_EQ(header.Height, 1);
    EXPECT_EQ(FitsReader::AnalysisBin(header), 2);
    EXPECT_EQ(FitsReader::PeekPixelCount(Fixture(name)), 2);
  }
  const FitsImage plain = FitsReader::Read(Fixture("bayer-none.fits"));
  EXPECT_EQ(plain.Width, 5);
  EXPECT_EQ(plain.Height, 3);
  EXPECT_EQ(FitsReader::AnalysisBin(plain), 1);
}

TEST_F(FitsReaderTest, ImageInTheFirstExtensionKeepsPrimaryKeywords) {
  const FitsImage image = FitsReader::Read(Fixture("extension.fits"));
  EXPECT_EQ(image.Width, 6);
  EXPECT_EQ(image.Height, 4);
  ExpectSamePixels(image.Pixels, Expected("extension.fits"));
  // The header map joins both headers: OBJECT shows the extension's value, while TELESCOP is still
  // found from the primary.
  EXPECT_EQ(*image.Header->Find("OBJECT"), "from extension");
  EXPECT_EQ(*image.Header->Find("TELESCOP"), "primary scope");
  EXPECT_EQ(FitsReader::PeekPixelCount(Fixture("extension.fits")), 24);
}

TEST_F(FitsReaderTest, HeaderCardsAreCleanedAsWritten) {
  FitsBuilder b = Header16(1, 1);
  b.Card("OBJECT", "'M 31    '           / the target")
      .Card("EXPTIME", "               300.0 / seconds")
      .Card("NOTE", "'It''s'")
      .Card("OPEN", "'no closing quote  ")
      .Raw("MISPLACE = 'value indicator in column 10'")
      .Raw("HISTORY this is history")
      .Raw("COMMENT   commentary without a value indicator")
      .Card("FILTER", "'Ha'")
      .Card("filter", "'OIII'")
      .Card("ODD", "'caf\xc3\xa9'")
      .Raw("TAB\t    = 'only spaces pad a keyword'")
      .End()
      .Int16Data({7});
  const FitsImage image = FitsReader::Read(Write(b));
  // This only refers to the map reached through the image, so the image has to stay alive while it
  // is used.
  const HeaderMap& h = *image.Header;
  EXPECT_EQ(*h.Find("OBJECT"), "M 31");
  EXPECT_EQ(*h.Find("object"), "M 31");
  EXPECT_EQ(*h.Find("EXPTIME"), "300.0");
  EXPECT_EQ(*h.Find("NOTE"), "It");
  EXPECT_EQ(*h.Find("OPEN"), "no closing quote");
  EXPECT_FALSE(h.Contains("MISPLACE"));
  EXPECT_FALSE(h.Contains("HISTORY"));
  EXPECT_FALSE(h.Contains("COMMENT"));
  EXPECT_EQ(*h.Find("FILTER"), "OIII");  // the later card wins
  EXPECT_EQ(*h.Find("ODD"), "caf??");    // bytes outside ASCII read as "?"
  ASSERT_TRUE(h.Contains("TAB\t"));
  EXPECT_FALSE(h.Contains("TAB"));
  ExpectSamePixels(image.Pixels, std::vector<float>{7.0f});
}

TEST_F(FitsReaderTest, EveryTruncatedPrefixFailsCleanly) {
  const auto full = Corvane::Test::ReadBytes(Fixture("bzero32768.fits"));
  // Header blocks: every cut inside the header; data: cuts inside the data.
  for (std::size_t size = 0; size < full.size(); size += (size < 2880 ? 97 : 13)) {
    SCOPED_TRACE(size);
    // Cuts go 0, 97, up to 2813, then 2910, which is already in the data. From there steps of 13
    // reach 3027, the last cut that loses samples, as the 154 data bytes end at 3034; 3040 is the
    // first to read without error.
    const std::string path = Write(std::vector<unsigned char>(full.begin(), full.begin() + size));
    const std::string error = ErrorOf([&] { FitsReader::Read(path); });
    if (size < 2880) {
      EXPECT_EQ(error, "InvalidDataException: Truncated FITS header");
      EXPECT_EQ(FitsReader::PeekPixelCount(path), 0);
    } else if (size < 2880 + 11 * 7 * 2) {
      EXPECT_EQ(error, "InvalidDataException: Truncated FITS data");
      EXPECT_EQ(FitsReader::ReadHeaderOnly(path).Width, 11);  // the header alone is whole
    } else {
      EXPECT_EQ(error, "");  // the padding after the data is not needed
    }
  }
}

TEST_F(FitsReaderTest, EndInsideAnIncompleteBlockIsTruncated) {
  FitsBuilder b = Header16(1, 1);
  // Six cards take 480 bytes, so END is well before the cut at 2000. The header still has to fail,
  // because a block counts only when all its 2880 bytes are there.
  b.End().Int16Data({1});
  auto bytes = b.Bytes();
  bytes.resize(2000);  // "END" is inside the part of the block that is there
  EXPECT_EQ(ErrorOf([&] { FitsReader::ReadHeaderOnly(Write(bytes)); }),
            "InvalidDataException: Truncated FITS header");
}

TEST_F(FitsReaderTest, DamagedSizesFailWithoutAllocating) {
  {
    FitsBuilder b = Header16(-5, 3);
    const std::string path = Write(b.End());
    EXPECT_THAT(ErrorOf([&] { FitsReader::Read(path); }), HasSubstr("InvalidDataException"));
    EXPECT_THAT(ErrorOf([&] { FitsReader::ReadHeaderOnly(path); }), HasSubstr("InvalidDataException"));
    EXPECT_EQ(FitsReader::PeekPixelCount(path), 0);
  }
  {
    // Claims 2 GiB of pixels in a file of two blocks.
    FitsBuilder b = Header16(46340, 46340);
    const std::string path = Write(b.End().Int16Data({1, 2, 3}));
    EXPECT_EQ(ErrorOf([&] { FitsReader::Read(path); }), "InvalidDataException: Truncated FITS data");
    // The count is what the header claims, with no check that the data is there. 46340 is the
    // largest side whose square, 2,147,395,600, fits a signed 32-bit number, so this size passes
    // as a frame and fails on the file's length instead.
    EXPECT_EQ(FitsReader::PeekPixelCount(path), 46340LL * 46340LL);
  }
  {
    // The square of this side is just under 2^62 and fits 64 bits, but 4 bytes a pixel would no
    // longer fit. The size must be refused before such a product is used.
    FitsBuilder b = Header16(2147483647, 2147483647);
    const std::string path = Write(b.End());
    EXPECT_EQ(ErrorOf([&] { FitsReader::Read(path); }), "NotSupportedException: Frame too large");
  }
  {
    FitsBuilder b;
    // 65536 * 65536 is 2^32, which wraps to 0 in 32-bit arithmetic, so this cube would look empty
    // if the sizes were multiplied in that width.
    b.Card("SIMPLE", "T").Card("BITPIX", "16").Card("NAXIS", "3").Card("NAXIS1", "65536").Card("NAXIS2", "65536")
        .Card("NAXIS3", "65536");
    EXPECT_EQ(ErrorOf([&] { FitsReader::Read(Write(b.End())); }), "NotSupportedException: Frame too large");
  }
}

TEST_F(FitsReaderTest, AnImageOfNoPlanesIsRefused) {
  // The header claims a 4000 x 4000 plane but a cube of no planes has no data:
  // it is refused before anything is allocated for it.
  FitsBuilder b;
  b.Card("SIMPLE", "T").Card("BITPIX", "16").Card("NAXIS", "3").Card("NAXIS1", "4000").Card("NAXIS2", "4000")
      .Card("NAXIS3", "0");
  const std::string path = Write(b.End());
  const std::string refusal = "NotSupportedException: The FITS image is empty (NAXIS3 = 0)";
  EXPECT_EQ(ErrorOf([&] { FitsReader::Read(path); }), refusal);
  EXPECT_EQ(ErrorOf([&] { FitsReader::ReadHeaderOnly(path); }), refusal);
}

// Files astropy writes that hold no image: each is refused by every read
// instead of its table or groups being measured as pixels.
TEST_F(FitsReaderTest, TablesRandomGroupsAndEmptyImagesAreRefused) {
  const struct {
    const char* fixture;
    const char* refusal;
  } cases[] = {
      {"table-binary.fits", "NotSupportedException: The FITS extension holds no image (XTENSION = 'BINTABLE')"},
      {"table-ascii.fits", "NotSupportedException: The FITS extension holds no image (XTENSION = 'TABLE')"},
      {"random-groups.fits", "NotSupportedException: The FITS file holds random groups, not an image"},
      {"zero-width.fits", "NotSupportedException: The FITS image is empty (NAXIS1 = 0)"},
      {"zero-height-extension.fits", "NotSupportedException: The FITS image is empty (NAXIS2 = 0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string path = Fixture(c.fixture);
    EXPECT_EQ(ErrorOf([&] { FitsReader::Read(path); }), c.refusal);
    EXPECT_EQ(ErrorOf([&] { FitsReader::ReadHeaderOnly(path); }), c.refusal);
    EXPECT_EQ(FitsReader::PeekPixelCount(path), 0);
  }
}

TEST_F(FitsReaderTest, AnExtensionWithoutXtensionIsRefused) {
  FitsBuilder b;
  b.Card("SIMPLE", "T").Card("BITPIX", "8").Card("NAXIS", "0").Card("EXTEND", "T").End();
  // End() has padded the primary header to 2880 bytes, so these cards start the next block, where
  // an extension belongs. They describe a valid image apart from the absent XTENSION card.
  b.Card("BITPIX", "16").Card("NAXIS", "2").Card("NAXIS1", "2").Card("NAXIS2", "1").End().Int16Data({1, 2});
  EXPECT_EQ(ErrorOf([&] { FitsReader::Read(Write(b)); }),
            "NotSupportedException: The FITS extension holds no image (XTENSION = missing)");
}

TEST_F(FitsReaderTest, MissingAndMalformedKeywordsNameTheirKind) {
  struct Row {
    const char* name;
    FitsBuilder builder;
    const char* kind;
  };
  std::vector<Row> rows;
  {
    FitsBuilder b;
    b.Card("SIMPLE", "T").Card("NAXIS", "2").Card("NAXIS1", "1").Card("NAXIS2", "1");
    rows.push_back({"no BITPIX", b, "KeyNotFoundException"});
  }
  {
    FitsBuilder b;
    b.Card("BITPIX", "16").Card("NAXIS", "2").Card("NAXIS1", "1");
    rows.push_back({"no NAXIS2", b, "KeyNotFoundException"});
  }
  {
    FitsBuilder b;
    b.Card("BITPIX", "16").Card("NAXIS", "2").Card("NAXIS1", "1.5").Card("NAXIS2", "1");
    rows.push_back({"real NAXIS1", b, "FormatException"});
  }
  {
    FitsBuilder b;
    // Well formed as a whole number but above 2,147,483,647, so it must be told apart from the
    // malformed 1.5 above.
    b.Card("BITPIX", "16").Card("NAXIS", "2").Card("NAXIS1", "99999999999").Card("NAXIS2", "1");
    rows.push_back({"huge NAXIS1", b, "OverflowException"});
  }
  {
    FitsBuilder b;
    b.Card("BITPIX", "16").Card("NAXIS", "0");
    rows.push_back({"no axes", b, "IndexOutOfRangeException"});
  }
  {
    FitsBuilder b;
    b.Card("BITPIX", "12").Card("NAXIS", "2").Card("NAXIS1", "1").Card("NAXIS2", "1");
    rows.push_back({"odd BITPIX", b, "NotSupportedException: BITPIX 12"});
  }
  for (auto& row : rows) {
    SCOPED_TRACE(row.name);
    // END and one sample are added here for all rows, so the rows must not end their own headers.
    // This changes the row's builder, hence the non-const loop variable.
    const std::string path = Write(row.builder.End().Int16Data({1}));
    EXPECT_THAT(ErrorOf([&] { FitsReader::Read(path); }), HasSubstr(row.kind));
  }
}

TEST_F(FitsReaderTest, FileErrorsKeepThePlatformKind) {
  EXPECT_THAT(ErrorOf([&] { FitsReader::Read(m_dir.File("missing.fits")); }), HasSubstr("FileNotFoundException"));
  EXPECT_EQ(FitsReader::PeekPixelCount(m_dir.File("missing.fits")), 0);
  EXPECT_THAT(ErrorOf([&] { FitsReader::Read(m_dir.Path().string()); }),
              HasSubstr("UnauthorizedAccessException"));
}

// A pipe or a device named like a frame: refused at once as an unreadable
// file, by every reading entry, whatever its name says it holds.
TEST_F(FitsReaderTest, PipesAndDevicesAreRefusedWithoutWaiting) {
  const std::string fifo = m_dir.File("pipe.fits");
  // Opening a pipe for reading normally waits until someone opens it for writing, and nobody does
  // here. The reader has to look at the kind of file first.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string xisfFifo = m_dir.File("pipe.xisf");
  ASSERT_EQ(::mkfifo(xisfFifo.c_str(), 0600), 0);
  std::filesystem::create_directory(m_dir.Path() / ".hidden");
  const std::string zero = m_dir.File(".hidden/zero.fits");
  // The link has an ordinary frame name but leads to a device that never runs out of bytes, so the
  // check must judge the target and not the link.
  std::filesystem::create_symlink("/dev/zero", zero);
  const std::string zeroXisf = m_dir.File("zero.xisf");
  std::filesystem::create_symlink("/dev/zero", zeroXisf);
  const struct {
    const char* name;
    std::function<void(const std::string&)> read;
  } entries[] = {
      {"Read", [](const std::string& path) { FitsReader::Read(path); }},
      {"ReadHeaderOnly", [](const std::string& path) { FitsReader::ReadHeaderOnly(path); }},
  };
  for (const std::string& path : {fifo, xisfFifo, zero, zeroXisf}) {
    for (const auto& entry : entries) {
      SCOPED_TRACE(path + " " + entry.name);
      std::string error;
      // The time limit turns a read that hangs into a failed test instead of a stalled run.
      ASSERT_TRUE(Corvane::Test::FinishesWithin(std::chrono::seconds(10),
                                                [&] { error = ErrorOf([&] { entry.read(path); }); }));
      EXPECT_EQ(error, "IOException: The file '" + path + "' is not a regular file (a pipe, a device or a socket).");
    }
    SCOPED_TRACE(path + " PeekPixelCount");
    // Starts at -1 so that the 0 expected below can only have come from the call.
    std::int64_t pixels = -1;
    ASSERT_TRUE(Corvane::Test::FinishesWithin(std::chrono::seconds(10),
                                              [&] { pixels = FitsReader::PeekPixelCount(path); }));
    EXPECT_EQ(pixels, 0);
  }
}

// What is read ends at the size the file had when it was opened: bytes
// appended since are not handed out, nor anything past the end.
TEST(FileStreamTest, ReadsEndAtTheLengthWhenOpened) {
  Corvane::Test::TempDir dir;
  const std::string path = dir.File("growing.fits");
  Corvane::Test::WriteBytes(path, std::vector<unsigned char>(6000, 'a'));
  // The stream must be opened before the append below, as the length it keeps is the one found at
  // this moment.
  FileStream stream(path);
  ASSERT_EQ(stream.Length(), 6000);
  {
    // The inner block closes the writer, which flushes its bytes, so the file really is 16000 long
    // before the stream is read.
    std::ofstream more(path, std::ios::binary | std::ios::app);
    more << std::string(10000, 'b');
  }
  std::vector<unsigned char> buffer(20000, 0);
  EXPECT_EQ(stream.ReadFully(buffer.data(), buffer.size()), 6000u);
  EXPECT_EQ(std::count(buffer.begin(), buffer.begin() + 6000, 'a'), 6000);
  EXPECT_EQ(stream.Read(buffer.data(), 10), 0u);
  // The count comes before the offset: 8000 bytes are asked for from 1000, and 6000 - 1000 leaves
  // 5000. An offset right at the end gives 0 and no error.
  EXPECT_EQ(stream.ReadAt(buffer.data(), 8000, 1000), 5000u);
  EXPECT_EQ(stream.ReadAt(buffer.data(), 10, 6000), 0u);
  stream.Seek(5990);
  EXPECT_EQ(stream.ReadFully(buffer.data(), 100), 10u);  // through the small buffer too
}

TEST_F(FitsReaderTest, HeaderOnlyReadAndPixelCount) {
  const FitsImage image = FitsReader::ReadHeaderOnly(Fixture("plain-600x400.fits"));
  EXPECT_EQ(image.Width, 600);
  EXPECT_EQ(image.Height, 400);
  EXPECT_TRUE(image.Pixels.empty());
  EXPECT_EQ(FitsReader::PeekPixelCount(Fixture("plain-600x400.fits")), 240000);

  FitsBuilder oneAxis;
  oneAxis.Card("BITPIX", "16").Card("NAXIS", "1").Card("NAXIS1", "9");
  // One axis makes no image, so the count is 0 although NAXIS1 says 9.
  EXPECT_EQ(FitsReader::PeekPixelCount(Write(oneAxis.End())), 0);
  FitsBuilder noNaxis;
  noNaxis.Card("BITPIX", "16");
  const std::string path = Write(noNaxis.End());
  EXPECT_EQ(FitsReader::PeekPixelCount(path), 0);
  EXPECT_EQ(FitsReader::ReadHeaderOnly(path).Width, 0);  // NAXIS missing counts as 0 axes
}

TEST_F(FitsReaderTest, XisfPathsAndCompressedImagesAreHandedOn) {
  // The file name decides, in any case: an XISF file is never read as FITS.
  const std::string upper = m_dir.File("frame.XISF");
  std::filesystem::copy_file(Fixture("x-uint16.xisf"), upper);
  EXPECT_EQ(FitsReader::Read(upper).Width, 7);
  EXPECT_EQ(FitsReader::ReadHeaderOnly(upper).Height, 5);
  EXPECT_EQ(FitsReader::PeekPixelCount(upper), 35);
  const std::string misnamed = m_dir.File("frame.fits");
  std::filesystem::copy_file(Fixture("x-uint16.xisf"), misnamed);
  // The content is not examined to correct the name: XISF bytes under a .fits name go to the FITS
  // reader, which finds no whole header in them.
  EXPECT_EQ(ErrorOf([&] { FitsReader::Read(misnamed); }), "InvalidDataException: Truncated FITS header");
  // "ZIMAGE" = "T" sends the image to the tile decoder.
  EXPECT_EQ(FitsReader::ReadHeaderOnly(Fixture("rice-u16.fits")).Width, 45);
}

TEST(Bin2x2Test, DropsTheOddColumnAndRow) {
  const std::vector<float> in = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};  // 5 x 3
  const auto out = FitsImage::Bin2x2(in.data(), 5, 3);
  EXPECT_EQ(out.Width, 2);
  EXPECT_EQ(out.Height, 1);
  // The blocks average to 16 / 4 = 4 and 24 / 4 = 6. The values 5 and 10 of the odd column and 11
  // to 15 of the odd row must not enter either mean.
  ExpectSamePixels(out.Pixels, std::vector<float>{(1 + 2 + 6 + 7) / 4.0f, (3 + 4 + 8 + 9) / 4.0f});
}

}  // namespace
