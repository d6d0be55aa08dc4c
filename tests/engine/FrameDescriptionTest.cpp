/*
 * Checks how header keywords, and the file path where the header gives no type, become the
 * descriptive figures of a frame, and how many frames may be analysed side by side. Most cases
 * build an image in memory that has a header and a size but no pixels, pass it to one
 * FrameDescription function and compare the result. A keyword that is absent or unreadable shows
 * up as an empty optional, not as an error. The planning cases work from files, because the
 * planner takes a path; they pass made-up processor and memory figures so that the expected counts
 * hold on every machine.
 */
#include <gtest/gtest.h>

#include "engine/FitsBuilder.h"
#include "engine/read/FitsReader.h"
#include "engine/FrameDescription.h"
#include "engine/WorkerPlanning.h"
#include "support/TestSupport.h"

using namespace Brannic::Engine;
using Corvane::Test::FitsBuilder;

namespace {

// The given keywords are set last, so a test can replace a default: a BITPIX of -32 in the list
// wins over the 16 set here. Width and Height are set directly, since no NAXIS1 or NAXIS2 card is
// written.
FitsImage ImageWith(std::initializer_list<std::pair<const char*, const char*>> keywords, bool bayer = false) {
  FitsImage image;
  image.Width = 100;
  image.Height = 80;
  image.Header->Set("BITPIX", "16");
  image.Header->Set("NAXIS", "2");
  if (bayer) image.Header->Set("BAYERPAT", "RGGB");
  for (const auto& [key, value] : keywords) image.Header->Set(key, value);
  return image;
}

TEST(FrameDescriptionTest, TextFactsComeFromTheFirstKeywordWithAValue) {
  FrameResult r = FrameDescription::Describe(ImageWith({{"EXPOSURE", "120"}}), "/x/a.fits");
  EXPECT_EQ(r.ExpTime, "120");
  // A keyword that is present but blank counts as absent, so EXPTIME does not hide EXPOSURE.
  r = FrameDescription::Describe(ImageWith({{"EXPTIME", ""}, {"EXPOSURE", "120"}}), "/x/a.fits");
  EXPECT_EQ(r.ExpTime, "120");
  r = FrameDescription::Describe(
      ImageWith({{"INSTRUME", " ZWO "}, {"OBJECT", "M 31"}, {"FILTER", "Ha"}, {"DATE-LOC", "2024-01-01T20:00:00"},
                 {"PIERSIDE", "West"}, {"IMAGETYP", "Light Frame"}, {"BITPIX", "-32"}}),
      "/x/a.fits");
  EXPECT_EQ(r.Instrument, " ZWO ");  // stored exactly as the header holds it
  EXPECT_EQ(r.Object, "M 31");
  EXPECT_EQ(r.Filter, "Ha");
  EXPECT_EQ(r.DateObs, "2024-01-01T20:00:00");
  EXPECT_EQ(r.PierSide, "West");
  EXPECT_EQ(r.ImageType, "Light Frame");
  EXPECT_EQ(r.BitDepth, -32);
  EXPECT_FALSE(r.Measured);
  EXPECT_EQ(r.Width, 100);
  EXPECT_EQ(r.FileSize, 0);  // the file does not exist

  // Text that is no number leaves the depth empty instead of throwing.
  r = FrameDescription::Describe(ImageWith({{"BITPIX", "sixteen"}}), "");
  EXPECT_FALSE(r.BitDepth.has_value());
}

TEST(FrameDescriptionTest, DescribeSharesTheImageHeaderAndReadsTheFileSize) {
  const std::string path = Corvane::Test::Fixture("plain-600x400.fits");
  const FitsImage image = FitsReader::ReadHeaderOnly(path);
  const FrameResult r = FrameDescription::Describe(image, path);
  // Compares the pointers, not the contents: the result holds the same header object as the image,
  // so a change made through one is visible through the other.
  EXPECT_EQ(r.Header.get(), image.Header.get());
  EXPECT_EQ(r.FileSize, static_cast<std::int64_t>(std::filesystem::file_size(path)));
  EXPECT_EQ(r.Object, "M 31");
  EXPECT_TRUE(r.IsLightFrame());
}

// In a file name the type word counts only when a capture parameter follows it: Dark_300s gives
// DARK, while dark.fits has nothing after it and Dark_nebula has an ordinary word. FLAT_gain100
// fails because gain100 is not a parameter, but FLAT_Gain_100 passes through the separate word
// Gain. Folder names count on their own, up to three levels above the file.
TEST(FrameDescriptionTest, ImageTypeFromNames) {
  struct Row {
    const char* path;
    const char* type;  // "" for none
  } rows[] = {
      {"/data/Dark_300s_Bin1_0001.fits", "DARK"},
      {"/data/FLAT_gain100_0001.fits", ""},
      {"/data/FLAT_Gain_100_0001.fits", "FLAT"},
      {"/data/dark.fits", ""},
      {"/data/Darks/frame_0001.fits", "DARK"},
      {"/data/Dark Flats/frame_0001.fits", ""},
      {"/data/DarkFlats/frame_0001.fits", "DARKFLAT"},
      {"/data/M31_Dark_nebula.fits", ""},
      {"/data/Bias-1x1-0001.fits", "BIAS"},
      {"/data/Offsets/a/b/frame.fits", "BIAS"},
      {"/data/Offsets/a/b/c/frame.fits", ""},  // four levels up is too far
      {"frame.fits", ""},
      {"", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(FrameDescription::ImageTypeFromPath(row.path).value_or(""), row.type);
  }
  // The path is consulted only when the header names no type. With FRAMETYP present its text is
  // kept as written, even though the folder says Flats.
  FrameResult r = FrameDescription::Describe(ImageWith({}), "/data/Flats/frame.fits");
  EXPECT_EQ(r.ImageType, "FLAT");
  r = FrameDescription::Describe(ImageWith({{"FRAMETYP", "Light"}}), "/data/Flats/frame.fits");
  EXPECT_EQ(r.ImageType, "Light");
}

// A word passes when it is one of the known names or begins with a digit, as 300s and 1x1 do. A
// known name with a number attached (gain100) fails, and so does x1, whose digit comes second.
TEST(FrameDescriptionTest, CaptureParameters) {
  for (const char* yes : {"exp", "exposure", "gain", "bin", "stack", "master", "300s", "0", "1x1", "\xd9\xa3x"})
    EXPECT_TRUE(FrameDescription::IsCaptureParameter(yes)) << yes;
  for (const char* no : {"gain100", "bin1", "", "light", "x1"})
    EXPECT_FALSE(FrameDescription::IsCaptureParameter(no)) << no;
}

// The scale is 206.265 x pixel size / focal length: 206.265 x 3.76 / 800 = 0.96945, rounded to
// 0.9694. A Bayer frame is analysed at half resolution, which doubles it. The rounding must come
// last: 2 x 0.96945 gives 1.9389, while doubling the rounded figure would give 1.9388.
TEST(FrameDescriptionTest, PixelScaleFromFocalLengthAndPixelSize) {
  EXPECT_EQ(FrameDescription::PixelScale(ImageWith({{"FOCALLEN", "800"}, {"XPIXSZ", "3.76"}})), 0.9694);
  EXPECT_EQ(FrameDescription::PixelScale(ImageWith({{"FOCALLEN", "800"}, {"XPIXSZ", "3.76"}}, true)), 1.9389);
  // An unreadable XPIXSZ is passed over in favour of PIXSIZE1.
  EXPECT_EQ(FrameDescription::PixelScale(ImageWith({{"FOCALLEN", "800"}, {"XPIXSZ", "x"}, {"PIXSIZE1", "3.76"}})),
            0.9694);
  EXPECT_EQ(FrameDescription::PixelScale(ImageWith({{"FOCALLEN", "800"}, {"XPIXSZ", "3.76"}, {"XBINNING", "2"}})),
            1.9389);
  // A binning of 0 is ignored, so the scale stays that of an unbinned frame.
  EXPECT_EQ(FrameDescription::PixelScale(ImageWith({{"FOCALLEN", "800"}, {"XPIXSZ", "3.76"}, {"XBINNING", "0"}})),
            0.9694);
  EXPECT_FALSE(FrameDescription::PixelScale(ImageWith({{"FOCALLEN", "0"}, {"XPIXSZ", "3.76"}})).has_value());
  EXPECT_FALSE(FrameDescription::PixelScale(ImageWith({{"XPIXSZ", "3.76"}})).has_value());
  EXPECT_FALSE(FrameDescription::PixelScale(ImageWith({{"FOCALLEN", "NaN"}, {"XPIXSZ", "3.76"}})).has_value());
}

TEST(FrameDescriptionTest, AltitudeAndAirmass) {
  // The airmass is 1 / sin(altitude). 45.04 degrees gives 1.413, whereas the rounded 45.0 would
  // give 1.414, so the order of the two steps shows in the last digit.
  auto a = FrameDescription::Altitude(ImageWith({{"CENTALT", "45.04"}}));
  EXPECT_EQ(a.Altitude, 45.0);
  EXPECT_EQ(a.Airmass, 1.413);  // from the unrounded 45.04
  // So close to the horizon no airmass is derived, though the altitude itself is still reported.
  a = FrameDescription::Altitude(ImageWith({{"CENTALT", "3"}}));
  EXPECT_EQ(a.Altitude, 3.0);
  EXPECT_FALSE(a.Airmass.has_value());
  // A header AIRMASS takes precedence and is not rounded; 60 degrees would otherwise give about
  // 1.155.
  a = FrameDescription::Altitude(ImageWith({{"OBJCTALT", "60"}, {"AIRMASS", "1.23456"}}));
  EXPECT_EQ(a.Airmass, 1.23456);

  // The pole seen from latitude 45 stands at 45 degrees whatever the time.
  for (const char* date : {"2024-03-01T22:15:00", "2021-07-04T03:00:00.123Z", "2024-03-01 22:15:00+02:00"}) {
    // At declination 90 the hour angle drops out of the formula, leaving sin(altitude) =
    // sin(latitude). These rows therefore prove that each date form is accepted, not that the
    // sidereal time is right; the Vega test covers that.
    for (const char* ra : {"0", "123.4"}) {
      SCOPED_TRACE(std::string(date) + " " + ra);
      a = FrameDescription::Altitude(
          ImageWith({{"RA", ra}, {"DEC", "90"}, {"SITELAT", "45"}, {"SITELONG", "-71.5"}, {"DATE-OBS", date}}));
      EXPECT_EQ(a.Altitude, 45.0);
      EXPECT_EQ(a.Airmass, 1.414);
    }
  }
  a = FrameDescription::Altitude(ImageWith({{"RA", "10"}, {"DEC", "90"}, {"SITELAT", "45"}, {"SITELONG", "5"}}));
  EXPECT_FALSE(a.Altitude.has_value());
  // Without a longitude there is no result, even for the pole, where its value would not matter.
  a = FrameDescription::Altitude(
      ImageWith({{"RA", "10"}, {"DEC", "90"}, {"SITELAT", "45"}, {"DATE-OBS", "2024-03-01T22:15:00"}}));
  EXPECT_FALSE(a.Altitude.has_value());
  a = FrameDescription::Altitude(
      ImageWith({{"RA", "10"}, {"DEC", "90"}, {"SITELAT", "45"}, {"SITELONG", "5"}, {"DATE-OBS", "yesterday"}}));
  EXPECT_FALSE(a.Altitude.has_value());
}

TEST(FrameDescriptionTest, AltitudeMatchesAnIndependentComputation) {
  // Vega seen from Greenwich; the reference is astropy's own sidereal time
  // and alt-az transformation, to within the 0.1 degree the result carries.
  const auto image =
      ImageWith({{"RA", "279.2347"}, {"DEC", "38.7837"}, {"SITELAT", "51.4769"}, {"SITELONG", "-0.0005"},
                 {"DATE-OBS", "2024-08-15T22:00:00"}});
  const auto a = FrameDescription::Altitude(image);
  ASSERT_TRUE(a.Altitude.has_value());
  // Switching off auto_download keeps astropy to the Earth rotation tables it has locally, so the
  // test does not depend on the network.
  const std::string reference = Corvane::Test::RunPython(R"(
import warnings
warnings.simplefilter("ignore")
from astropy.coordinates import SkyCoord, EarthLocation, AltAz
from astropy.time import Time
import astropy.units as u
from astropy.utils import iers
iers.conf.auto_download = False
loc = EarthLocation(lat=51.4769*u.deg, lon=-0.0005*u.deg)
t = Time("2024-08-15T22:00:00", scale="utc")
# Geometric altitude: no refraction, no aberration worth 0.1 degree.
print(SkyCoord(ra=279.2347*u.deg, dec=38.7837*u.deg).transform_to(AltAz(obstime=t, location=loc)).alt.deg)
)");
  // Rounding to 0.1 degree can alone account for 0.05 of the tolerance, which leaves 0.1 for the
  // difference between the two methods.
  EXPECT_NEAR(*a.Altitude, std::stod(reference), 0.15);
}

TEST(FrameDescriptionTest, PedestalIsANonNegativeNumber) {
  // The first keyword decides even when its value is rejected: a negative BLKLEVEL gives no
  // pedestal and PEDESTAL is not tried.
  EXPECT_FALSE(FrameDescription::Describe(ImageWith({{"BLKLEVEL", "-5"}, {"PEDESTAL", "100"}}), "").Pedestal);
  EXPECT_EQ(FrameDescription::Describe(ImageWith({{"PEDESTAL", "100"}}), "").Pedestal, 100.0);
  EXPECT_FALSE(FrameDescription::Describe(ImageWith({{"PEDESTAL", "NaN"}}), "").Pedestal);
  EXPECT_EQ(FrameDescription::Describe(ImageWith({}, true), "").AnalysisBin, 2);
}

TEST(WorkerPlanningTest, MemoryBudgetCutsTheProcessorCount) {
  Corvane::Test::TempDir dir;
  // Writes the header alone, without any pixel data. The planner needs only the cards, so a frame
  // of 24 million pixels costs almost nothing on disk.
  auto writeHeader = [&](const std::string& name, int w, int h, bool bayer) {
    FitsBuilder b;
    b.Card("SIMPLE", "T").Card("BITPIX", "16").Card("NAXIS", "2").Card("NAXIS1", std::to_string(w))
        .Card("NAXIS2", std::to_string(h));
    if (bayer) b.Card("BAYERPAT", "'RGGB'");
    Corvane::Test::WriteBytes(dir.File(name), b.End().Bytes());
    return dir.File(name);
  };
  const std::string mono = writeHeader("mono.fits", 6000, 4000, false);
  const std::string bayer = writeHeader("bayer.fits", 6000, 4000, true);
  // 16 GiB; the LL suffix keeps the shift from overflowing a 32-bit int.
  const SystemResources eightCores{8, 16LL << 30};
  EXPECT_EQ(WorkerPlanning::PlanWorkers(mono, 1, eightCores), 3);
  EXPECT_EQ(WorkerPlanning::PlanWorkers(bayer, 1, eightCores), 4);
  // A file that cannot be read does not stop the planning: the answer is one less than the 8
  // processors.
  EXPECT_EQ(WorkerPlanning::PlanWorkers(dir.File("missing.fits"), 1, eightCores), 7);
  EXPECT_EQ(WorkerPlanning::PlanWorkers(mono, 1, SystemResources{1, 16LL << 30}), 1);
  // At least one worker is planned, even when 1 MiB cannot hold a single frame.
  EXPECT_EQ(WorkerPlanning::PlanWorkers(mono, 1, SystemResources{8, 1LL << 20}), 1);
  // A memory figure of 0 sets no limit instead of cutting the count to 1.
  EXPECT_EQ(WorkerPlanning::PlanWorkers(mono, 1, SystemResources{8, 0}), 7);

  // A colour frame is planned at what its read holds when that is more than
  // 8 bytes a pixel: a tile-compressed cube decoded whole, an XISF data
  // block beside the luminance. A plain FITS cube, read in bands, and every
  // frame that is not colour (a shuffled Float32 block holds more too) keep
  // the 8 bytes (24 for a mosaic).
  struct Case {
    const char* name;
    bool plannedAtWhatItHolds;
  };
  for (const Case& c : {Case{"rgb-bands.fits", false}, Case{"rgb-bands-double.fits", false},
                        Case{"rice-cube.fits", true}, Case{"rice-cube-tiles.fits", true},
                        Case{"x-rgb-bands-planar.xisf", true}, Case{"x-rgb-float32.xisf", true},
                        Case{"x-zstd-sh.xisf", true}, Case{"rice-u16.fits", false},
                        Case{"x-zstd-sh-float32.xisf", false}, Case{"rice-bayer.fits", false}}) {
    SCOPED_TRACE(c.name);
    const std::string path = Corvane::Test::Fixture(c.name);
    const std::int64_t pixels = FitsReader::PeekPixelCount(path);
    const std::int64_t planned = pixels * (FitsReader::AnalysisBin(FitsReader::ReadHeaderOnly(path)) == 2 ? 24 : 8);
    const std::int64_t held = FitsReader::PeekReadBytes(path);
    ASSERT_GT(held, 0);
    // Only the positive cases are checked against the planned size, because a frame that is not
    // colour may also hold more and must still be planned at the fixed rate.
    if (c.plannedAtWhatItHolds) {
      EXPECT_GT(held, planned);
    }
    // The memory is 40 x perFrame, so its quarter holds exactly 10 frames, and 64 processors leave
    // the decision to memory. A planner that charged even slightly more per frame would answer 9.
    const std::int64_t perFrame = c.plannedAtWhatItHolds ? held : planned;
    // A budget of ten such frames (a quarter of the memory) on 64 processors.
    EXPECT_EQ(WorkerPlanning::PlanWorkers(path, 1, SystemResources{64, 4 * 10 * perFrame}), 10);
  }

  // The real machine's figures vary, so only their lower bounds can be checked.
  const SystemResources here = SystemResources::Current();
  EXPECT_GE(here.Processors, 1);
  EXPECT_GT(here.AvailableMemory, 0);
}

}  // namespace
