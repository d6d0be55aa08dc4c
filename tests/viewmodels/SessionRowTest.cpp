/*
 * Checks how frame rows become the lines of the sessions table: which frames share a line, in what
 * order the lines stand, and what texts, totals and medians each line shows. A test describes
 * frames as plain Frame values, Make turns each into a FrameRow through a FrameResult,
 * SessionRow::Build groups the rows, and the test reads the resulting lines. Nights depend on the
 * process's time zone and texts on the default QLocale, so tests that rely on either hold a
 * ZoneScope or LocaleScope while the values are computed. The night rule is also compared with
 * dates computed by Python.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <QDate>
#include <QLocale>

#include "engine/FrameResult.h"
#include "sessions/FrameRow.h"
#include "sessions/NinaSessionFiles.h"
#include "support/TestSupport.h"
#include "viewmodels/SessionRow.h"

namespace Corvane::Test {
namespace {

using Brannic::App::FrameRow;
using Brannic::App::NinaSessionFiles;
using Brannic::App::ViewModels::SessionRow;
using Brannic::Engine::FrameResult;

// Sets the process's time zone for one scope and restores the earlier one.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    // Copied into a string before setenv, because the pointer from getenv may no longer be valid
    // once the variable changes.
    if (const char* old = std::getenv("TZ")) m_old = old;
    setenv("TZ", zone, 1);
    // The C library keeps its own state derived from TZ; tzset makes it read the new value now.
    tzset();
  }
  ~ZoneScope() {
    if (m_old) {
      setenv("TZ", m_old->c_str(), 1);
    } else {
      // A variable that was absent has to be removed again. Setting it to an empty string would
      // not do, since common C libraries read an empty TZ as UTC instead of using the system's
      // zone.
      unsetenv("TZ");
    }
    tzset();
  }
  // A copy would restore the old zone a second time when it is destroyed, perhaps in the middle of
  // another scope.
  ZoneScope(const ZoneScope&) = delete;
  ZoneScope& operator=(const ZoneScope&) = delete;

 private:
  // Empty when TZ was not set, which the destructor must tell apart from a TZ set to an empty
  // string.
  std::optional<std::string> m_old;
};

// The culture for one scope.
class LocaleScope {
 public:
  explicit LocaleScope(const char* name) { QLocale::setDefault(QLocale(QString::fromLatin1(name))); }
  ~LocaleScope() { QLocale::setDefault(m_old); }
  LocaleScope(const LocaleScope&) = delete;
  LocaleScope& operator=(const LocaleScope&) = delete;

 private:
  // Default-constructed, so it takes the default locale in force at that moment. Members are
  // initialized before the constructor's body runs, so this is the earlier locale and not the one
  // set there.
  QLocale m_old;
};

// What a frame row of the table is made of, with the defaults of a readable
// light frame.
struct Frame {
  std::string path = "/data/M31/a.fits";
  std::string object = "M31";
  std::string filter = "Ha";
  // Text, as a header value would be, so that tests can pass "n/a", "3e2" or "NaN" and check how
  // it is read.
  std::string exposure = "300";
  // Without an offset the time counts as UTC; a trailing Z or an offset such as +02:00 is accepted
  // too.
  std::string dateObs = "2024-05-01T22:00:00";
  std::string imageType = "LIGHT";
  std::string camera = "ZWO ASI2600MM Pro";
  // When set, the frame counts as unreadable and Build puts it in no line.
  std::optional<std::string> error;
  bool measured = true;
  int stars = 100;
  double hfr = 0;  // analysis pixels; 0: none
  std::optional<double> ninaGuiding;  // attaches a N.I.N.A. record when set
  bool synced = false;
  bool stacked = false;  // a header that marks the frame stacked
};

// Builds the row the table code works on. Only the fields copied here differ from a default
// FrameResult, so a new Frame field has no effect until it is passed on in this function.
std::shared_ptr<FrameRow> Make(const Frame& f) {
  FrameResult r;
  r.Path = f.path;
  r.Object = f.object;
  r.Filter = f.filter;
  r.ExpTime = f.exposure;
  r.DateObs = f.dateObs;
  r.ImageType = f.imageType;
  r.Instrument = f.camera;
  r.Error = f.error;
  r.Measured = f.measured;
  r.NStars = f.stars;
  r.MedianHfr = f.hfr;
  // ImageType stays as given, so a stacked frame still joins its line as a light; only the header
  // entry marks it as left out in the status text. It must be set before r is moved into the row.
  if (f.stacked) r.Header->Set("IMAGETYP", "Stacked Light");
  // The target is read from f and not from r, because r is moved from in the same call.
  auto row = std::make_shared<FrameRow>(std::move(r), QString::fromStdString(f.object));
  if (f.ninaGuiding) {
    auto image = std::make_shared<NinaSessionFiles::Image>();
    // The record carries guiding and nothing else. That is enough for the frame to count as one
    // with N.I.N.A. data.
    image->GuidingRMSArcSec = *f.ninaGuiding;
    row->SetNina(std::move(image));
  }
  if (f.synced) row->SetSyncNote(QString::fromLatin1(FrameRow::kSynced));
  return row;
}

// Keeps the order of the input, so tests can name a row by the index of its Frame.
std::vector<std::shared_ptr<FrameRow>> MakeAll(const std::vector<Frame>& frames) {
  std::vector<std::shared_ptr<FrameRow>> rows;
  for (const Frame& f : frames) rows.push_back(Make(f));
  return rows;
}

// One line made of the given frames (all must group together).
std::shared_ptr<SessionRow> LineOf(const std::vector<Frame>& frames) {
  const auto rows = MakeAll(frames);
  auto lines = SessionRow::Build(rows);
  // EXPECT and not ASSERT, because a fatal assertion returns void and cannot stand in a function
  // with a result. With no line the caller gets nullptr and has to check it before use.
  EXPECT_EQ(lines.size(), 1u);
  return lines.empty() ? nullptr : lines.front();
}

// The copies are identical down to the path. Build does not merge them, so Repeat(f, 12) gives a
// line of 12 frames.
std::vector<Frame> Repeat(Frame frame, int count) { return std::vector<Frame>(static_cast<std::size_t>(count), frame); }

TEST(SessionRowNight, UtcPlusTwoNightsBeginAtLocalNoon) {
  ZoneScope zone("Etc/GMT-2");  // POSIX signs are inverted: this is UTC+2
  struct Case {
    const char* dateObs;
    std::optional<QDate> night;
  };
  // A night is the date of the local time less 12 hours: 03:00 UTC on 2 May is 05:00 local, less
  // 12 hours is 17:00 on 1 May. The time with seven decimals is just short of local noon and must
  // not be rounded up into the next night. Empty text, words and a month 13 have no night.
  const Case cases[] = {
      {"2024-05-02T03:00:00", QDate(2024, 5, 1)},   // local 05:00 on 2 May
      {"2024-05-01T12:30:00", QDate(2024, 5, 1)},   // local 14:30 on 1 May
      {"2024-05-01T09:00:00", QDate(2024, 4, 30)},  // local 11:00 on 1 May
      {"2024-05-01T10:00:00", QDate(2024, 5, 1)},   // local noon exactly
      {"2024-05-01T09:59:59.9999999", QDate(2024, 4, 30)},
      {"2024-05-01T22:30:00Z", QDate(2024, 5, 1)},  // local 00:30 on 2 May
      {"2024-05-01T23:30:00+02:00", QDate(2024, 5, 1)},  // 21:30 UTC
      {"2024-05-02T11:30:00-02:00", QDate(2024, 5, 2)},  // 13:30 UTC, local 15:30
      {"", std::nullopt},
      {"yesterday", std::nullopt},
      {"2024-13-01T00:00:00", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dateObs);
    Frame f;
    f.dateObs = c.dateObs;
    EXPECT_EQ(SessionRow::NightOf(*Make(f)), c.night);
  }
}

// Nights in zones with daylight saving, far east and west of UTC, checked
// against Python's zoneinfo: the local wall clock less 12 hours, counted on
// the clock's face (a night keeps its date across the change of the clocks).
TEST(SessionRowNight, MatchesPythonZoneinfoAcrossZonesAndClockChanges) {
  const std::vector<std::string> zones = {"Europe/Berlin", "America/Los_Angeles", "Pacific/Auckland",
                                          "Pacific/Kiritimati", "Asia/Kolkata", "UTC"};
  // Chosen close to local noon and to the clock changes. In Berlin, 10:30 UTC on 31 March 2024 is
  // 12:30 by the clock, less 12 hours on its face 00:30, so the night is 31 March. Twelve elapsed
  // hours would lead to 23:30 on 30 March, because the clocks went forward that night.
  const std::vector<std::string> times = {
      "2024-03-31T00:30:00", "2024-03-31T01:30:00", "2024-03-31T10:30:00", "2024-03-31T11:30:00",
      "2024-10-27T00:30:00", "2024-10-27T10:30:00", "2024-10-27T11:30:00", "2024-03-10T19:30:00",
      "2024-03-10T20:30:00", "2024-11-03T18:30:00", "2024-11-03T19:30:00", "2024-04-06T23:30:00",
      "2024-04-07T00:30:00", "2024-12-31T23:59:59", "2024-01-01T00:00:00", "2024-06-15T06:29:59"};
  std::ostringstream script;
  script << "import sys\nfrom datetime import datetime, timedelta, timezone\nfrom zoneinfo import ZoneInfo\n"
            "for z in sys.argv[1].split(','):\n"
            "    for t in sys.argv[2].split(','):\n"
            "        u = datetime.fromisoformat(t).replace(tzinfo=timezone.utc)\n"
            "        wall = u.astimezone(ZoneInfo(z)).replace(tzinfo=None)\n"
            "        print((wall - timedelta(hours=12)).date().isoformat())\n";
  std::string zoneList;
  for (const auto& z : zones) zoneList += (zoneList.empty() ? "" : ",") + z;
  std::string timeList;
  for (const auto& t : times) timeList += (timeList.empty() ? "" : ",") + t;
  // One date per line without a label, zones in the outer loop and times in the inner one. The
  // loops below must run in the same order, or dates are compared with the wrong case.
  std::istringstream expected(RunPython(script.str(), {zoneList, timeList}));

  int checked = 0;
  for (const std::string& zoneName : zones) {
    // Lives for one pass of the loop, so each zone is undone before the next is set.
    ZoneScope zone(zoneName.c_str());
    for (const std::string& time : times) {
      SCOPED_TRACE(zoneName + " " + time);
      std::string night;
      ASSERT_TRUE(std::getline(expected, night));
      Frame f;
      f.dateObs = time;
      const std::optional<QDate> got = SessionRow::NightOf(*Make(f));
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(got->toString(Qt::ISODate).toStdString(), night);
      ++checked;
    }
  }
  EXPECT_EQ(checked, static_cast<int>(zones.size() * times.size()));
}

TEST(SessionRowTable, LightFramesGroupByTargetFilterAndLocalNight) {
  ZoneScope zone("Etc/GMT-2");
  LocaleScope locale("en_US");
  Frame dark;
  dark.imageType = "DARK";
  // Like the dark frame, this one must appear in no line.
  Frame broken;
  broken.error = "InvalidDataException: Truncated FITS header";
  Frame ha1;  // 22:00 UTC: local midnight, night of 1 May
  ha1.path = "/data/M31/b.fits";
  Frame ha2;  // earlier the same night; the UTC date differs from the local one
  ha2.path = "/data/M31/a.fits";
  ha2.dateObs = "2024-05-01T21:00:00Z";
  Frame ha3;  // the next local morning is still the night of 1 May, the UTC date is 2 May
  ha3.path = "/data/M31/c.fits";
  ha3.dateObs = "2024-05-02T03:00:00";
  Frame oiii = ha1;
  oiii.filter = "OIII";
  Frame lower = ha1;  // another target, spelled in lower case
  lower.object = "m33";
  Frame underscore = ha1;  // upper-case letters sort before '_'
  underscore.object = "_cal";
  Frame older = ha1;  // night of 30 April: local 11:00 on 1 May
  older.dateObs = "2024-05-01T09:00:00";
  Frame noTarget = ha1;
  noTarget.object = "";
  noTarget.path = "/data/x/n.fits";
  // An empty date and an unreadable one are treated alike: both frames go under "date unknown",
  // after the dated nights.
  Frame undated = ha1;
  undated.dateObs = "";
  Frame badDate = ha1;
  badDate.dateObs = "not a date";
  badDate.object = "IC 1396";

  // Mixed on purpose, so that the order of the result cannot come from the input. Indices 0 (dark)
  // and 2 (broken) are missing from the expected lines below.
  const auto rows =
      MakeAll({dark, ha1, broken, oiii, undated, lower, older, ha2, underscore, noTarget, ha3, badDate});
  const auto lines = SessionRow::Build(rows);

  struct Expected {
    const char* night;
    const char* target;
    const char* filter;
    std::vector<int> frames;  // indices into rows, in line order
  };
  // Newest night first and undated lines last, then by target without regard to case, then by
  // filter. "(no target)" leads its night because '(' sorts before letters.
  const std::vector<Expected> expected = {
      {"1 May 2024", "(no target)", "Ha", {9}},
      {"1 May 2024", "M31", "Ha", {7, 1, 10}},  // by Taken: 21:00, 22:00, 03:00 next day
      {"1 May 2024", "M31", "OIII", {3}},
      {"1 May 2024", "m33", "Ha", {5}},
      {"1 May 2024", "_cal", "Ha", {8}},
      {"30 Apr 2024", "M31", "Ha", {6}},
      {"date unknown", "IC 1396", "Ha", {11}},
      {"date unknown", "M31", "Ha", {4}},
  };
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i));
    const SessionRow& line = *lines[i];
    EXPECT_EQ(line.NightText(), QString::fromUtf8(expected[i].night));
    EXPECT_EQ(line.Target(), QString::fromUtf8(expected[i].target));
    EXPECT_EQ(line.Filter(), QString::fromUtf8(expected[i].filter));
    ASSERT_EQ(line.Frames().size(), expected[i].frames.size());
    EXPECT_EQ(line.FrameCount(), static_cast<int>(expected[i].frames.size()));
    for (std::size_t j = 0; j < expected[i].frames.size(); ++j) {
      // Compares pointers: the line must hold the very rows given to Build, not equal copies.
      EXPECT_EQ(line.Frames()[j], rows[static_cast<std::size_t>(expected[i].frames[j])]) << "frame " << j;
    }
  }
  EXPECT_EQ(lines[0]->Night(), QDate(2024, 5, 1));
  EXPECT_EQ(lines[6]->Night(), std::nullopt);
  EXPECT_TRUE(SessionRow::Build({}).empty());
}

// Grouping respects case while sorting ignores it, so "m31" and "M31" are two lines that tie in
// the sort.
TEST(SessionRowTable, TargetsThatDifferOnlyInCaseStayApartInFirstAppearanceOrder) {
  Frame upper;
  Frame lower;
  lower.object = "m31";
  Frame upperAgain = upper;
  const auto rows = MakeAll({lower, upper, upperAgain});
  const auto lines = SessionRow::Build(rows);
  ASSERT_EQ(lines.size(), 2u);
  // Equal ignoring case: the stable sort keeps the order of first appearance.
  EXPECT_EQ(lines[0]->Target(), "m31");
  EXPECT_EQ(lines[1]->Target(), "M31");
  EXPECT_EQ(lines[1]->FrameCount(), 2);
}

TEST(SessionRowTexts, ExposureAndIntegration) {
  ZoneScope zone("UTC");
  LocaleScope locale("en_US");
  Frame f;
  struct Case {
    const char* name;
    std::vector<Frame> frames;
    // One value shared by the whole line gives "12 × 300 s". Values are compared as numbers, so
    // "300" and "3e2" are equal. Differing values, or some missing, give "mixed"; with none
    // readable only the count is left.
    const char* exposure;
    // The sum in minutes, rounded half to even: 150 s is 2.5 minutes and shows as 2. A positive
    // sum shows at least 1 min. The hour form depends on the unrounded sum, so 3599.9 s reads "60
    // min" and 3600 s "1 h 00 min". A sum that is zero, negative or not finite gives no text.
    const char* integration;
    // The raw sum, kept even when the text is empty. Unreadable exposures add nothing, and values
    // are not rounded first: two of 2.456 s make 4.912, although the text shows 2.46.
    double seconds;
  };
  auto withExposure = [&](const char* text) {
    Frame g = f;
    g.exposure = text;
    return g;
  };
  std::vector<Frame> mixed = Repeat(withExposure("300"), 6);
  for (const Frame& g : Repeat(withExposure("180"), 6)) mixed.push_back(g);
  std::vector<Frame> halfKnown = {withExposure("30"), withExposure("")};
  const std::vector<Case> cases = {
      {"twelve of 300 s", Repeat(withExposure("300"), 12), "12 × 300 s", "1 h 00 min", 3600},
      {"300 and 180 s", mixed, "12 frames, mixed", "48 min", 2880},
      {"no readable exposure", Repeat(withExposure("n/a"), 12), "12 frames", "", 0},
      {"one known, one absent", halfKnown, "2 frames, mixed", "1 min", 30},
      {"5,400 s", Repeat(withExposure("1800"), 3), "3 × 1800 s", "1 h 30 min", 5400},
      {"half a minute rounds to even 0, raised to 1", {withExposure("30")}, "1 × 30 s", "1 min", 30},
      {"a minute and a half rounds to even 2", {withExposure("90")}, "1 × 90 s", "2 min", 90},
      {"two and a half minutes round to even 2", {withExposure("150")}, "1 × 150 s", "2 min", 150},
      {"just under an hour", {withExposure("3599.9")}, "1 × 3599.9 s", "60 min", 3599.9},
      {"25 hours", Repeat(withExposure("3000"), 30), "30 × 3000 s", "25 h 00 min", 90000},
      {"decimals", Repeat(withExposure("2.456"), 2), "2 × 2.46 s", "1 min", 4.912},
      {"equal values written differently", {withExposure("300"), withExposure("3e2")}, "2 × 300 s", "10 min", 600},
      {"zero", {withExposure("0")}, "1 × 0 s", "", 0},
      {"negative", {withExposure("-60")}, "1 × -60 s", "", -60},
      {"NaN", Repeat(withExposure("NaN"), 2), "2 × NaN s", "", std::numeric_limits<double>::quiet_NaN()},
      {"infinity", {withExposure("Infinity")}, "1 × Infinity s", "", std::numeric_limits<double>::infinity()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto line = LineOf(c.frames);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->ExposureText(), QString::fromUtf8(c.exposure));
    EXPECT_EQ(line->IntegrationText(), QString::fromUtf8(c.integration));
    // NaN is unequal to itself, so it needs its own check; infinity passes the ordinary
    // comparison.
    if (std::isnan(c.seconds)) {
      EXPECT_TRUE(std::isnan(line->IntegrationSeconds()));
    } else {
      EXPECT_DOUBLE_EQ(line->IntegrationSeconds(), c.seconds);
    }
  }
  {
    // Overrides en_US for this block only. The decimal comma and the month's name both follow the
    // default locale.
    LocaleScope german("de_DE");
    EXPECT_EQ(LineOf(Repeat(withExposure("2.5"), 2))->ExposureText(), "2 × 2,5 s");
    EXPECT_EQ(LineOf({withExposure("300")})->NightText(), "1 Mai 2024");
  }
}

TEST(SessionRowTexts, NinaStatusCameraAndFolder) {
  // No zone or locale is set here: the frames share one date, so they form one line in any zone,
  // and the texts checked contain no dates or decimals.
  Frame f;
  auto with = [&](auto change) {
    Frame g = f;
    change(g);
    return g;
  };
  auto synced = with([](Frame& g) { g.synced = true; });
  auto stacked = with([](Frame& g) { g.stacked = true; });
  auto nina = with([](Frame& g) { g.ninaGuiding = 0.8; });
  auto noCamera = with([](Frame& g) { g.camera = ""; });
  auto otherCamera = with([](Frame& g) { g.camera = "QHY268M"; });
  auto otherFolder = with([](Frame& g) { g.path = "/data/M31/night2/a.fits"; });
  auto thirdFolder = with([](Frame& g) { g.path = "/elsewhere/a.fits"; });

  struct Case {
    const char* name;
    std::vector<Frame> frames;
    // Frames that look stacked still count in the total: one synced, one plain and two stacked
    // give "1 of 4", followed by the two left out. With nothing synced and nothing stacked the
    // text is empty.
    const char* status;
    const char* ninaText;
    int ninaCount;
    // The first non-empty camera in line order; later ones that differ are not mentioned.
    const char* camera;
    // The folder itself when the frames share one, otherwise the number of distinct folders: four
    // frames in three places give "3 folders".
    const char* folder;
  };
  std::vector<Frame> threeOfFive = Repeat(synced, 3);
  threeOfFive.push_back(f);
  threeOfFive.push_back(f);
  std::vector<Frame> stackedMix = {f, stacked, stacked, synced};
  std::vector<Frame> allNina = Repeat(nina, 4);
  std::vector<Frame> someNina = {nina, f, nina};
  const std::vector<Case> cases = {
      {"nothing to say", {f, f}, "", "", 0, "ZWO ASI2600MM Pro", "/data/M31"},
      {"all on the service", Repeat(synced, 4), "on Corvane", "", 0, "ZWO ASI2600MM Pro", "/data/M31"},
      {"3 of 5 on the service", threeOfFive, "3 of 5 on Corvane", "", 0, "ZWO ASI2600MM Pro", "/data/M31"},
      {"two left out", stackedMix, "1 of 4 on Corvane · 2 left out (look stacked)", "", 0, "ZWO ASI2600MM Pro",
       "/data/M31"},
      {"left out only", {stacked}, "1 left out (look stacked)", "", 0, "ZWO ASI2600MM Pro", "/data/M31"},
      {"every frame with N.I.N.A.", allNina, "", "✓ all", 4, "ZWO ASI2600MM Pro", "/data/M31"},
      {"some with N.I.N.A.", someNina, "", "2 of 3", 2, "ZWO ASI2600MM Pro", "/data/M31"},
      {"first camera named", {noCamera, otherCamera, f}, "", "", 0, "QHY268M", "/data/M31"},
      {"no camera", {noCamera}, "", "", 0, "", "/data/M31"},
      {"three folders", {f, otherFolder, thirdFolder, f}, "", "", 0, "ZWO ASI2600MM Pro", "3 folders"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto line = LineOf(c.frames);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->Status(), QString::fromUtf8(c.status));
    EXPECT_EQ(line->NinaText(), QString::fromUtf8(c.ninaText));
    EXPECT_EQ(line->NinaCount(), c.ninaCount);
    EXPECT_EQ(line->Camera(), QString::fromUtf8(c.camera));
    EXPECT_EQ(line->Folder(), QString::fromUtf8(c.folder));
  }
}

TEST(SessionRowMedian, MiddleOrMeanOfTheTwoRoundedHalfToEven) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<std::optional<double>> values;
    std::optional<double> median;
  };
  // Absent values are dropped before the middle is taken. For 1, 1, 1.25 and 9 the middle two
  // average 1.125, a tie that goes to the even digit, 1.12. NaN needs a fixed place in the order,
  // since plain < cannot sort it consistently; placed first, it leaves 1 in the middle of NaN, 1,
  // 5.
  const std::vector<Case> cases = {
      {"two values", {2.0, 3.0}, 2.5},
      {"three values", {10.0, 1.0, 2.0}, 2.0},
      {"none", {}, std::nullopt},
      {"only absent", {std::nullopt, std::nullopt}, std::nullopt},
      {"absent dropped", {std::nullopt, 4.0, std::nullopt, 1.0, 9.0}, 4.0},
      {"mean of the middle two, 1.125 half to even", {1.0, 1.25, 1.0, 9.0}, 1.12},
      {"rounded to 2 decimals", {2.3456}, 2.35},
      {"negative values", {-1.0, -3.0, -2.0, -4.0}, -2.5},
      {"a NaN sorts first", {nan, 5.0, 1.0}, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<double> got = SessionRow::Median(c.values);
    ASSERT_EQ(got.has_value(), c.median.has_value());
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *c.median);
    }
  }
  // A NaN among the values never breaks the sort: the result stays one of
  // the values or NaN, whatever their order.
  const std::vector<std::optional<double>> many = {nan, 3.0, nan, 1.0, 2.0, nan};
  // Sorted, the three NaNs stand before 1, 2, 3, so the middle two are NaN and 1 and their mean is
  // NaN.
  EXPECT_TRUE(std::isnan(*SessionRow::Median(many)));
}

TEST(SessionRowMedian, LineMediansComeFromTheEffectiveValues) {
  Frame f;
  std::vector<Frame> frames;
  const double hfrs[] = {1.0, 2.0, 2.0, 10.0};  // analysis pixels, bin 1
  for (double hfr : hfrs) {
    Frame g = f;
    g.hfr = hfr;
    frames.push_back(g);
  }
  // Only two of the four frames get guiding, so its median is taken over those two while the HFR
  // median uses all four.
  frames[0].ninaGuiding = 0.5;
  frames[1].ninaGuiding = 0.75;
  const auto line = LineOf(frames);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->MedianHfr(), 2.0);
  EXPECT_EQ(line->MedianGuiding(), 0.62);  // 0.625, half to even
  EXPECT_EQ(line->MedianFwhm(), std::nullopt);

  // The bench columns: table texts, raw medians, absent as invalid.
  const auto columns = line->TableColumns();
  std::vector<std::string> names;
  for (const auto& column : columns) names.emplace_back(column.name);
  // The order matters: the checks below pick columns by position, 3 being "frames" and 6 to 9
  // "nina", "fwhm", "hfr" and "guiding".
  EXPECT_THAT(names, testing::ElementsAre("night", "target", "filter", "frames", "integration", "status", "nina",
                                          "fwhm", "hfr", "guiding", "camera", "folder"));
  // The "frames" column carries the exposure text and not a bare count.
  EXPECT_EQ(columns[3].value.toString(), line->ExposureText());
  EXPECT_EQ(columns[6].value.toString(), "2 of 4");
  EXPECT_FALSE(columns[7].value.isValid());
  EXPECT_EQ(columns[8].value.toDouble(), 2.0);
  EXPECT_EQ(columns[9].value.toDouble(), 0.62);
}

}  // namespace
}  // namespace Corvane::Test
