/*
 * Checks how RICE-compressed FITS files are read, mostly end to end through FitsReader, with
 * fixture files as input and stored expected pixels as the answer. Damaged input is made by
 * loading a fixture into memory, patching header cards, tile descriptors or compressed bytes, and
 * writing the result to a temporary directory under a fresh name. Failures are compared as text,
 * the exception type followed by its message, and an empty text means that the read succeeded. The
 * last tests call the decoder and the column width parser directly with small hand-made input.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <string>
#include <vector>

#include "engine/base/Error.h"
#include "engine/read/FitsReader.h"
#include "engine/read/TileCompressed.h"
#include "engine/ReaderTestSupport.h"
#include "support/TestSupport.h"

using namespace Brannic::Engine;
using Corvane::Test::ErrorOf;
using Corvane::Test::ExpectedPixels;
using Corvane::Test::ExpectSamePixels;
using Corvane::Test::Fixture;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// Edits an fpack'ed file the way a damaged or hand-made file would differ.
class PatchedFile {
 public:
  // Holds the whole fixture in memory; the patches change only this copy. The patching methods
  // return the object itself so that calls can be chained.
  explicit PatchedFile(const std::string& fixture) : m_bytes(Corvane::Test::ReadBytes(Fixture(fixture))) {}

  // Replaces the value field of the first card of `keyword` after the primary
  // header (the table's own cards).
  PatchedFile& Card(const std::string& keyword, const std::string& value) {
    // The scan steps by whole 80-byte cards and starts at the second 2880-byte block, which takes
    // the primary header to fill exactly one block. 2880 is 36 cards, so the steps stay aligned
    // across blocks.
    for (std::size_t at = 2880; at + 80 <= m_bytes.size(); at += 80) {
      const std::string key(m_bytes.begin() + static_cast<long>(at), m_bytes.begin() + static_cast<long>(at) + 8);
      if (key.substr(0, key.find_last_not_of(' ') + 1) != keyword) continue;
      // The 8-character key keeps its padding, then come "= " and the value right-aligned in 20
      // characters, so 36 gets 18 spaces before it and ends at column 30. A longer value gets no
      // padding.
      std::string card = key + "= " + std::string(20 - std::min<std::size_t>(20, value.size()), ' ') + value;
      // Filling up to 80 characters keeps the later cards in place and blanks whatever followed
      // the old value.
      card.resize(80, ' ');
      std::copy(card.begin(), card.end(), m_bytes.begin() + static_cast<long>(at));
      return *this;
    }
    // A misspelt keyword would leave the fixture undamaged, so it fails the test here.
    ADD_FAILURE() << "no card " << keyword;
    return *this;
  }
  // Writes big-endian 32-bit words into the descriptor of table row `row`
  // (the fixtures' only column is the descriptor, 8 bytes a row).
  PatchedFile& Descriptor(int row, std::uint32_t length, std::uint32_t offset) {
    // Row numbers count from 0: row 5 starts 40 bytes into the table.
    const std::size_t at = TableStart() + static_cast<std::size_t>(row) * 8;
    for (int i = 0; i < 4; ++i) {
      // The most significant byte goes first: a length of 90 is written as 00 00 00 5A.
      m_bytes[at + i] = static_cast<unsigned char>(length >> (24 - 8 * i));
      m_bytes[at + 4 + i] = static_cast<unsigned char>(offset >> (24 - 8 * i));
    }
    return *this;
  }
  // Overwrites the compressed bytes of table row `row` with `value`.
  PatchedFile& FillTile(int row, unsigned char value) {
    // The tile is located through its own descriptor, so a descriptor of the same row must be
    // patched after this call, not before it.
    const std::size_t d = TableStart() + static_cast<std::size_t>(row) * 8;
    // Each byte is widened to 32 unsigned bits before the shift; as a plain int, a high byte of
    // 128 or more would run into the sign bit.
    auto word = [&](std::size_t at) {
      return (std::uint32_t{m_bytes[at]} << 24) | (std::uint32_t{m_bytes[at + 1]} << 16) |
             (std::uint32_t{m_bytes[at + 2]} << 8) | m_bytes[at + 3];
    };
    // The heap follows the table rows, here 37 * 8 = 296 bytes after the table start, and the
    // descriptor's second word is an offset from there.
    const std::size_t heap = TableStart() + RowsOfTable() * 8 + word(d + 4);
    std::fill_n(m_bytes.begin() + static_cast<long>(heap), word(d), value);
    return *this;
  }
  PatchedFile& Truncate(std::size_t size) {
    m_bytes.resize(size);
    return *this;
  }
  std::string Write(const Corvane::Test::TempDir& dir, const std::string& name) const {
    Corvane::Test::WriteBytes(dir.File(name), m_bytes);
    return dir.File(name);
  }
  std::size_t Size() const { return m_bytes.size(); }

  // Where the table's data begin: the block after the extension's END card.
  std::size_t TableStart() const {
    // The name is compared with its padding, all 8 characters. An END card at byte 5680, the last
    // card of its block, gives (1 + 1) * 2880 = 5760, the next block. The result is 0 if there is
    // no such card.
    for (std::size_t at = 2880; at + 80 <= m_bytes.size(); at += 80)
      if (std::string(m_bytes.begin() + static_cast<long>(at), m_bytes.begin() + static_cast<long>(at) + 8) ==
          "END     ")
        return (at / 2880 + 1) * 2880;
    return 0;
  }

 private:
  // Fixed rather than read from NAXIS2, so a patched row count does not move the heap. It fits
  // fixtures that store one tile for each of the 37 image rows.
  std::size_t RowsOfTable() const { return 37; }
  std::vector<unsigned char> m_bytes;
};

class TileCompressedTest : public testing::Test {
 protected:
  // The counter gives each file its own name (tile0.fits, tile1.fits and so on), so files written
  // within one test do not overwrite each other.
  std::string Write(const PatchedFile& file) { return file.Write(m_dir, "tile" + std::to_string(m_count++) + ".fits"); }
  Corvane::Test::TempDir m_dir;
  int m_count = 0;
};

TEST_F(TileCompressedTest, EveryPixelEqualsFunpacksOutput) {
  for (const char* name : {"rice-u8.fits", "rice-i16.fits", "rice-u16.fits", "rice-i32.fits", "rice-tiles16.fits",
                           "rice-whole.fits", "rice-astropy-b16.fits"}) {
    SCOPED_TRACE(name);
    const FitsImage image = FitsReader::Read(Fixture(name));
    EXPECT_EQ(image.Width, 45);
    EXPECT_EQ(image.Height, 37);
    ExpectSamePixels(image.Pixels, ExpectedPixels(name));
    // The header describes the image, not the table that stores it.
    EXPECT_EQ(*image.Header->Find("NAXIS"), "2");
    EXPECT_EQ(*image.Header->Find("NAXIS1"), "45");
    EXPECT_EQ(*image.Header->Find("NAXIS2"), "37");
    EXPECT_EQ(*image.Header->Find("BITPIX"), *image.Header->Find("ZBITPIX"));
    // The two cheaper entry points must give the same size as the full read.
    const FitsImage header = FitsReader::ReadHeaderOnly(Fixture(name));
    EXPECT_EQ(header.Width, 45);
    EXPECT_EQ(header.Height, 37);
    EXPECT_EQ(FitsReader::PeekPixelCount(Fixture(name)), 45 * 37);
  }
  // The extremes are stored as -32768 and 32767; adding 32768 gives 0 and 65535, both exact in a
  // float.
  const FitsImage u16 = FitsReader::Read(Fixture("rice-u16.fits"));
  EXPECT_EQ(u16.Pixels[0], 0.0f);  // BZERO 32768 maps the signed range onto 0..65535
  EXPECT_EQ(u16.Pixels[1], 65535.0f);
}

TEST_F(TileCompressedTest, CubesAndMosaicsAreTreatedLikePlainImages) {
  for (const char* name : {"rice-cube.fits", "rice-cube-tiles.fits", "rice-cube-planes.fits"}) {
    SCOPED_TRACE(name);
    const FitsImage image = FitsReader::Read(Fixture(name));
    ASSERT_EQ(image.Width, 29);
    ASSERT_EQ(image.Height, 23);
    const auto planes = ExpectedPixels(name);
    // The expected planes lie one after the other, 667 values each, so pixel i of the third plane
    // is at 1334 + i.
    const std::size_t k = 29 * 23;
    for (std::size_t i = 0; i < k; ++i) {
      // The three planes are combined into one weighted sum in double and rounded to float once.
      // The comparison is exact, so the reader has to arrive at the same rounding.
      const auto l = static_cast<float>(0.2126 * planes[i] + 0.7152 * planes[k + i] + 0.0722 * planes[2 * k + i]);
      ASSERT_EQ(image.Pixels[i], l) << i;
    }
  }
  // A mosaic is analysed in 2 x 2 bins: 45 columns give 22, the odd one being left out. The
  // unbinned values stay available in Mosaic.
  const FitsImage bayer = FitsReader::Read(Fixture("rice-bayer.fits"));
  EXPECT_EQ(bayer.Width, 22);
  EXPECT_EQ(bayer.Height, 18);
  EXPECT_EQ(bayer.MosaicWidth, 45);
  EXPECT_EQ(FitsReader::AnalysisBin(bayer), 2);
  ExpectSamePixels(bayer.Mosaic, ExpectedPixels("rice-bayer.fits"));
  EXPECT_EQ(FitsReader::PeekPixelCount(Fixture("rice-bayer.fits")), 22 * 18);
  EXPECT_EQ(FitsReader::AnalysisBin(FitsReader::ReadHeaderOnly(Fixture("rice-bayer.fits"))), 2);
}

TEST_F(TileCompressedTest, OneThreadAndAllThreadsAgree) {
  // This read has to come before the limit below, which holds until the end of the test.
  const FitsImage all = FitsReader::Read(Fixture("rice-tiles16.fits"));
  tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
  ExpectSamePixels(FitsReader::Read(Fixture("rice-tiles16.fits")).Pixels, all.Pixels);
}

TEST_F(TileCompressedTest, OtherCompressionFormsAreRefusedByName) {
  // Starts with the bracket that closes the one opened in each row's text.
  const std::string onlyRice = ") - only RICE_1 is supported; decompress it first";
  const struct {
    const char* file;
    std::string error;
  } rows[] = {
      {"refuse-gzip.fits", "NotSupportedException: compressed FITS (GZIP_1" + onlyRice},
      {"refuse-hcompress.fits", "NotSupportedException: compressed FITS (HCOMPRESS_1" + onlyRice},
      {"refuse-plio.fits", "NotSupportedException: compressed FITS (PLIO_1" + onlyRice},
      {"refuse-nocompress.fits", "NotSupportedException: compressed FITS (NOCOMPRESS" + onlyRice},
      {"refuse-float.fits",
       "NotSupportedException: compressed floating-point FITS - a processed file (e.g. Siril's pp_/r_ or a stack), "
       "not a camera frame"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    EXPECT_EQ(ErrorOf([&] { FitsReader::Read(Fixture(row.file)); }), row.error);
    // The header alone is still described.
    EXPECT_EQ(FitsReader::ReadHeaderOnly(Fixture(row.file)).Width, 45);
  }
}

// Most rows patch a single card or descriptor. ZTILE2 = 2 needs 19 tiles for 37 rows, which no
// longer matches the table. An offset of 0xFFFFFFFF is -1 as a signed word. With both a bad offset
// and 8-byte pixels, the offset is reported. 46000 x 46000 is 2116000000 pixels, still below 2^31,
// so that row gets past the size limit and fails on its descriptor, while 65536 x 65536 is 2^32
// and does not.
TEST_F(TileCompressedTest, DamagedTablesAreRefusedWithTheirReason) {
  const struct {
    const char* name;
    PatchedFile file;
    std::string error;
  } rows[] = {
      {"no type", PatchedFile("rice-u16.fits").Card("ZCMPTYPE", "''"),
       "NotSupportedException: compressed FITS () - only RICE_1 is supported; decompress it first"},
      {"no descriptor column", PatchedFile("rice-u16.fits").Card("TTYPE1", "'PIXELS'"),
       "InvalidDataException: compressed FITS without a COMPRESSED_DATA column"},
      {"unknown column format", PatchedFile("rice-u16.fits").Card("TFORM1", "'1TB'"),
       "NotSupportedException: FITS table field format 1TB"},
      {"tile count", PatchedFile("rice-u16.fits").Card("NAXIS2", "36"),
       "InvalidDataException: compressed FITS: tile count does not match the table"},
      {"tile grid", PatchedFile("rice-u16.fits").Card("ZTILE2", "2"),
       "InvalidDataException: compressed FITS: tile count does not match the table"},
      {"eight-byte pixels", PatchedFile("rice-u16.fits").Card("ZVAL2", "8"),
       "NotSupportedException: RICE_1 with 8-byte pixels"},
      {"uncompressed tile", PatchedFile("rice-u16.fits").Descriptor(5, 0, 0),
       "NotSupportedException: compressed FITS with uncompressed tiles"},
      {"table and heap too large", PatchedFile("rice-u16.fits").Card("PCOUNT", "2147483647"),
       "NotSupportedException: Frame too large"},
      {"heap past the end", PatchedFile("rice-u16.fits").Card("PCOUNT", "900000"), "EndOfStreamException: "},
      {"tile size 0", PatchedFile("rice-u16.fits").Card("ZTILE1", "0"), "InvalidDataException: "},
      {"negative axis", PatchedFile("rice-u16.fits").Card("ZNAXIS1", "-45"), "InvalidDataException: "},
      {"negative heap", PatchedFile("rice-u16.fits").Card("PCOUNT", "-1"), "InvalidDataException: "},
      {"block size 0", PatchedFile("rice-u16.fits").Card("ZVAL1", "0"), "InvalidDataException: "},
      {"missing image axis", PatchedFile("rice-u16.fits").Card("ZNAXIS", "3"), "KeyNotFoundException: "},
      {"tile outside the heap", PatchedFile("rice-u16.fits").Descriptor(3, 90, 0x7FFFFFF0),
       "IndexOutOfRangeException: "},
      {"negative tile offset", PatchedFile("rice-u16.fits").Descriptor(3, 90, 0xFFFFFFFF),
       "IndexOutOfRangeException: "},
      {"tile outside the heap, eight-byte pixels",
       PatchedFile("rice-u16.fits").Card("ZVAL2", "8").Descriptor(0, 90, 0x7FFFFFF0), "IndexOutOfRangeException: "},
      {"tile bits run out", PatchedFile("rice-u16.fits").FillTile(7, 0xFF), "IndexOutOfRangeException: "},
      // A whole-image tile claiming 2 gigapixels in one table row: refused
      // from its descriptor, before anything of that size is allocated.
      {"huge tile, small data",
       PatchedFile("rice-u16.fits").Card("ZNAXIS1", "46000").Card("ZNAXIS2", "46000").Card("ZTILE1", "46000")
           .Card("ZTILE2", "46000").Card("NAXIS2", "1"),
       "IndexOutOfRangeException: "},
      {"too many pixels",
       PatchedFile("rice-u16.fits").Card("ZNAXIS1", "65536").Card("ZNAXIS2", "65536").Card("ZTILE1", "65536")
           .Card("ZTILE2", "65536").Card("NAXIS2", "1").Card("ZVAL1", "2000000000"),
       "NotSupportedException: Frame too large"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Written outside the lambda, so that only an error from the read is captured.
    const std::string path = Write(row.file);
    EXPECT_THAT(ErrorOf([&] { FitsReader::Read(path); }), StartsWith(row.error));
  }
}

TEST_F(TileCompressedTest, TheLowestFailingRowIsReported) {
  // Row 3 fails while decoding, row 30 already in its descriptor: the
  // earlier row's error wins, whichever is found first.
  const std::string path = Write(PatchedFile("rice-u16.fits").FillTile(3, 0xFF).Descriptor(30, 0, 0));
  EXPECT_THAT(ErrorOf([&] { FitsReader::Read(path); }), StartsWith("IndexOutOfRangeException: "));
  // The same two faults with the rows swapped. Without this half, a reader that always preferred
  // decoding errors would pass.
  const std::string later = Write(PatchedFile("rice-u16.fits").FillTile(30, 0xFF).Descriptor(3, 0, 0));
  EXPECT_EQ(ErrorOf([&] { FitsReader::Read(later); }),
            "NotSupportedException: compressed FITS with uncompressed tiles");
}

TEST_F(TileCompressedTest, EveryTruncatedPrefixFailsCleanly) {
  const PatchedFile full("rice-tiles16.fits");
  const std::size_t dataStart = full.TableStart();
  bool whole = false;  // the padding after the heap is not needed
  // 53 shares no factor with 80 or 2880, so the cuts fall at varying places within cards and
  // blocks. Size 0 tests an empty file.
  for (std::size_t size = 0; size < full.Size(); size += 53) {
    SCOPED_TRACE(size);
    const std::string path = Write(PatchedFile("rice-tiles16.fits").Truncate(size));
    const std::string error = ErrorOf([&] { FitsReader::Read(path); });
    // The header counts as complete only with the padding of its last block, so a cut after the
    // END card but before the data is still a truncated header.
    if (size < dataStart) {
      EXPECT_EQ(error, "InvalidDataException: Truncated FITS header");
    } else if (error.empty()) {
      whole = true;
    } else {
      // Once one prefix has been read successfully, no longer one may fail.
      EXPECT_FALSE(whole);
      EXPECT_THAT(error, StartsWith("EndOfStreamException: "));
    }
  }
  EXPECT_TRUE(whole);
}

TEST(RiceDecodeTest, DecodesTheDefinitionsExamples) {
  // 2-byte pixels, blocks of 32: a first value of 16, then two blocks of code 0.
  const unsigned char constant[] = {0x00, 0x10, 0x00};
  // Filled with -1 so that a pixel the decoder leaves unwritten shows up.
  std::vector<std::int32_t> out(64, -1);
  // The third byte holds both 4-bit block codes. Code 0 means that all differences in the block
  // are zero, so the 64 pixels repeat the first value and the 3 bytes are used up exactly.
  TileCompressed::RiceDecode(constant, out.data(), 64, 32, 2);
  EXPECT_EQ(out, std::vector<std::int32_t>(64, 16));

  // 1-byte pixels wrap: 250 + 10 = 4. Raw code 111, then the folded
  // difference 20 in 8 bits.
  const unsigned char wrap[] = {250, 0b11100010, 0b10000000};
  std::int32_t pixel = 0;
  // After the 3 code bits come 00010 and 100, together 00010100 = 20. Even folded values are
  // positive differences, 20 / 2 = 10, and 260 wraps to 4 in one byte.
  TileCompressed::RiceDecode(wrap, &pixel, 1, 32, 1);
  EXPECT_EQ(pixel, 4);

  EXPECT_THAT(ErrorOf([&] { TileCompressed::RiceDecode(constant, out.data(), 64, 32, 3); }),
              "NotSupportedException: RICE_1 with 3-byte pixels");
  // The first pixel uses 8 + 3 + 8 = 19 of the 24 bits; the second needs 8 more and only 5 are
  // left.
  EXPECT_THAT(ErrorOf([&] { TileCompressed::RiceDecode(wrap, out.data(), 2, 32, 1); }),
              StartsWith("IndexOutOfRangeException: "));
}

// The width is the repeat count times the element size, with a missing count taken as 1. X counts
// bits, rounded up to whole bytes, so 12X takes 2. For P and Q the descriptor is measured,
// whatever length stands in brackets.
TEST(FieldWidthTest, ColumnWidthsFollowTheTypeLetter) {
  const struct {
    const char* tform;
    std::int64_t width;
  } rows[] = {{"1PB(2880)", 8}, {"1QB(100)", 16}, {"2J", 8}, {"1D", 8}, {"20A", 20}, {"12X", 2}, {"E", 4}, {"3I", 6}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.tform);
    EXPECT_EQ(TileCompressed::FieldWidth(row.tform), row.width);
  }
  EXPECT_EQ(ErrorOf([] { TileCompressed::FieldWidth("1T"); }), "NotSupportedException: FITS table field format 1T");
}

}  // namespace
