/*
 * Sorts folder and file names into classes such as gear, filter, location or calibration by
 * comparing them with fixed word lists. Each test builds a WordSet (whole text equal) or WordScan
 * (prefix or substring) from its list on the first call and keeps it. These hold views into the
 * list's strings, which is why the lists are constant function statics. Matching is by exact
 * UTF-16 units, so callers pass text already in lower case; IsProcessingFileName lowers its own,
 * and IsPathRoot wants the name unchanged. Empty text belongs to no class.
 */
#include "sessions/TargetNameClasses.h"

#include "sessions/BatchTargetGuess.h"
#include "sessions/TargetGuessText.h"

namespace Brannic::App {

// The lists are copied as users' folders spell them, misspellings included
// ("cephes", "registar", "ekspertymenty"): they match real folder names, not a
// dictionary.
namespace TargetNameClasses {

// The underscore keeps 'light_' from taking a name like 'lightning.fit'; 'master' has none, so
// 'masterflat.fit' matches too.
const QStringList& ProcessingFilePrefixes() {
  static const QStringList words = {"light_", "flat_", "dark_", "bias_", "master", "bpm", "darkflat"};
  return words;
}

// Compared with single tokens, so an entry holding a blank, '-', '_', '.' or '/' could never
// match.
const QStringList& ProcessingFolderTokens() {
  static const QStringList words = {
      "light",      "lights",      "dark",     "darks",   "flat",    "flats",   "bias",  "biases",
      "darkflat",   "registered",  "retina",   "master",  "calibration", "pixinsight", "export",
      "session",    "lpc",         "cbg",      "csc",     "mod",     "st",      "alog",  "aligned",
      "process",    "processing",  "new",      "folder",  "fits",    "stacked", "star",  "stars",
      "integration", "dbe",        "noise",    "mosaic",  "pane",    "panel"};
  return words;
}

// The text is cut at its first digit before the lookup, so plain words without digits belong here.
const QStringList& CalibrationWords() {
  static const QStringList words = {"bias",   "dark",   "flat",     "light",    "darks",
                                    "flats",  "biases", "lights",   "darkflat", "darkflats"};
  return words;
}

// Found anywhere in a text, even inside another word, so each short entry added here widens the
// class a good deal.
const QStringList& GearWords() {
  static const QStringList words = {
      "asi0",    "asi1",     "asi2",      "asi3",     "asi5",    "asi6",    "asi7",      "asi8",
      "asi9",    "zwo",      "qhy",       "atik",     "sx",      "fli",     "sbig",      "canon",
      "nikon",   "sony",     "ioptron",   "cem",      "eqmod",   "eq6",     "heq5",      "az",
      "esprit",  "explore",  "gt81",      "gt-81",    "samyang", "takahashi", "fsq",     "redcat",
      "william", "sharpstar", "askar",    "svbony",   "asi",     "qh",      "mount",     "focuser",
      "guider",  "guide",    "rotator"};
  return words;
}

const QStringList& CameraBrands() {
  static const QStringList words = {"asi", "qhy", "zwo", "atik", "sx", "fli", "sbig", "canon", "nikon", "sony"};
  return words;
}

// Single letters and colours are acceptable here because the whole text has to equal the entry.
const QStringList& FilterWords() {
  static const QStringList words = {
      "l",    "r",     "g",     "b",     "h",     "ha",     "ir",     "o3",        "s2",        "uv",
      "clc",  "lum",   "oii",   "red",   "sii",   "uul",    "uhc",    "lext",      "oiii",      "blue",
      "lpro", "green", "l-enh", "l-pro", "l-ext", "ir-cut", "nebula", "l-enhance", "luminance", "narrowband"};
  return words;
}

// Leaves out the single letters and colours of FilterWords, which would be too common as one word
// among several: 'm42 ha' is a filter name, 'red rosette' is not.
const QStringList& FilterTokens() {
  static const QStringList words = {"ha", "uv", "lum", "sii", "lext", "oiii", "lpro", "l-ext", "l-pro"};
  return words;
}

// Accents are not folded in the comparison, hence both 'krakow' and 'kraków'.
const QStringList& LocationWords() {
  static const QStringList words = {
      "dom",     "hel",      "home",     "wies",      "wieś",      "city",      "biele",
      "sopot",   "warsaw",   "poznan",   "garden",    "piaski",    "krakow",    "kraków",
      "balkon",  "sierpc",   "gdansk",   "miasto",    "ameryka",   "biebrza",   "podkowa",
      "backyard", "warszawa", "balkonowa", "bielefeld", "lubiatowo", "california", "observatory"};
  return words;
}

// Only long, distinctive names suit a substring search; 'dom' from LocationWords would also be
// found in 'random'.
const QStringList& LocationFragments() {
  static const QStringList words = {"warszawa", "biebrza", "california", "sierpc"};
  return words;
}

// Two-word names need exactly one blank between the words: 'ursa_major' does not match.
const QStringList& ConstellationNames() {
  static const QStringList words = {
      "leo",        "lyra",       "aries",     "cetus",      "draco",      "orion",      "virgo",
      "aquila",     "auriga",     "cancer",    "carina",     "cephes",     "cygnus",     "gemini",
      "pisces",     "taurus",     "cepheus",   "lacerta",    "pegasus",    "perseus",    "eridanus",
      "hercules",   "scorpius",   "andromeda", "centaurus",  "monoceros",  "vulpecula",  "cassiopeia",
      "ursa major", "ursa minor", "canis major", "canis minor", "sagittarius", "camelopardalis"};
  return words;
}

const QStringList& GenericFolderWords() {
  static const QStringList words = {
      "new",         "cal",         "bias",        "data",         "dane",          "flat",
      "inne",        "live",        "misc",        "skra",         "test",          "astro",
      "darks",       "files",       "other",       "pliki",        "proby",         "próby",
      "rozne",       "sesja",       "trial",       "backup",       "comets",        "folder",
      "images",      "komety",      "master",      "photos",       "public",        "archive",
      "backups",     "catalog",     "katalog",     "session",      "archiwum",      "pictures",
      "roznosci",    "warsztat",    "astrophoto",  "astrozjazd",   "calibration",   "eksperyment",
      "export_2025", "photography", "podsumowanie", "ekspertymenty", "astrocollector", "astrofotografia",
      "calibration-frames"};
  return words;
}

// Case matters here: 'Users' and 'home' match, 'users' and 'Home' do not.
const QStringList& PathRootNames() {
  static const QStringList words = {"k",    "mnt",   "opt",     "run",     "tmp",     "usr",
                                    "var",  "home",  "root",    "Astro",   "Users",   "media",
                                    "Desktop", "My Book", "Volumes", "Documents", "Downloads"};
  return words;
}

const QStringList& KnownDeepSkyNames() {
  static const QStringList words = {
      "horse head",    "horsehead",  "heart and soul", "heart nebula", "soul nebula", "cocoon nebula",
      "bubble nebula", "elephant",   "rosette",        "pelican",      "flaming star", "waning crescent",
      "crescent nebula", "lagoon",   "trifid",         "eagle",        "omega",       "veil",
      "north america", "sadr",       "gamma cassiopeia", "iris",       "ic 405"};
  return words;
}

// Short forms reach further in a substring search: 'stack' is also found in 'stacked', and
// 'combine' in 'combined'.
const QStringList& DerivedImageWords() {
  static const QStringList words = {"combine", "integrate", "attempt", "master",   "stack",
                                    "lpc",     "cbg",       "csc",     "wcs",      "session",
                                    "drizzle", "registar",  "registered", "aligned", "bpm"};
  return words;
}

}  // namespace TargetNameClasses

namespace {

using namespace TargetNameClasses;
using TargetGuessText::WordScan;
using TargetGuessText::WordSet;

}  // namespace

// Either test is enough: 'Light_001.fit' passes by its prefix, 'm42_stacked.fit' by its token
// 'stacked'. The token test expects lower case, so it gets the lowered copy.
bool BatchTargetGuess::IsProcessingFileName(const QString& text) {
  static const WordScan prefixes(ProcessingFilePrefixes());
  const QString lower = TargetGuessText::Lower(text);
  return prefixes.StartOf(lower) || IsProcessingFolderName(lower);
}

bool BatchTargetGuess::IsProcessingFolderName(QStringView lower) {
  static const WordSet tokens(ProcessingFolderTokens());
  qsizetype start = 0;
  // Runs one step past the last character so that the end of the text closes the final token like
  // a separator. 'm42-flats' yields 'm42' at index 3 and 'flats' at index 9.
  for (qsizetype i = 0; i <= lower.size(); ++i) {
    if (i < lower.size()) {
      const QChar c = lower[i];
      if (c != u' ' && c != u'-' && c != u'_' && c != u'.' && c != u'/') continue;
    }
    // Neighbouring separators, or one at either end, leave an empty token, which is skipped.
    if (i > start && tokens.Contains(lower.mid(start, i - start))) return true;
    start = i + 1;
  }
  return false;
}

bool BatchTargetGuess::IsCalibrationType(QStringView lower) {
  static const WordSet words(CalibrationWords());
  // 'flats2' is a calibration folder; a leading digit cuts nothing.
  const qsizetype digit = TargetGuessText::FirstDigit(lower);
  // Everything from the digit on is dropped, but a separator before it stays: 'dark10 300s'
  // becomes 'dark' and matches, 'dark_10' becomes 'dark_' and does not.
  return words.Contains(digit > 0 ? lower.left(digit) : lower);
}

bool BatchTargetGuess::IsGearName(QStringView lower) {
  // Plain substring search: 'lagoon amazing' holds the gear word "az".
  static const WordScan words(GearWords());
  return words.FoundIn(lower) || IsCameraName(lower);
}

// Narrower than IsGearName, as the brand has to open the text: 'canon 6d' is a camera name, 'old
// canon' is only gear.
bool BatchTargetGuess::IsCameraName(QStringView lower) {
  static const WordScan brands(CameraBrands());
  return brands.StartOf(lower);
}

bool BatchTargetGuess::IsFilterName(QStringView lower) {
  static const WordSet words(FilterWords());
  static const WordSet tokens(FilterTokens());
  if (words.Contains(lower)) return true;
  // Splits at blanks only, so 'm42_ha' stays one word and does not match.
  for (const QStringView word : lower.tokenize(u' ', Qt::SkipEmptyParts))
    if (tokens.Contains(word)) return true;
  return false;
}

bool BatchTargetGuess::IsLocationName(QStringView lower) {
  static const WordSet words(LocationWords());
  static const WordScan fragments(LocationFragments());
  return words.Contains(lower) || fragments.FoundIn(lower);
}

bool BatchTargetGuess::IsConstellation(QStringView lower) {
  static const WordSet words(ConstellationNames());
  return words.Contains(lower);
}

// Equality keeps a folder that merely contains such a word out of this class: 'test' is junk,
// 'test m31' is not.
bool BatchTargetGuess::IsGenericJunk(QStringView lower) {
  static const WordSet words(GenericFolderWords());
  return words.Contains(lower);
}

bool BatchTargetGuess::IsPathRoot(QStringView folderName) {
  static const WordSet words(PathRootNames());
  return words.Contains(folderName);
}

}  // namespace Brannic::App
