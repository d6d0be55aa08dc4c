/*
 * Checks how a rig is read from a FITS header, put into words, compared with another rig and
 * tallied over many frames. FromHeader fills a GearSignature, and SameRig compares names, focal
 * lengths and pixel pitches, where an unknown value on either side does not speak against a match.
 * GearVariants::Compute folds frames of one rig into a variant with a count and a time span.
 * Number texts follow the default locale, so the tests that check them set a culture first.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

#include <QLocale>

#include "engine/image/HeaderMap.h"
#include "sessions/GearSignature.h"
#include "sessions/GearVariants.h"
#include "tests/sessions/ScopedCulture.h"

using namespace Brannic::App;
using Brannic::Engine::HeaderMap;
using Brannic::Engine::UtcTime;
using Corvane::Test::ScopedCulture;

namespace {

HeaderMap Header(std::initializer_list<std::pair<const char*, const char*>> entries) {
  HeaderMap header;
  for (const auto& [key, value] : entries) header.Set(key, value);
  return header;
}

// The argument order differs from the aggregate's own, where width and height come before binning.
// Height keeps its default.
GearSignature Rig(const char* telescope, const char* camera, double focal, double pixel, int binning = 1,
                  int width = 0) {
  GearSignature s;
  s.Telescope = telescope;
  s.Camera = camera;
  s.FocalLength = focal;
  s.PixelSize = pixel;
  s.Binning = binning;
  s.Width = width;
  return s;
}

const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);
const QLocale kGerman(QLocale::German, QLocale::Germany);

}  // namespace

// Numbers must be finite and use a decimal point; anything else leaves the default, 0 for sizes
// and 1 for the binning. Pixel counts and binning are cut toward zero, 4144.9 to 4144 and -2.5 to
// -2, and the int range applies to the cut value: 2147483647.9 still fits, 2147483648 does not.
// Header keys match in either letter case, as "telescop" shows.
TEST(GearSignatureTest, FromHeaderReadsTrimmedNamesAndFiniteNumbers) {
  struct Case {
    const char* name;
    HeaderMap header;
    GearSignature want;
  } cases[] = {
      {"nothing", Header({}), GearSignature{}},
      {"blank names", Header({{"TELESCOP", "   "}, {"INSTRUME", ""}}), GearSignature{}},
      {"trimmed names, numbers with blanks",
       Header({{"telescop", "  RedCat 51 "}, {"INSTRUME", "ZWO ASI2600MC Pro"}, {"FOCALLEN", " 250 "},
               {"XPIXSZ", "3.76"}, {"NAXIS1", "6248"}, {"NAXIS2", "4176"}, {"XBINNING", "2"}}),
       GearSignature{"RedCat 51", "ZWO ASI2600MC Pro", 250, 3.76, 6248, 4176, 2}},
      {"fractions dropped", Header({{"NAXIS1", "4144.9"}, {"NAXIS2", "-2.5"}, {"XBINNING", "2.9"}}),
       GearSignature{"", "", 0, 0, 4144, -2, 2}},
      {"not numbers", Header({{"FOCALLEN", "250mm"}, {"XPIXSZ", "3,76"}, {"NAXIS1", "x"}, {"XBINNING", "two"}}),
       GearSignature{}},
      {"non-finite numbers are no numbers",
       Header({{"FOCALLEN", "NaN"}, {"XPIXSZ", "Infinity"}, {"NAXIS1", "-Infinity"}, {"XBINNING", "nan"}}),
       GearSignature{}},
      {"out of int range", Header({{"NAXIS1", "2147483648"}, {"NAXIS2", "1e300"}, {"XBINNING", "-3e9"}}),
       GearSignature{}},
      {"int range edge", Header({{"NAXIS1", "2147483647.9"}, {"NAXIS2", "-2147483648.5"}}),
       GearSignature{"", "", 0, 0, 2147483647, -2147483647 - 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GearSignature::FromHeader(c.header), c.want);
  }
}

TEST(GearSignatureTest, EmptySignatureIsUnknownAndMatchesAnyRig) {
  // An image width alone does not make a signature known, so this one counts as empty.
  const GearSignature none = GearSignature::FromHeader(Header({{"NAXIS1", "100"}}));
  EXPECT_FALSE(GearSignature::Known(none));
  EXPECT_EQ(GearSignature::Describe(none), "unknown gear");
  const GearSignature rigs[] = {Rig("RedCat 51", "ASI2600MC", 250, 3.76), Rig("", "", 0, 0),
                                Rig("Unknown", "UNKNOWN", 1000, 9)};
  for (const auto& rig : rigs) {
    SCOPED_TRACE(GearSignature::Describe(rig).toStdString());
    EXPECT_TRUE(GearSignature::SameRig(none, rig));
    EXPECT_TRUE(GearSignature::SameRig(rig, none));
  }
  EXPECT_FALSE(GearSignature::Known(Rig("unKNown", "", 0, 0)));
  EXPECT_TRUE(GearSignature::Known(Rig("", "x", 0, 0)));
  EXPECT_TRUE(GearSignature::Known(Rig("", "", 0, 0.1)));
}

TEST(GearSignatureTest, NamedRefusesOnlyEmptyAndUnknownInAsciiCase) {
  struct Case {
    const char* name;
    QString text;
    bool named;
  } cases[] = {
      {"empty", QString(), false},
      {"lower", "unknown", false},
      {"mixed case", "UnKnOwN", false},
      {"blank around", " unknown", true},  // names come trimmed; a blank is no part of "unknown"
      {"longer", "unknowns", true},
      {"Kelvin sign", QString::fromUtf16(u"un\u212Anown"), true},  // folds to "k" only by Unicode rules
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GearSignature::Named(c.text), c.named);
    GearSignature rig;
    rig.Telescope = c.text;
    EXPECT_EQ(GearSignature::Describe(rig), c.named ? c.text : QString("unknown gear"));
  }
}

// A stated pitch may or may not include the binning, so both readings are candidates: 7.52 at
// binning 2 gives 3.76 and 7.52. Binning 0 counts as 1, and a pitch of 0 gives no candidate.
// Sensor widths are pitch times pixels over 1000: 4 x 3000 gives 12, and binning 2 adds the
// doubled 24.
TEST(GearSignatureTest, PitchesAndSensorWidthsFollowTheBinning) {
  EXPECT_EQ(GearSignature::PixelPitches(Rig("", "", 0, 7.52, 2)), (std::vector<double>{3.76, 7.52}));
  EXPECT_EQ(GearSignature::PixelPitches(Rig("", "", 0, 3.76, 1)), (std::vector<double>{3.76}));
  EXPECT_EQ(GearSignature::PixelPitches(Rig("", "", 0, 3.76, 0)), (std::vector<double>{3.76}));
  EXPECT_TRUE(GearSignature::PixelPitches(Rig("", "", 0, 0, 2)).empty());
  EXPECT_EQ(GearSignature::SensorWidths(Rig("", "", 0, 3.76, 1, 6000)), (std::vector<double>{22.56}));
  EXPECT_EQ(GearSignature::SensorWidths(Rig("", "", 0, 4, 2, 3000)), (std::vector<double>{12, 24}));
  EXPECT_TRUE(GearSignature::SensorWidths(Rig("", "", 0, 3.76, 1, 0)).empty());
  EXPECT_TRUE(GearSignature::SensorWidths(Rig("", "", 0, 0, 1, 6000)).empty());

  // A binned frame that states its binned pitch is the same rig as an unbinned one.
  EXPECT_TRUE(GearSignature::SameRig(Rig("RedCat", "ASI", 250, 7.52, 2), Rig("RedCat", "ASI", 250, 3.76, 1)));
  EXPECT_TRUE(GearSignature::SameRig(Rig("RedCat", "ASI", 250, 3.76, 1), Rig("RedCat", "ASI", 250, 7.52, 2)));
  // At binning 1 the pitch 7.52 has a single reading, which is not 3.76.
  EXPECT_FALSE(GearSignature::SameRig(Rig("RedCat", "ASI", 250, 7.52, 1), Rig("RedCat", "ASI", 250, 3.76, 1)));
}

TEST(GearSignatureTest, SameRigToleratesTwoPercentFocalLengthRelativeToTheSecond) {
  struct Case {
    const char* name;
    double a, b;
    bool same;
  } cases[] = {
      {"400 vs 407.9", 400, 407.9, true},    // 7.9 / 407.9 = 0.0194
      {"408.5 vs 400", 408.5, 400, false},   // 8.5 / 400 = 0.02125
      {"408 vs 400", 408, 400, true},        // exactly 2 %
      {"unknown first", 0, 400, true},
      {"unknown second", 400, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GearSignature::SameRig(Rig("", "", c.a, 0), Rig("", "", c.b, 0)), c.same);
  }
  // Pixel pitches within 1 %, relative to the second.
  EXPECT_TRUE(GearSignature::SameRig(Rig("", "", 0, 3.80), Rig("", "", 0, 3.77)));
  // 0.04 / 3.76 is 1.06 %, just over the limit, while 0.03 / 3.77 above is 0.8 %.
  EXPECT_FALSE(GearSignature::SameRig(Rig("", "", 0, 3.80), Rig("", "", 0, 3.76)));
}

// Names are reduced to lowercase ASCII letters and digits and match if one contains the other, so
// zwoasi2600mcpro matches asi2600mc while asi294mc does not. An empty, unknown or generic name
// says nothing about the device and matches the other name. "Telescope Simulator" is not generic
// and therefore differs from "RedCat 51".
TEST(GearSignatureTest, NamesCompareByNormalisedFormAndGenericNames) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"Telescope Simulator", "RedCat 51", false},
      {"Telescope", "RedCat 51", true},
      {"Telescope (ASCOM)", "RedCat 51", true},
      {"Camera 2", "ASI2600MC", true},
      {"ZWO ASI2600MC Pro", "ASI2600MC", true},
      {"asi-2600 mc", "ASI2600MC", true},
      {"ASI294MC", "ASI2600MC", false},
      {"", "ASI2600MC", true},
      {"---", "ASI2600MC", true},  // normalises to empty
      {"UNKNOWN", "ASI2600MC", true},
      {"Äsi", "si", true},  // non-ASCII letters are dropped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(GearSignature::SameName(c.a, c.b), c.same);
    EXPECT_EQ(GearSignature::SameName(c.b, c.a), c.same);
  }
  EXPECT_EQ(GearSignature::NormalizeName("ZWO ASI2600MC-Pro (1)"), "zwoasi2600mcpro1");
  EXPECT_EQ(GearSignature::NormalizeName(QString()), "");
  const char* generic[] = {"Telescope (ASCOM)", "Camera 2", "CCD Camera", "Main-Scope", "Simulator 12", "unknown"};
  for (const char* name : generic) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(GearSignature::IsGenericDeviceName(name));
  }
  // One word beyond the stock wording makes a name specific, as in "ZWO Camera" or "Camera 2 Pro".
  // Empty text is not generic either; SameName lets it match all the same.
  const char* specific[] = {"Telescope Simulator", "ASCOM", "ZWO Camera", "", "Camera 2 Pro", "2Camera"};
  for (const char* name : specific) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(GearSignature::IsGenericDeviceName(name));
  }
}

// Swapping the arguments can change the answer: 98 against 100 is off by 2 %, 100 against 98 by
// 2.04 %. A reference of 0 fails even for equal values.
TEST(GearSignatureTest, WithinIsRelativeToTheReference) {
  EXPECT_TRUE(GearSignature::Within(102, 100, 0.02));
  EXPECT_FALSE(GearSignature::Within(100, 98, 0.02));  // 2 / 98
  EXPECT_FALSE(GearSignature::Within(0, 0, 1));
  const double values[] = {3.0, 5.0};
  EXPECT_TRUE(GearSignature::MatchesAny(values, 5.04, 0.01));
  EXPECT_FALSE(GearSignature::MatchesAny(values, 4.0, 0.01));
  // An empty list stands for an unknown value, so it agrees with the other list even at tolerance
  // 0.
  EXPECT_TRUE(GearSignature::CloseEnoughAny({}, values, 0));
  EXPECT_TRUE(GearSignature::CloseEnoughAny(values, {}, 0));
}

TEST(GearSignatureTest, DescribeAndIdentityFollowTheUsersCulture) {
  struct Case {
    const char* name;
    QLocale locale;
    GearSignature rig;
    QString description;
    // Normalised telescope and camera, focal length, pixel size and binning, joined by the
    // character 0x1F. The expected literals are split after the escape because a hex escape takes
    // in every hex digit that follows, so the 250 or the "ca" of "cam" would become part of it.
    QString identity;
  } cases[] = {
      {"full", kEnglish, Rig(" RedCat 51", "ZWO ASI2600MC Pro", 250, 3.76),
       " RedCat 51 250mm ZWO ASI2600MC Pro", QString("redcat51\x1Fzwoasi2600mcpro\x1F" "250.00\x1F" "3.76\x1F" "1")},
      {"de, no grouping", kGerman, Rig("RC8", "", 1600, 0, 2), "RC8 1600mm",
       QString("rc8\x1F\x1F" "1600,00\x1F" "0,00\x1F" "2")},
      {"halves away from zero", kEnglish, Rig("", "", 249.5, 0.125), "250mm",
       QString("\x1F\x1F" "249.50\x1F" "0.13\x1F" "1")},
      {"unknown names left out", kEnglish, Rig("unknown", "Cam", 0, 0), "Cam",
       QString("unknown\x1F" "cam\x1F" "0.00\x1F" "0.00\x1F" "1")},
      {"nothing known", kGerman, GearSignature{}, "unknown gear", QString("\x1F\x1F" "0,00\x1F" "0,00\x1F" "1")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedCulture culture(c.locale);
    EXPECT_EQ(GearSignature::Describe(c.rig), c.description);
    EXPECT_EQ(GearSignature::GearIdentity(c.rig), c.identity);
  }
}

namespace {

// Compute reads its items through two accessors, so a plain pair of gear and time is enough.
struct Frame {
  GearSignature gear;
  UtcTime time;
};

UtcTime Minute(int m) { return UtcTime(std::chrono::minutes(m)); }

std::vector<GearVariant> Variants(const std::vector<Frame>& frames) {
  // The stated return type makes the first lambda return a reference; without it, each call would
  // return a copy.
  return GearVariants::Compute(
      frames, [](const Frame& f) -> const GearSignature& { return f.gear; }, [](const Frame& f) { return f.time; });
}

}  // namespace

TEST(GearVariantsTest, MostFramesFirstTiesKeepTheirOrder) {
  const GearSignature a = Rig("RedCat 51", "ASI2600MC", 250, 3.76);
  const GearSignature b = Rig("Esprit 100", "ASI2600MC", 550, 3.76);
  std::vector<Frame> frames;
  for (int i = 0; i < 3; ++i) frames.push_back({a, Minute(10 + i)});
  for (int i = 0; i < 5; ++i) frames.push_back({b, Minute(20 + i)});
  // Added last but earliest in time, so First must be the smallest time and not the first one met:
  // a has 4 frames from minute 1 to 12, behind b with 5.
  frames.push_back({a, Minute(1)});
  const auto variants = Variants(frames);
  ASSERT_EQ(variants.size(), 2u);
  EXPECT_EQ(variants[0].Signature, b);
  EXPECT_EQ(variants[0].Count, 5);
  EXPECT_EQ(variants[1].Signature, a);
  EXPECT_EQ(variants[1].Count, 4);
  EXPECT_EQ(variants[1].First, Minute(1));
  EXPECT_EQ(variants[1].Last, Minute(12));

  const auto tied = Variants({{a, Minute(0)}, {b, Minute(0)}, {b, Minute(0)}, {a, Minute(0)}});
  ASSERT_EQ(tied.size(), 2u);
  EXPECT_EQ(tied[0].Signature, a);
  EXPECT_EQ(tied[1].Signature, b);
}

// The signatures of each case form one rig, and the variant keeps the one with the most filled
// fields: sparse has 1, detailed 3, binned and unbinned 5 each. A tie goes to the smaller binning,
// and since 0 is read as 1, zeroBin does not displace unbinned.
TEST(GearVariantsTest, KeepsTheMostDetailedSignatureAndTheSmallerBinning) {
  const GearSignature sparse = Rig("RedCat 51", "", 0, 0);
  const GearSignature detailed = Rig("RedCat 51", "ASI2600MC", 250, 0);
  const GearSignature binned = Rig("RedCat 51", "ASI2600MC", 250, 7.52, 2, 3000);
  const GearSignature unbinned = Rig("RedCat 51", "ASI2600MC", 250, 3.76, 1, 6000);
  const GearSignature zeroBin = Rig("RedCat 51", "ASI2600MC", 250, 3.76, 0, 6000);
  struct Case {
    const char* name;
    std::vector<GearSignature> order;
    GearSignature want;
  } cases[] = {
      {"more detail wins", {sparse, detailed}, detailed},
      {"less detail loses", {detailed, sparse}, detailed},
      {"smaller binning wins a tie", {binned, unbinned}, unbinned},
      {"larger binning loses a tie", {unbinned, binned}, unbinned},
      {"binning 0 counts as 1", {unbinned, zeroBin}, unbinned},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Frame> frames;
    for (const auto& s : c.order) frames.push_back({s, Minute(0)});
    const auto variants = Variants(frames);
    ASSERT_EQ(variants.size(), 1u);
    EXPECT_EQ(variants[0].Signature, c.want);
    EXPECT_EQ(variants[0].Count, static_cast<int>(c.order.size()));
  }
}

TEST(GearVariantsTest, DescribeCountsEachVariant) {
  ScopedCulture culture(kEnglish);
  const GearSignature a = Rig("RedCat 51", "ASI2600MC", 250, 3.76);
  std::vector<Frame> frames(12, Frame{a, Minute(0)});
  // The pixel size 0.5 keeps these frames apart, as a wholly empty signature would match the
  // RedCat rig. Describe does not print pixel sizes, so they still read as unknown gear.
  for (int i = 0; i < 3; ++i) frames.push_back({Rig("", "", 0, 0.5), Minute(0)});
  EXPECT_EQ(GearVariants::Describe(Variants(frames)), QString::fromUtf8("12× RedCat 51 250mm ASI2600MC, 3× unknown gear"));
  EXPECT_EQ(GearVariants::Describe({}), "");
  // Detail counts the two names, focal length, pixel size and width. Binning 1 adds nothing, and
  // the name "unknown" counts as missing.
  EXPECT_EQ(GearVariants::GearDetail(Rig("a", "b", 1, 1, 1, 1)), 5);
  EXPECT_EQ(GearVariants::GearDetail(Rig("unknown", "", 0, 0, 1, 0)), 0);
}
