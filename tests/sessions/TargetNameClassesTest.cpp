/*
 * Pins the word lists used to classify folder and file names and the answers that the
 * BatchTargetGuess predicates give for sample names. The first test guards the lists themselves:
 * their sizes, no duplicates, and lower case where callers rely on it. The second runs a table of
 * names through the predicates, many of them in pairs that differ by one detail and get opposite
 * answers.
 */
#include <gtest/gtest.h>

#include <QSet>

#include "sessions/BatchTargetGuess.h"
#include "sessions/TargetNameClasses.h"

using namespace Brannic::App;
namespace Lists = Brannic::App::TargetNameClasses;

// The sizes are written out, so adding or removing a word means changing the number here as well.
// That makes a word lost or added by accident show up.
TEST(TargetNameClassesTest, ListsHoldTheirWordsOnceEach) {
  const struct {
    const char* name;
    const QStringList& words;
    int size;
  } lists[] = {
      {"ProcessingFilePrefixes", Lists::ProcessingFilePrefixes(), 7},
      {"ProcessingFolderTokens", Lists::ProcessingFolderTokens(), 37},
      {"CalibrationWords", Lists::CalibrationWords(), 10},
      {"GearWords", Lists::GearWords(), 43},
      {"CameraBrands", Lists::CameraBrands(), 10},
      {"FilterWords", Lists::FilterWords(), 30},
      {"FilterTokens", Lists::FilterTokens(), 9},
      {"LocationWords", Lists::LocationWords(), 28},
      {"LocationFragments", Lists::LocationFragments(), 4},
      {"ConstellationNames", Lists::ConstellationNames(), 34},
      {"GenericFolderWords", Lists::GenericFolderWords(), 49},
      {"PathRootNames", Lists::PathRootNames(), 17},
      {"KnownDeepSkyNames", Lists::KnownDeepSkyNames(), 23},
      {"DerivedImageWords", Lists::DerivedImageWords(), 15},
  };
  for (const auto& list : lists) {
    SCOPED_TRACE(list.name);
    EXPECT_EQ(list.words.size(), list.size);
    // A set drops duplicates, so a word listed twice makes it smaller than the list. With 7
    // prefixes and one repeated, it would hold 6.
    EXPECT_EQ(QSet<QString>(list.words.begin(), list.words.end()).size(), list.size);
    // Callers lower-case before they ask, so a word with a capital could
    // never match (path-root names are compared as they are).
    if (QStringView(u"PathRootNames") != QString::fromLatin1(list.name)) {
      for (const QString& word : list.words) EXPECT_EQ(word, word.toLower()) << word.toStdString();
    }
  }
}

namespace {
// Gives IsProcessingFileName the QStringView signature that the table's function pointer type
// needs.
bool IsProcessingFile(QStringView text) { return BatchTargetGuess::IsProcessingFileName(text.toString()); }
}  // namespace

TEST(TargetNameClassesTest, ClassifiesFolderNames) {
  using P = bool (*)(QStringView);
  // The near misses mark the edges of each rule. Calibration words may end in digits, even
  // non-ASCII ones, but "2flats" and "flat_001" fail. "dark_flat" is a processing folder yet no
  // calibration type. A camera brand counts in "canon 6d" but not in "my canon". "m31 ha" is a
  // filter name while "m31_ha" is not. A constellation with a further word after it is refused.
  // Path roots depend on case, so "Astro" matches and "astro" does not.
  const struct {
    const char* predicate;
    // Expects text that is already lower-cased for the predicates whose lists are in lower case.
    // The processing-file and path-root samples keep their capitals.
    P test;
    const char* text;
    bool want;
  } cases[] = {
      {"processing file", &IsProcessingFile, "Light_M31_300s_0001", true},
      {"processing file", &IsProcessingFile, "MasterDark_300s", true},
      {"processing file", &IsProcessingFile, "DarkFlat_1s", true},
      {"processing file", &IsProcessingFile, "M31_Ha_Stacked", true},
      {"processing file", &IsProcessingFile, "M31_Ha_0001", false},
      {"processing file", &IsProcessingFile, "lightning", false},
      {"processing folder", &BatchTargetGuess::IsProcessingFolderName, "dark_flat", true},
      {"processing folder", &BatchTargetGuess::IsProcessingFolderName, "m31/pixinsight", true},
      {"processing folder", &BatchTargetGuess::IsProcessingFolderName, "m31 st.2", true},
      {"processing folder", &BatchTargetGuess::IsProcessingFolderName, "starfield", false},
      {"processing folder", &BatchTargetGuess::IsProcessingFolderName, " -_./", false},
      {"processing folder", &BatchTargetGuess::IsProcessingFolderName, "", false},
      {"calibration", &BatchTargetGuess::IsCalibrationType, "flats2", true},
      {"calibration", &BatchTargetGuess::IsCalibrationType, "darkflats", true},
      {"calibration", &BatchTargetGuess::IsCalibrationType, "darkflat", true},
      {"calibration", &BatchTargetGuess::IsCalibrationType, "darks٣", true},
      {"calibration", &BatchTargetGuess::IsCalibrationType, "flat_001", false},
      {"calibration", &BatchTargetGuess::IsCalibrationType, "dark_flat", false},
      {"calibration", &BatchTargetGuess::IsCalibrationType, "2flats", false},
      {"gear", &BatchTargetGuess::IsGearName, "lagoon amazing", true},
      {"gear", &BatchTargetGuess::IsGearName, "december", true},
      {"gear", &BatchTargetGuess::IsGearName, "redcat 51", true},
      {"gear", &BatchTargetGuess::IsGearName, "sxvr-h694", true},
      {"gear", &BatchTargetGuess::IsGearName, "lagoon", false},
      {"camera", &BatchTargetGuess::IsCameraName, "canon 6d", true},
      {"camera", &BatchTargetGuess::IsCameraName, "my canon", false},
      {"filter", &BatchTargetGuess::IsFilterName, "m31 ha", true},
      {"filter", &BatchTargetGuess::IsFilterName, "l-enhance", true},
      {"filter", &BatchTargetGuess::IsFilterName, "nebula", true},
      {"filter", &BatchTargetGuess::IsFilterName, "m31 red", false},
      {"filter", &BatchTargetGuess::IsFilterName, "m31_ha", false},
      {"location", &BatchTargetGuess::IsLocationName, "kraków", true},
      {"location", &BatchTargetGuess::IsLocationName, "wieś", true},
      {"location", &BatchTargetGuess::IsLocationName, "nad biebrzą", false},
      {"location", &BatchTargetGuess::IsLocationName, "biebrza 2023", true},
      {"location", &BatchTargetGuess::IsLocationName, "backyard 2", false},
      {"constellation", &BatchTargetGuess::IsConstellation, "ursa major", true},
      {"constellation", &BatchTargetGuess::IsConstellation, "cephes", true},
      {"constellation", &BatchTargetGuess::IsConstellation, "ursa major widefield", false},
      {"generic", &BatchTargetGuess::IsGenericJunk, "astro", true},
      {"generic", &BatchTargetGuess::IsGenericJunk, "próby", true},
      {"generic", &BatchTargetGuess::IsGenericJunk, "ekspertymenty", true},
      {"generic", &BatchTargetGuess::IsGenericJunk, "astro 2023", false},
      {"path root", &BatchTargetGuess::IsPathRoot, "Astro", true},
      {"path root", &BatchTargetGuess::IsPathRoot, "astro", false},
      {"path root", &BatchTargetGuess::IsPathRoot, "My Book", true},
      {"path root", &BatchTargetGuess::IsPathRoot, "my book", false},
      {"path root", &BatchTargetGuess::IsPathRoot, "Users", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.predicate) + ": " + c.text);
    // The samples hold Polish letters and an Arabic digit, so they must be decoded as UTF-8;
    // Latin-1 would break "kraków" and "wieś" into other characters. The predicate gets only a
    // view, and the temporary QString behind it lives until the call has returned.
    EXPECT_EQ(c.test(QString::fromUtf8(c.text)), c.want);
  }
}
