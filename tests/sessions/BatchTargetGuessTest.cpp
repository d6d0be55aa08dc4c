/*
 * Runs hand-written frame paths and OBJECT values through BatchTargetGuess and compares each guess
 * with a fixed answer. One table of frames serves three tests: a plain run, a run with Turkish as
 * the default locale, and a run on eight threads at once, so a new row is covered by all three.
 * The other tests call the smaller steps directly: component scores, path splitting, DWARF names,
 * panels, dates and phrases, then very long or malformed input. The fixture resets the default
 * locale after each test because that setting belongs to the whole process.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include <optional>
#include <thread>
#include <vector>

#include "sessions/BatchTargetGuess.h"

using namespace Brannic::App;

namespace {

// A frame as the scan meets it: OBJECT (std::nullopt when the header has
// none) and the frame's path. Expected targets are worked out by hand from
// the guessing rules.
struct FrameCase {
  // Shown through SCOPED_TRACE when a row fails, so it should be unique enough to find the row.
  const char* name;
  // An absent OBJECT and a blank one are separate cases; both must fall through to the path.
  std::optional<const char*> object;
  const char* path;
  // An empty string means that no target can be guessed, which is a valid answer and not an error.
  const char* want;
};

// Rows are judged independently, so their order means nothing. A usable OBJECT is trimmed but
// keeps its spelling ("ngc7000" stays), while a designation found in the path is re-spelt
// ("ngc7000_2" becomes "NGC 7000_2"). A designation folder outranks a plain name from the file:
// Light_Rosette under "NGC 2244" gives "NGC 2244". On equal scores the component nearer the file
// wins, so "Rosette Nebula/Heart Nebula/f_0001" gives "Heart Nebula".
const FrameCase kFrames[] = {
    // N.I.N.A.: target / night / LIGHT / date-time_filter_exposure_counter.
    {"nina tree", std::nullopt,
     "/home/anna/Astro/NGC 7000/2023-10-01/LIGHT/2023-10-01_22-15-03_Ha_300.00s_0012.fits", "NGC 7000"},
    {"object wins over the path", "NGC 7000", "/home/anna/Astro/M 31/LIGHT/2023-10-01_22-15-03_Ha_300.00s_0012.fits",
     "NGC 7000"},
    {"object trimmed", " M31 ", "/srv/Veil/x_0001.fits", "M31"},
    {"object as written", "ngc7000", "/srv/Veil/x_0001.fits", "ngc7000"},
    {"object unknown", "unKnown", "/home/anna/Astro/NGC 7000/2023-10-01/LIGHT/2023-10-01_22-15-03_Ha_300.00s_0012.fits",
     "NGC 7000"},
    {"object panel label", "pan_2", "/home/anna/Astro/NGC 7000/2023-10-01/LIGHT/2023-10-01_22-15-03_Ha_300.00s_0012.fits",
     "NGC 7000"},
    {"object panel", "Panel 3", "/Users/anna/Pictures/NGC 2244/2024-02-10/Light_0001.fits", "NGC 2244"},
    {"object panel with an Arabic-Indic digit", "Panel ٣", "/Users/anna/Pictures/NGC 2244/2024-02-10/Light_0001.fits",
     "NGC 2244"},
    {"object blank", "   ", "/Users/anna/Pictures/NGC 2244/2024-02-10/Light_0001.fits", "NGC 2244"},

    // DWARF capture folders and files.
    {"dwarf designation", std::nullopt,
     "/home/anna/Astro/DWARF_RAW_TELE_M 42_EXP_15_GAIN_80_2024-01-15-20-30-12-345/"
     "M 42_15s80_Astro_20240115-203012345_12C.fits",
     "M42"},
    {"dwarf sun", std::nullopt,
     "/home/anna/Astro/DWARF_RAW_WIDE_Sun_EXP_0.001_GAIN_0_2024-03-10-12-00-01-100/"
     "Sun_0.001s0_Astro_20240310-120001100_1C.fits",
     "Sun"},
    {"dwarf unknown under a named folder", std::nullopt,
     "/home/anna/Astro/IC 434 Horsehead/DWARF_RAW_TELE_Unknown_EXP_60_GAIN_80_2024-02-01-21-00-00-000/"
     "Unknown_60s80_Astro_20240201-210000000_5C.fits",
     "IC 434"},
    {"dwarf unknown alone", std::nullopt,
     "/home/anna/Astro/DWARF_RAW_TELE_unknown_EXP_60_GAIN_80_2024-02-01-21-00-00-000/"
     "unknown_60s80_Astro_20240201-210000000_5C.fits",
     ""},

    // Capture programs: Light_<target>_<exposure>s_Bin1_... under Light/<target>.
    {"capture designation", std::nullopt,
     "/home/anna/ASIAIR/Autorun/Light/NGC7000/Light_NGC7000_300.0s_Bin1_L_gain100_20231001-221503_-10.0C_0001.fit",
     "NGC 7000"},
    {"capture name yields to a designation folder", std::nullopt,
     "/home/anna/ASIAIR/Autorun/Light/NGC 2244/Light_Rosette_300.0s_Bin1_20240210-201500_0001.fit", "NGC 2244"},
    {"capture name beats a phrase folder", std::nullopt,
     "/home/anna/ASIAIR/Autorun/Light/Rosette Nebula/Light_Rosette_300.0s_Bin1_0001.fit", "Rosette"},
    {"preview", std::nullopt, "/home/anna/ASIAIR/Preview/Preview_M31_2.0s_Bin2_20231001-221503_0001.fit", "M31"},
    {"capture in milliseconds", std::nullopt, "/srv/astro/Light_M 33_500ms_Bin1_0001.fit", "M33"},
    {"capture panel label", std::nullopt, "/srv/astro/Veil/Light_Panel 3_300.0s_Bin1_0001.fits", "Veil"},
    {"capture unknown", std::nullopt, "/srv/astro/Veil/Light_Unknown_300.0s_Bin1_0001.fits", "Veil"},
    {"capture panel folder", std::nullopt, "/srv/astro/mosaic/Light_ngc7000_2_300.0s_Bin1_0001.fit", "NGC 7000_2"},

    // Mosaic panels.
    {"panel folder of a designation", std::nullopt, "/home/anna/Astro/M31_2/LIGHT/frame_0001.fits", "M31_2"},
    {"panel folder re-spelt", std::nullopt, "/srv/imaging/ngc7000_2/Lights/frame_0003.fits", "NGC 7000_2"},
    {"panel range", std::nullopt, "/home/anna/Astro/Veil_1-3/Lights/frame_0001.fits", "Veil_1-3"},
    {"panel under a named folder", std::nullopt, "/home/anna/Astro/North America Nebula/Panel1/f_0001.fits",
     "North America Nebula Panel1"},
    {"panel under a designation", std::nullopt, "/srv/astro/M 31/Panel1/f_0001.fits", "M31"},
    {"panel words are processing words", std::nullopt, "/srv/astro/M 31/Panel 2/Light_0002.fits", "M31"},
    {"panel with nothing above", std::nullopt, "/Volumes/Astro/Panel3/f_0001.fits", "Panel3"},

    // Dates in folder names.
    {"dated known name", std::nullopt, "/home/anna/Astro/2023-10-01 Heart Nebula/Light_001.fits", "Heart Nebula"},
    {"dated other phrase", std::nullopt, "/home/anna/Astro/2023-10-01 Backyard test/Light_001.fits", ""},
    {"date joined by underscore", std::nullopt, "/home/anna/Astro/2023-10-01_M31/IMG_0001.fits", "2023-10-01_M31"},
    {"night folder under the target", std::nullopt, "/srv/astro/Sadr region/2023-09-12/Light_001.fits", "Sadr region"},

    // Generic, place, gear and filter folders, English and Polish.
    {"english folders", std::nullopt,
     "/Volumes/My Book/M 42 Orion Nebula/Backyard/ZWO ASI294MC Pro/L-Pro/Orion/Lights/2024-01-15/M42_Light_0001.fits",
     "M42"},
    {"polish folders", std::nullopt, "/mnt/d/Astrofotografia/M 101/KRAKÓW/PRÓBY/Ha/frame_0001.fits", "M101"},
    {"polish nothing", std::nullopt, "/mnt/d/Astrofotografia/Sierpc/sesja/frame_0001.fits", ""},
    {"gear", std::nullopt, "/srv/x/redcat51/asi2600mm/frame_0001.fits", ""},
    {"gear by containment", std::nullopt, "/srv/x/Lagoon amazing/frame_0001.fits", ""},
    {"gear month", std::nullopt, "/srv/x/December/frame_0001.fits", ""},

    // Path roots.
    {"my book stops the walk", std::nullopt, "/Volumes/My Book/Lights/frame_001.fits", ""},
    {"Astro stops the walk", std::nullopt, "/srv/Rosette/Astro/Lights/f_0001.fits", ""},
    {"astro does not", std::nullopt, "/srv/Rosette/astro/Lights/f_0001.fits", "Rosette"},

    // Ties, depth, relative paths, extensions.
    {"nearer folder wins a tie", std::nullopt, "/srv/Rosette Nebula/Heart Nebula/f_0001.fits", "Heart Nebula"},
    {"file name wins a tie", std::nullopt, "/srv/Pelican/Heart Nebula.fits", "Heart Nebula"},
    {"last extension only", std::nullopt, "/srv/x/Heart Nebula.2.fits", "Heart Nebula.2"},
    {"tenth folder", std::nullopt, "/srv/M 31/01/02/03/04/05/06/07/08/09/x_0001.fits", "M31"},
    {"eleventh folder", std::nullopt, "/srv/M 31/01/02/03/04/05/06/07/08/09/10/x_0001.fits", ""},
    {"dot-dot resolved", std::nullopt, "/srv/NGC 891/Lights/../../Veil/x_0001.fits", "Veil"},
    {"relative", std::nullopt, "Lights/../IC 1805/./x_0001.fits", "IC 1805"},
    {"no path", std::nullopt, "", ""},
};

// Turns an absent OBJECT into a null QString, so the row takes the same entry point as a frame
// with one. Both texts are decoded as UTF-8, which the Polish folder names and the Arabic-Indic
// digit depend on.
QString Guess(const FrameCase& c) {
  const QString object = c.object ? QString::fromUtf8(*c.object) : QString();
  return BatchTargetGuess::ObjectOrGuess(object, QString::fromUtf8(c.path));
}

// Uses EXPECT rather than ASSERT so that one wrong row does not hide the rows after it. The trace
// lives for one turn of the loop, which ties a failure to its own row.
void ExpectEveryFrame() {
  for (const FrameCase& c : kFrames) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Guess(c), QString::fromUtf8(c.want));
  }
}

// Tests that change the default locale must use this fixture, or the change would carry over into
// whatever runs next in the process.
class BatchTargetGuessTest : public testing::Test {
 protected:
  // Runs even when an ASSERT has ended the test early. It sets the C locale, not the locale that
  // was in force before the test.
  void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

}  // namespace

TEST_F(BatchTargetGuessTest, GuessesTheTargetOfRealLookingFrames) { ExpectEveryFrame(); }

// Locale-aware lower-casing would turn "LIGHT" into "lıght" here.
TEST_F(BatchTargetGuessTest, AnswersDoNotDependOnTheUsersLocale) {
  // Must come before the guesses: a default-constructed QLocale takes the default that is set at
  // that moment.
  QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
  // Checks that Turkish casing is really in force. With plain lower-casing the run below would
  // pass without proving anything, so the test stops here instead.
  ASSERT_EQ(QLocale().toLower("LIGHT"), QString::fromUtf8("lıght"));
  ExpectEveryFrame();
}

// Compares the threads with answers computed on one thread, not with the table's expected targets.
// A wrong guessing rule therefore fails the plain test, while this one fails when concurrent calls
// change an answer.
TEST_F(BatchTargetGuessTest, AnswersAreTheSameOnEveryThread) {
  std::vector<QString> expected;
  // Filled in table order, because the workers look up the answer for kFrames[i] at expected[i].
  for (const FrameCase& c : kFrames) expected.push_back(Guess(c));
  // One counter per thread, sized before the threads start and never resized, so the workers write
  // to separate elements and need no lock.
  std::vector<int> mismatches(8, 0);
  std::vector<std::thread> threads;
  // The thread number is captured by value because the loop goes on changing it. The rest is
  // captured by reference, which holds because the threads are joined before those locals go away.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // Twenty passes over the table give the threads time to overlap. Workers just count
      // differences; the gtest checks stay on the main thread.
      for (int round = 0; round < 20; ++round)
        for (std::size_t i = 0; i < std::size(kFrames); ++i)
          if (Guess(kFrames[i]) != expected[i]) ++mismatches[t];
    });
  // Joining comes before the counters are read, and a thread still joinable at its destruction
  // would end the process.
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

// Pins the scale that decides between path components: 100 for a designation, 60 for a known name,
// 0 with an empty name for no target. A leading date costs nothing, so "2023-10-01 - Heart Nebula"
// scores the same 60 as "Rosette".
TEST_F(BatchTargetGuessTest, ScoresComponents) {
  const struct {
    const char* component;
    // The name as it would be reported, not as written: "M 31" comes back as "M31", and the date
    // is gone from the dated nebula.
    const char* name;
    int score;
  } cases[] = {
      {"M 31", "M31", 100},
      {"2023-10-01 - Heart Nebula", "Heart Nebula", 60},
      {"2023-10-01 Backyard test", "", 0},
      {"2023-10-01", "", 0},
      {"Rosette", "Rosette", 60},
      {"Sun", "", 0},
      {"Pacman Nebula_stack", "", 0},
      {"2024-01-15_21-03-44_slot3", "", 0},
      {"Orion", "", 0},
      {"Lum", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.component);
    const auto got = BatchTargetGuess::ScoreTargetComponent(QString::fromUtf8(c.component));
    EXPECT_EQ(got.Name, QString::fromUtf8(c.name));
    EXPECT_EQ(got.Score, c.score);
  }
}

// Components run from the file upwards: the file name without its last extension, then the
// folders, nearest first. The walk ends at a root such as "Users", which is left out, whereas
// "srv" is an ordinary folder and stays in the list.
TEST_F(BatchTargetGuessTest, TakesPathsApartAsText) {
  // The lists need their own parentheses, since the preprocessor would take the commas inside the
  // braces as separators between macro arguments. Dots are cut from the file name alone:
  // "M31.Ha.fits" loses ".fits", the folder "b.c" stays whole.
  EXPECT_EQ(BatchTargetGuess::PathComponents("/srv/a/b.c/M31.Ha.fits"), (QStringList{"M31.Ha", "b.c", "a", "srv"}));
  EXPECT_EQ(BatchTargetGuess::PathComponents("/Users/anna/x.fits"), (QStringList{"x", "anna"}));
  EXPECT_EQ(BatchTargetGuess::PathComponents("/x.fits"), (QStringList{"x"}));
  // A lone slash still counts as a path with an empty file name and gives one empty entry; the
  // empty path further down gives no entry.
  EXPECT_EQ(BatchTargetGuess::PathComponents("/"), (QStringList{""}));
  // The doubled slash and "." vanish, ".." cancels "b", and ".hidden" is taken as an extension
  // with nothing before it, so the file name is empty.
  EXPECT_EQ(BatchTargetGuess::PathComponents("/srv//a/./b/../.hidden"), (QStringList{"", "a", "srv"}));
  EXPECT_EQ(BatchTargetGuess::PathComponents(""), QStringList());
}

// There are three outcomes to keep apart: a target, an empty string when the name has the DWARF
// form but says "unknown", and std::nullopt when it does not have that form.
TEST_F(BatchTargetGuessTest, ReadsDwarfNames) {
  // The name comes back as written, "M 42"; the frame table expects "M42" because the re-spelling
  // happens outside this call.
  EXPECT_EQ(BatchTargetGuess::DwarfTarget("M 42_15s80_Astro_20240115-203012345_12C"), QString("M 42"));
  EXPECT_EQ(BatchTargetGuess::DwarfTarget("Veil _10.5s60_Tele_20240115-2030123_-3c"), QString("Veil"));
  // The folder form is matched whatever its case, and the spaces around the target are trimmed.
  EXPECT_EQ(BatchTargetGuess::DwarfTarget("dwarf_raw_wide_ Pleiades _EXP_1.5_GAIN_60_2024-01-15"), QString("Pleiades"));
  // Comparing with an empty QString also proves that a value is present, because a disengaged
  // optional is unequal to it.
  EXPECT_EQ(BatchTargetGuess::DwarfTarget("DWARF_RAW_TELE_UNKNOWN_EXP_15_GAIN_80_1"), QString(""));
  EXPECT_EQ(BatchTargetGuess::DwarfTarget("M 42_15s80_Astro_20240115-203012345_12"), std::nullopt);
  EXPECT_EQ(BatchTargetGuess::DwarfTarget("DWARF_RAW_MID_M42_EXP_15_GAIN_80_1"), std::nullopt);
  // "$" would also match before a final line break; the text must end there.
  EXPECT_EQ(BatchTargetGuess::DwarfTarget("M 42_15s80_Astro_20240115-203012345_12C\n"), std::nullopt);
}

TEST_F(BatchTargetGuessTest, TellsPanelsDatesAndPhrases) {
  // A panel name needs text, an underscore and a number, or a closed range such as "1-3". "_2"
  // lacks the text, "M31_" the number and "M31_1-" the end of its range. Digits of other scripts
  // count as well.
  EXPECT_TRUE(BatchTargetGuess::IsPanelFolder("M31_2"));
  EXPECT_TRUE(BatchTargetGuess::IsPanelFolder("Veil_1-3"));
  EXPECT_TRUE(BatchTargetGuess::IsPanelFolder("Veil_٣"));
  EXPECT_FALSE(BatchTargetGuess::IsPanelFolder("_2"));
  EXPECT_FALSE(BatchTargetGuess::IsPanelFolder("M31_"));
  EXPECT_FALSE(BatchTargetGuess::IsPanelFolder("M31_1-"));
  EXPECT_FALSE(BatchTargetGuess::IsPanelFolder("M31_2\n"));
  EXPECT_FALSE(BatchTargetGuess::IsPanelFolder(""));
  // The panel number does not stop a designation from being recognised, but "Veil_2" is a panel
  // folder without being a designation.
  EXPECT_TRUE(BatchTargetGuess::IsDesignation("NGC7000_2"));
  EXPECT_FALSE(BatchTargetGuess::IsDesignation("Veil_2"));
  // The part before the underscore is re-spelt and the panel number put back unchanged. With
  // nothing before the underscore the text is returned as it came.
  EXPECT_EQ(BatchTargetGuess::NormalisePanelName("ngc7000_2"), QString("NGC 7000_2"));
  EXPECT_EQ(BatchTargetGuess::NormalisePanelName("_m31"), QString("_m31"));

  for (const char* date : {"2023-10-01", "01/10/2023", "1_2_23", " 1-2-3 ", "١٢-١٠-٢٠٢٣"}) {
    SCOPED_TRACE(date);
    EXPECT_TRUE(BatchTargetGuess::IsDateToken(QString::fromUtf8(date)));
  }
  // Near misses: two parts, four parts, a three-digit first part, a four-digit middle part, an
  // empty part, letters and no text.
  for (const char* notDate : {"2023-10", "2023-10-01-02", "123-10-01", "2023-2023-01", "2023--01", "a-b-c", ""}) {
    SCOPED_TRACE(notDate);
    EXPECT_FALSE(BatchTargetGuess::IsDateToken(QString::fromUtf8(notDate)));
  }
  EXPECT_EQ(BatchTargetGuess::LeadingDateToken(" 2023-10-01 M31"), QString("2023-10-01"));
  EXPECT_EQ(BatchTargetGuess::LeadingDateToken("M31 2023-10-01"), QString());
  EXPECT_TRUE(BatchTargetGuess::IsDateFolderName("2023-10-01 anything"));
  EXPECT_EQ(BatchTargetGuess::StripLeadingDate("2023-10-01 - Heart Nebula"), QString("Heart Nebula"));
  // Once the separators are removed no name is left, so the answer is std::nullopt and not an
  // empty name.
  EXPECT_EQ(BatchTargetGuess::StripLeadingDate("2023-10-01 -_/., "), std::nullopt);
  // A date joined to the name by an underscore is not a leading date, which is why the frame table
  // keeps "2023-10-01_M31" whole.
  EXPECT_EQ(BatchTargetGuess::StripLeadingDate("2023-10-01_M31"), std::nullopt);

  EXPECT_TRUE(BatchTargetGuess::IsDeepSkyPhrase("Sh2 x"));
  EXPECT_TRUE(BatchTargetGuess::IsDeepSkyPhrase("Veil"));
  EXPECT_FALSE(BatchTargetGuess::IsDeepSkyPhrase("Sun"));
  EXPECT_FALSE(BatchTargetGuess::IsDeepSkyPhrase("12345"));
  EXPECT_FALSE(BatchTargetGuess::IsDeepSkyPhrase("Veil master"));
  EXPECT_TRUE(BatchTargetGuess::IsDerivedImageName("Veil.001"));
  EXPECT_TRUE(BatchTargetGuess::IsDerivedImageName("Veil-٠٠١"));
  EXPECT_FALSE(BatchTargetGuess::IsDerivedImageName("Veil_01"));
  EXPECT_TRUE(BatchTargetGuess::IsKnownDeepSkyName(" The HEART NEBULA "));
}

// Length is no reason to refuse a name: 100000 letters come back uncut from OBJECT and from a
// folder. The loop then needs the calls to return, whatever they answer.
TEST_F(BatchTargetGuessTest, BadInputGetsAnAnswer) {
  const QString longName(100000, u'a');
  EXPECT_EQ(BatchTargetGuess::ObjectOrGuess(QString(), QString()), QString());
  EXPECT_EQ(BatchTargetGuess::ObjectOrGuess(longName, "/srv/x.fits"), longName);
  EXPECT_EQ(BatchTargetGuess::ObjectOrGuess(QString(), "/srv/" + longName + "/x_001.fits"), longName);

  // The long entries repeat separators, digits or fragments of the recognised patterns, the kind
  // of text on which a backtracking match or a recursive walk would take very long or run out of
  // stack.
  const QString inputs[] = {
      QString(),
      "",
      "   ",
      "/",
      "//",
      ".",
      "..",
      "/../..",
      QString(QChar(0)),
      QString::fromUtf8("\xed\xa0\x80"),  // a lone surrogate after decoding
      QString(1, QChar(0xD800)),
      longName,
      QString(100000, u'_'),
      QString(100000, u'/'),
      QString(100000, u'7'),
      "Light_" + QString(100000, u'x'),
      "Light_" + QString("_1").repeated(50000),
      QString("a_1").repeated(33333) + "s1_x_12345678-123456_1C",
      "DWARF_RAW_TELE_" + QString("_EXP_").repeated(20000),
      "M" + QString(100000, u'1'),
      "2023-10-01 " + longName,
      "Panel " + QString(100000, u'-'),
      QString("a/").repeated(50000) + "Light_M31_1s_Bin1.fits",
  };
  for (const QString& text : inputs) {
    // Cut to 40 characters, or a failure would print an input of 100000.
    SCOPED_TRACE(text.left(40).toStdString());
    (void)BatchTargetGuess::ObjectOrGuess(text, text);
    (void)BatchTargetGuess::TargetForFrame(text);
    (void)BatchTargetGuess::ScoreTargetComponent(text);
    (void)BatchTargetGuess::DwarfTarget(text);
    (void)BatchTargetGuess::IsDesignation(text);
    (void)BatchTargetGuess::IsPanelFolder(text);
    (void)BatchTargetGuess::NormalisePanelName(text);
    (void)BatchTargetGuess::IsDeepSkyPhrase(text);
    (void)BatchTargetGuess::IsProcessingFileName(text);
    (void)BatchTargetGuess::IsCalibrationType(text);
    (void)BatchTargetGuess::StripLeadingDate(text);
    // The file name plus at most ten folders. "a/" repeated 50000 times must still stop there,
    // matching the tenth and eleventh folder rows of the frame table.
    EXPECT_LE(BatchTargetGuess::PathComponents(text).size(), 11);
  }
}
