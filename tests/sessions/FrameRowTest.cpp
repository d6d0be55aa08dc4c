/*
 * Exercises FrameRow, the row built around one FrameResult: its status line and colour, the values
 * it offers, its change notices, and how exposure, time, target and path become text. The fixture
 * has Python write small FITS files and one image-metadata file once, and the tests share them. A
 * test takes a described header, edits its own copy where a case needs it, builds a row and
 * compares what the getters return. Two tests alter process-wide state, the default locale and the
 * TZ variable, and put it back at the end.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QLocale>
#include <QSignalSpy>

#include "engine/read/FitsReader.h"
#include "engine/FrameDescription.h"
#include "sessions/BatchGroupBuilder.h"
#include "sessions/BatchTargetGuess.h"
#include "sessions/FrameRow.h"
#include "sessions/NinaSessionFiles.h"
#include "support/TestSupport.h"

namespace Corvane::Test {
namespace {

using Brannic::App::BatchGroupBuilder;
using Brannic::App::FrameRow;
using Brannic::App::NinaSessionFiles;
using Brannic::Engine::FrameDescription;
using Brannic::Engine::FrameResult;

// Frames written by astropy and described by the engine, and a N.I.N.A.
// image-metadata file written by Python's json, read by the index.
class FrameRowTest : public testing::Test {
 protected:
  // Runs once for the suite, and Python must finish first, since Load reads the metadata file from
  // the same directory. The images are 4 by 4 zeros because header and data type are all that
  // matter here; float32 is what makes x/stack.fits look stacked.
  static void SetUpTestSuite() {
    s_dir = new TempDir();
    // The raw string hands the doubled backslashes to Python untouched, and Python reads each pair
    // as one, which gives plain Windows paths.
    RunPython(R"(
import json, os, sys
import numpy as np
from astropy.io import fits
root = sys.argv[1]
frames = {
    'M31/light.fits': ('uint16', {'IMAGETYP': 'Light Frame', 'OBJECT': 'M31', 'EXPTIME': 300.0, 'FILTER': 'Ha',
                                  'INSTRUME': 'ZWO ASI2600MM Pro', 'DATE-OBS': '2024-05-01T22:10:05.1234567'}),
    'x/flat.fits': ('uint16', {'IMAGETYP': 'FLAT', 'OBJECT': 'M31'}),
    'x/dark.fits': ('uint16', {'IMAGETYP': 'Dark Frame'}),
    'x/snap.fits': ('uint16', {'OBJECT': 'Snapshot'}),
    'x/stack.fits': ('float32', {'IMAGETYP': 'Light Frame', 'OBJECT': 'M31'}),
    'NGC 7000/Light_NGC7000_300s_0001.fits': ('uint16', {'IMAGETYP': 'Light Frame'}),
}
for rel, (dtype, cards) in frames.items():
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    hdu = fits.PrimaryHDU(np.zeros((4, 4), dtype=dtype))
    for key, value in cards.items():
        hdu.header[key] = value
    hdu.writeto(path)
images = [
    {'FilePath': 'C:\\Users\\obs\\M31\\HFR2125.fits', 'ExposureStart': '2024-05-01T22:00:00.1234567',
     'HFR': 2.125, 'HFRStDev': 0.512, 'FWHM': 3.456, 'Eccentricity': 0.41, 'DetectedStars': 812,
     'GuidingRMSArcSec': 0.755},
    {'FilePath': 'C:\\Users\\obs\\M31\\hfr2375.fits', 'HFR': '2.375', 'DetectedStars': None},
    {'FilePath': 'C:\\Users\\obs\\M31\\hfr0.fits', 'HFR': 0, 'HFRStDev': 0.3, 'FWHM': 3.0,
     'Eccentricity': 0.5, 'DetectedStars': 10, 'GuidingRMSArcSec': 0},
    {'FilePath': 'C:\\Users\\obs\\M31\\nohfr.fits', 'FWHM': '2.5', 'Eccentricity': 0},
]
with open(os.path.join(root, 'ImageMetaData.json'), 'w') as out:
    json.dump(images, out)
)",
              {s_dir->Path().string()});
    s_index = new NinaSessionFiles(NinaSessionFiles::Load({s_dir->Path().string()}));
  }
  static void TearDownTestSuite() {
    delete s_index;
    delete s_dir;
  }

  // Reads no pixel data, so the result stays unmeasured until a test fills in the numbers.
  static FrameResult Described(const std::string& rel) {
    const std::string path = (s_dir->Path() / rel).string();
    return FrameDescription::Describe(Brannic::Engine::FitsReader::ReadHeaderOnly(path), path);
  }
  // The light frame as a measuring scan leaves it.
  static FrameResult MeasuredLight() {
    FrameResult r = Described("M31/light.fits");
    r.Measured = true;
    r.NStars = 950;
    r.MedianHfr = 1.234;
    r.HfrStDev = 0.25;
    r.MoffatFwhm = 2.345;
    r.MoffatEccentricity = 0.37;
    r.PixelScale = 0.75;
    r.Altitude = 47.25;
    return r;
  }
  // The lookup uses a path under /data/M31 although the records carry Windows paths, one of them
  // spelled HFR2125 in capitals, so it relies on the index matching across roots and letter case.
  // A missing record is reported here but still returned as null, and the calling test goes on
  // with it.
  static std::shared_ptr<const NinaSessionFiles::Image> Nina(const std::string& file) {
    auto image = s_index->Find("/data/M31/" + file, std::nullopt);
    EXPECT_NE(image, nullptr) << file;
    return image;
  }

  // Both are owned by the suite and valid only between SetUpTestSuite and TearDownTestSuite.
  static TempDir* s_dir;
  static NinaSessionFiles* s_index;
};

TempDir* FrameRowTest::s_dir = nullptr;
NinaSessionFiles* FrameRowTest::s_index = nullptr;

// The cases fix which status wins. A read error comes before the frame type, a stacked look before
// the sync note, and a NINA record changes the text only if it has an HFR, so hfr0.fits leaves
// "header only". CanUpload is separate from the text: a stacked frame says "not uploaded" yet can
// be uploaded, while flats, darks and lights measured without stars cannot.
TEST_F(FrameRowTest, EveryStatusTextAndColour) {
  // The enumerators index the brushes array below, so both must keep the same order.
  enum Brush { Error, Warning, Neutral };
  const struct {
    const char* name;
    std::function<FrameResult()> make;
    std::function<void(FrameRow&)> change;
    const char* status;
    Brush brush;
    bool canUpload;
  } cases[] = {
      {"unreadable, whatever its type",
       [] {
         FrameResult r = Described("x/flat.fits");
         r.Error = "InvalidDataException: Truncated FITS header";
         return r;
       },
       [](FrameRow&) {}, "unreadable - InvalidDataException: Truncated FITS header", Error, false},
      {"stacked", [] { return Described("x/stack.fits"); }, [](FrameRow&) {},
       "not uploaded - looks stacked (32-bit float data)", Warning, true},
      {"stacked, included anyway", [] { return Described("x/stack.fits"); },
       [](FrameRow& row) { row.SetForceInclude(true); }, "included by you - looked stacked (32-bit float data)",
       Neutral, true},
      {"stacked and synced: the reason first", [] { return Described("x/stack.fits"); },
       [](FrameRow& row) { row.SetSyncNote("synced"); }, "not uploaded - looks stacked (32-bit float data)", Warning,
       true},
      {"synced", [] { return MeasuredLight(); }, [](FrameRow& row) { row.SetSyncNote("synced"); }, "uploaded",
       Neutral, true},
      {"measured with stars", [] { return MeasuredLight(); }, [](FrameRow&) {}, "", Neutral, true},
      {"measured without stars",
       [] {
         FrameResult r = MeasuredLight();
         r.NStars = 0;
         return r;
       },
       [](FrameRow&) {}, "no stars - not uploaded", Warning, false},
      {"header only", [] { return Described("M31/light.fits"); }, [](FrameRow&) {}, "header only", Neutral, true},
      {"header + NINA", [] { return Described("M31/light.fits"); },
       [](FrameRow& row) { row.SetNina(Nina("hfr2125.fits")); }, "header + NINA", Neutral, true},
      {"header only with a NINA record without HFR", [] { return Described("M31/light.fits"); },
       [](FrameRow& row) { row.SetNina(Nina("hfr0.fits")); }, "header only", Neutral, true},
      {"flat", [] { return Described("x/flat.fits"); }, [](FrameRow&) {}, "flat - not uploaded", Warning, false},
      {"dark", [] { return Described("x/dark.fits"); }, [](FrameRow&) {}, "dark frame - not uploaded", Warning,
       false},
      {"not a light frame", [] { return Described("x/snap.fits"); }, [](FrameRow&) {}, "not a light frame", Neutral,
       false},
  };
  const QColor brushes[] = {QColor("#F85149"), QColor("#D29922"), QColor("#A9B4C0")};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FrameRow row(c.make());
    c.change(row);
    EXPECT_EQ(row.Status(), QString::fromUtf8(c.status));
    EXPECT_EQ(row.StatusBrush(), brushes[c.brush]);
    EXPECT_EQ(row.StatusBrush().alpha(), 255);
    EXPECT_EQ(row.CanUpload(), c.canUpload);
  }
}

// The reason describes the frame and survives SetForceInclude; IsLeftOut also weighs the user's
// choice, so it is the one that flips. A read error or a type other than light leaves no reason at
// all, whatever the data or the path look like.
TEST_F(FrameRowTest, LeftOutOnlyForReadableLightsAndUntilIncluded) {
  FrameRow stack(Described("x/stack.fits"));
  EXPECT_EQ(stack.LeftOutReason(), QString("32-bit float data"));
  EXPECT_TRUE(stack.IsLeftOut());
  stack.SetForceInclude(true);
  EXPECT_FALSE(stack.IsLeftOut());
  EXPECT_EQ(stack.LeftOutReason(), QString("32-bit float data"));

  FrameResult broken = Described("x/stack.fits");
  broken.Error = "IOException: gone";
  EXPECT_FALSE(FrameRow(broken).LeftOutReason());
  FrameResult flatStack = Described("x/flat.fits");
  flatStack.Path = "/data/Stacked/flat.fits";
  EXPECT_FALSE(FrameRow(flatStack).LeftOutReason());
}

TEST_F(FrameRowTest, EffectiveValuesComeFromNinaOnlyWhereItHasThem) {
  const struct {
    const char* name;
    const char* nina;  // nullptr: none attached
    // Engine sizes are in analysis pixels and are multiplied by the bin: 1.234 x 2 = 2.468, shown
    // as 2.47. For arcseconds a NINA FWHM goes the other way, 3.456 x 0.75 / 2 = 1.296, shown as
    // 1.3, while the engine's 2.345 x 0.75 gives 1.76 at either bin.
    int bin;
    std::optional<double> hfr, hfrStDev, fwhm, ecc, guiding, arcsec;
    std::optional<int> stars;
  } cases[] = {
      // engine values 1.234, 0.25, 2.345 analysis pixels, eccentricity 0.37, scale 0.75"/analysis pixel
      {"engine, bin 1", nullptr, 1, 1.23, 0.25, 2.35, 0.37, std::nullopt, 1.76, 950},
      {"engine, bin 2", nullptr, 2, 2.47, 0.5, 4.69, 0.37, std::nullopt, 1.76, 950},
      {"NINA with everything", "hfr2125.fits", 2, 2.12, 0.512, 3.46, 0.41, 0.76, 1.3, 812},
      {"NINA HFR 2.375 as text, stars null", "hfr2375.fits", 1, 2.38, std::nullopt, 2.35, 0.37, std::nullopt, 1.76,
       std::nullopt},
      // 3.0 x 0.75 / 2 = 1.125: the half goes to the even neighbour.
      {"NINA HFR 0: engine HFR and stars, NINA FWHM", "hfr0.fits", 2, 2.47, 0.5, 3.0, 0.5, std::nullopt, 1.12, 950},
      {"NINA without HFR, eccentricity 0", "nohfr.fits", 1, 1.23, 0.25, 2.5, 0.37, std::nullopt, 1.88, 950},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FrameResult r = MeasuredLight();
    r.AnalysisBin = c.bin;
    FrameRow row(r);
    if (c.nina) row.SetNina(Nina(c.nina));
    // Compared exactly, so rounding counts: 2.125 and 2.375 are true halves and go to the even
    // digit, 2.12 and 2.38.
    EXPECT_EQ(row.EffectiveHfr(), c.hfr);
    EXPECT_EQ(row.EffectiveHfrStDev(), c.hfrStDev);
    EXPECT_EQ(row.EffectiveFwhm(), c.fwhm);
    EXPECT_EQ(row.EffectiveEccentricity(), c.ecc);
    EXPECT_EQ(row.GuidingRms(), c.guiding);
    EXPECT_EQ(row.FwhmArcsec(), c.arcsec);
    EXPECT_EQ(row.Stars(), c.stars);
    EXPECT_EQ(row.HasNinaData(), c.nina != nullptr);
    EXPECT_EQ(row.NinaMark(), c.nina ? QString("✓") : QString(""));
  }
}

// A missing measurement is an empty optional and not 0, which would read as a real value.
TEST_F(FrameRowTest, UnmeasuredAndUnscaledFramesHaveNoValues) {
  FrameResult r = Described("M31/light.fits");
  r.MoffatFwhm = -1.5;  // present: shown whatever its value
  FrameRow row(r);
  EXPECT_FALSE(row.EffectiveHfr());
  EXPECT_FALSE(row.EffectiveHfrStDev());
  EXPECT_EQ(row.EffectiveFwhm(), -1.5);
  EXPECT_FALSE(row.FwhmArcsec());  // no pixel scale
  EXPECT_FALSE(row.Stars());
  EXPECT_FALSE(row.Altitude());
  EXPECT_EQ(row.Filter(), "Ha");
  EXPECT_EQ(row.Camera(), "ZWO ASI2600MM Pro");
  EXPECT_EQ(FrameRow(MeasuredLight()).Altitude(), 47.2);  // 1 decimal, half to even
}

// Each change is seen through two channels that must agree: the generic propertyChanged signal,
// whose names are compared in order, and the NOTIFY signals, whose counts are compared. The cases
// share one row and build on each other. Setting ForceInclude again announces nothing because the
// case before already set it, so reordering the cases changes the expected lists.
TEST_F(FrameRowTest, EachChangeRaisesItsNoticesOnce) {
  FrameRow row(MeasuredLight());
  const std::vector<std::pair<const char*, void (FrameRow::*)()>> notifySignals = {
      {"forceInclude", &FrameRow::forceIncludeChanged},
      {"isLeftOut", &FrameRow::isLeftOutChanged},
      {"status", &FrameRow::statusChanged},
      {"statusBrush", &FrameRow::statusBrushChanged},
      {"syncNote", &FrameRow::syncNoteChanged},
      {"targetName", &FrameRow::targetNameChanged},
      {"hasNinaData", &FrameRow::hasNinaDataChanged},
      {"ninaMark", &FrameRow::ninaMarkChanged},
      {"guidingRms", &FrameRow::guidingRmsChanged},
      {"effectiveHfr", &FrameRow::effectiveHfrChanged},
      {"effectiveHfrStDev", &FrameRow::effectiveHfrStDevChanged},
      {"effectiveFwhm", &FrameRow::effectiveFwhmChanged},
      {"effectiveEccentricity", &FrameRow::effectiveEccentricityChanged},
      {"stars", &FrameRow::starsChanged},
      {"fwhmArcsec", &FrameRow::fwhmArcsecChanged},
  };
  // Kept in a variable so that two cases pass the very same record, the second time without any
  // notice.
  const auto nina = Nina("hfr2125.fits");
  const struct {
    const char* name;
    std::function<void()> change;
    std::vector<std::string> announced;  // generic changed notices, in order
  } cases[] = {
      {"ForceInclude", [&] { row.SetForceInclude(true); }, {"ForceInclude", "IsLeftOut", "Status", "StatusBrush"}},
      {"ForceInclude again", [&] { row.SetForceInclude(true); }, {}},
      {"SyncNote", [&] { row.SetSyncNote("synced"); }, {"Status", "StatusBrush", "SyncNote"}},
      {"TargetName", [&] { row.SetTargetName("M 31"); }, {"TargetName"}},
      {"TargetName to the empty text", [&] { row.SetTargetName(""); }, {"TargetName"}},
      {"Nina",
       [&] { row.SetNina(nina); },
       {"FwhmArcsec", "Status", "Nina", "HasNinaData", "NinaMark", "GuidingRms", "EffectiveHfr", "EffectiveHfrStDev",
        "EffectiveFwhm", "EffectiveEccentricity", "Stars"}},
      {"the same Nina record", [&] { row.SetNina(nina); }, {}},
      {"Nina cleared",
       [&] { row.SetNina(nullptr); },
       {"FwhmArcsec", "Status", "Nina", "HasNinaData", "NinaMark", "GuidingRms", "EffectiveHfr", "EffectiveHfrStDev",
        "EffectiveFwhm", "EffectiveEccentricity", "Stars"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> announced;
    auto connection = QObject::connect(&row, &Brannic::App::ObservableObject::propertyChanged,
                                       [&](auto*, const auto& notice) { announced.push_back(notice->PropertyName().toStdString()); });
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (const auto& s : notifySignals) spies.push_back(std::make_unique<QSignalSpy>(&row, s.second));
    c.change();
    // The lambda refers to this round's vector; left connected, it would write through a dangling
    // reference in the next round.
    QObject::disconnect(connection);
    EXPECT_EQ(announced, c.announced);
    for (std::size_t i = 0; i < notifySignals.size(); ++i) {
      SCOPED_TRACE(notifySignals[i].first);
      std::string notice = notifySignals[i].first;
      // Raises the first letter to get the notice name, isLeftOut to IsLeftOut, so the names in
      // the table must start with a lowercase ASCII letter.
      notice[0] = static_cast<char>(notice[0] - 'a' + 'A');
      // This is 0 for a property the case does not list, so a signal too many fails as well as one
      // too few.
      const int expected = std::count(c.announced.begin(), c.announced.end(), notice);
      EXPECT_EQ(spies[i]->count(), expected);
    }
  }
}

// ExpTime is header text. If it reads as a number, with blanks around it allowed, it is shown in
// seconds with at most two decimals, the culture's decimal sign and no grouping. Otherwise, as
// with "1,5" or "1 000", the text stays unchanged and Exposure is empty. Rounding touches the text
// alone: 2.456 shows as 2.46 s while Exposure keeps 2.456.
TEST_F(FrameRowTest, ExposureTextInTheUsersCulture) {
  // A default-constructed QLocale copies the current default, which has to be restored because the
  // whole process shares it.
  const QLocale saved;
  const struct {
    const char* expTime;
    const char* english;
    const char* german;
    std::optional<double> exposure;
  } cases[] = {
      {"300", "300 s", "300 s", 300},       {"2.5", "2.5 s", "2,5 s", 2.5},     {"2.456", "2.46 s", "2,46 s", 2.456},
      {" 1e1 ", "10 s", "10 s", 10},        {"1,5", "1,5", "1,5", std::nullopt}, {"", "", "", std::nullopt},
      {"1 000", "1 000", "1 000", std::nullopt}, {"12345.5", "12345.5 s", "12345,5 s", 12345.5},
      {"long", "long", "long", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expTime);
    FrameResult r = Described("M31/light.fits");
    r.ExpTime = c.expTime;
    FrameRow row(r);
    EXPECT_EQ(row.Exposure(), c.exposure);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(row.ExposureText(), QString::fromUtf8(c.english));
    // The same row is read under a second locale, so its text must be formed at the call and not
    // kept from before.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(row.ExposureText(), QString::fromUtf8(c.german));
  }
  QLocale::setDefault(saved);
}

// A stamp with an offset is converted to UTC, one without is taken as UTC, and fractions of a
// second are cut, so 05.9999999 stays 05. 23:30 at -01:00 becomes 00:30 of the next day, here in
// the next year. The 9999 case would land in the year 10000 and is shown as written, like text
// that is no date.
TEST_F(FrameRowTest, TakenIsUniversalTimeWhateverTheLocalZone) {
  const char* savedZone = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer from getenv; afterwards savedZone only tells
  // an unset variable from an empty one.
  const std::string saved = savedZone ? savedZone : "";
  setenv("TZ", "America/New_York", 1);
  tzset();
  const struct {
    const char* dateObs;
    const char* taken;
  } cases[] = {
      {"2024-05-01T22:10:05.9999999", "2024-05-01 22:10:05"},
      {"2024-05-01T22:10:05+02:00", "2024-05-01 20:10:05"},
      {"2024-12-31T23:30:00-01:00", "2025-01-01 00:30:00"},
      {"2024-05-01 03:04", "2024-05-01 03:04:00"},
      {"2024-05-01", "2024-05-01 00:00:00"},
      {"9999-12-31T23:00:00-05:00", "9999-12-31T23:00:00-05:00"},
      {"yesterday", "yesterday"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dateObs);
    FrameResult r = Described("M31/light.fits");
    r.DateObs = c.dateObs;
    EXPECT_EQ(FrameRow(r).Taken(), QString(c.taken));
  }
  // The astropy-written frame's own DATE-OBS.
  EXPECT_EQ(FrameRow(Described("M31/light.fits")).Taken(), "2024-05-01 22:10:05");
  if (savedZone) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  // Needed after the restore too, or the C library could keep the New York zone for later tests.
  tzset();
}

// An empty OBJECT of a light frame is filled from its path, and the row writes the guess into its
// own result, the one Result() returns. The caller's copy keeps its empty Object and can be used
// again below.
TEST_F(FrameRowTest, TargetGuessReplacesTheObjectOfTheRowsOwnResult) {
  const FrameResult unnamed = Described("NGC 7000/Light_NGC7000_300s_0001.fits");
  ASSERT_EQ(unnamed.Object, "");
  const QString guess = Brannic::App::BatchTargetGuess::ObjectOrGuess("", QString::fromStdString(unnamed.Path));
  // An empty guess would equal an unfilled name, and the comparisons below would prove nothing.
  ASSERT_FALSE(guess.isEmpty());
  FrameRow row(unnamed);
  EXPECT_EQ(row.TargetName(), guess);
  EXPECT_EQ(row.Result().Object, guess.toStdString());
  EXPECT_EQ(row.Name(), "Light_NGC7000_300s_0001.fits");
  EXPECT_EQ(row.Folder(), QString::fromStdString((s_dir->Path() / "NGC 7000").string()));

  // A guess made on the scan worker is taken as it comes.
  EXPECT_EQ(FrameRow(unnamed, QString("Elsewhere")).Result().Object, "Elsewhere");
  // Named frames keep their OBJECT; non-light frames are not guessed.
  EXPECT_EQ(FrameRow(Described("M31/light.fits")).TargetName(), "M31");
  FrameResult flat = Described("x/flat.fits");
  flat.Object = "";
  // This path gave a guess for the light frame, so the empty answer must come from the frame type.
  flat.Path = unnamed.Path;
  EXPECT_EQ(FrameRow(flat).TargetName(), "");
  EXPECT_EQ(FrameRow::GuessTarget(flat), "");
}

TEST_F(FrameRowTest, NameAndFolderOfAPath) {
  const struct {
    const char* path;
    const char* name;
    const char* folder;
  } cases[] = {
      {"/data/M31/a.fits", "a.fits", "/data/M31"},
      {"/a.fits", "a.fits", "/"},
      {"a.fits", "a.fits", ""},
      {"", "", ""},
      {"/data//a.fits", "a.fits", "/data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    FrameResult r;
    r.Path = c.path;
    // Frames that are not lights get no target guess, which keeps guessing out of these path
    // cases.
    r.ImageType = "Dark";
    FrameRow row(r);
    EXPECT_EQ(row.Name(), c.name);
    EXPECT_EQ(row.Folder(), c.folder);
  }
}

// Three of the four rows look stacked, two by their float data and one by the file name
// masterLight; forcing the second one in lowers the count to 2. The last call passes plain
// pointers to rows 0 and 2, of which only row 0 counts.
TEST_F(FrameRowTest, CountIntegratedSkipsForceIncludedRows) {
  std::vector<std::unique_ptr<FrameRow>> rows;
  rows.push_back(std::make_unique<FrameRow>(Described("x/stack.fits")));
  rows.push_back(std::make_unique<FrameRow>(Described("x/stack.fits")));
  rows.push_back(std::make_unique<FrameRow>(MeasuredLight()));
  FrameResult stackedName = MeasuredLight();
  stackedName.Path = "/data/M31/masterLight_Ha.fits";
  rows.push_back(std::make_unique<FrameRow>(stackedName));
  EXPECT_EQ(BatchGroupBuilder::CountIntegrated(rows), 3);
  rows[1]->SetForceInclude(true);
  EXPECT_EQ(BatchGroupBuilder::CountIntegrated(rows), 2);
  std::vector<const FrameRow*> raw = {rows[0].get(), rows[2].get()};
  EXPECT_EQ(BatchGroupBuilder::CountIntegrated(raw), 1);
}

}  // namespace
}  // namespace Corvane::Test
