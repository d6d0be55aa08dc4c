#include "sessions/BatchTargetGuess.h"

#include <QDir>
#include <QVarLengthArray>

#include "sessions/BatchTargetNames.h"
#include "sessions/TargetGuessText.h"
#include "sessions/TargetNameClasses.h"

namespace Brannic::App {
namespace {

using TargetGuessText::DigitCount;

// Inside the guesser, the path where nothing scored; the public operations
// turn it into an empty text.
constexpr QStringView kUnknown = u"Unknown";  // a view: no static QString to initialise

constexpr int kDesignationScore = 100;
constexpr int kPhraseScore = 60;
// A DWARF capture names its target in the file or folder name, so even a
// target that scores nothing as a phrase ('Sun') beats ordinary folders.
constexpr int kDwarfFloorScore = 50;
// Folders above the frame that can name its target.
constexpr int kMaxFolderComponents = 10;

// The seven expressions of the guesser: Unicode digits and white space, and
// \z where a pattern ends at the end of the text ("$" would also match before
// a final line break).
constexpr auto kUnicode = QRegularExpression::UseUnicodePropertiesOption;
constexpr auto kIgnoreCase = QRegularExpression::CaseInsensitiveOption;

bool IsUnknown(QStringView text) {
  static constexpr char16_t kWord[] = u"unknown";
  if (text.size() != 7) return false;
  for (qsizetype i = 0; i < 7; ++i) {
    char16_t c = text[i].unicode();
    if (c >= u'A' && c <= u'Z') c = char16_t(c + (u'a' - u'A'));
    if (c != kWord[i]) return false;
  }
  return true;
}

// The text after the last '/', or the whole text.
QStringView LastComponent(QStringView path) { return path.mid(path.lastIndexOf(u'/') + 1); }

// A file name less the text from its last '.' ('M31.Ha.fits' -> 'M31.Ha').
QStringView WithoutExtension(QStringView name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot < 0 ? name : name.left(dot);
}

// The folder holding a cleaned absolute path; std::nullopt for a root ("/",
// "C:/"), the only cleaned paths that end in '/'.
std::optional<QStringView> ParentPath(QStringView path) {
  if (path.isEmpty() || path.endsWith(u'/')) return std::nullopt;
  const qsizetype slash = path.lastIndexOf(u'/');
  if (slash < 0) return std::nullopt;
  // The first '/' belongs to the root and stays.
  const bool rootSlash = path.indexOf(u'/') == slash;
  return path.left(rootSlash ? slash + 1 : slash);
}

// Whether a path holds something QDir::cleanPath would change: "//", "/."
// (which also catches "/./" and "/../"), a final '/' or a native separator.
bool NeedsCleaning(const QString& path) {
  if (path.endsWith(u'/')) return true;
  for (qsizetype i = 0; i + 1 < path.size(); ++i)
    if (path[i] == u'/' && (path[i + 1] == u'/' || path[i + 1] == u'.')) return true;
  return QDir::separator() != u'/' && path.contains(QDir::separator());
}

// Only text: no file system access beyond the current folder for a relative
// path.
QString AbsolutePath(const QString& path) {
  if (path.isEmpty()) return {};
#ifdef Q_OS_WIN
  const bool absolute = QDir::isAbsolutePath(path);
#else
  const bool absolute = path.startsWith(u'/');  // what QDir::isAbsolutePath says here, without a copy
#endif
  if (absolute && !NeedsCleaning(path)) return path;
  return QDir::cleanPath(absolute ? path : QDir::currentPath() + u'/' + path);
}

// The components of a cleaned absolute path, nearest first (see
// PathComponents), found in one walk back over the path's '/'s.
QVarLengthArray<QStringView, 11> ComponentsOf(QStringView absolute) {
  QVarLengthArray<QStringView, 11> components;
  qsizetype end = absolute.lastIndexOf(u'/');  // the '/' after the current folder
  if (absolute.isEmpty()) return components;
  components.append(WithoutExtension(absolute.mid(end + 1)));
  // The first '/' ends the root ("/", "C:/"), whose name is empty.
  const qsizetype rootEnd = absolute.indexOf(u'/');
  for (int taken = 0; end > rootEnd && taken < kMaxFolderComponents; ++taken) {
    const qsizetype start = absolute.lastIndexOf(u'/', end - 1);
    const QStringView name = absolute.mid(start + 1, end - start - 1);
    if (name.isEmpty() || BatchTargetGuess::IsPathRoot(name)) break;
    components.append(name);
    end = start;
  }
  return components;
}

QString GuessFromAbsolute(QStringView absolute);

// Whether "_raw_" occurs in any ASCII case, as in every DWARF folder name.
bool HasRawMarker(QStringView text) {
  const auto lowerAscii = [](QChar c) { return char16_t(c.unicode() | 0x20); };
  for (qsizetype i = 0; i + 4 < text.size(); ++i)
    if (text[i] == u'_' && lowerAscii(text[i + 1]) == u'r' && lowerAscii(text[i + 2]) == u'a' &&
        lowerAscii(text[i + 3]) == u'w' && text[i + 4] == u'_')
      return true;
  return false;
}

// IsDerivedImageName on text already trimmed and lower-cased. Each
// expression runs only when a test of the characters it needs passes.
bool IsDerivedLower(const QString& lower) {
  static const TargetGuessText::WordScan words(TargetNameClasses::DerivedImageWords());
  if (words.FoundIn(lower)) return true;
  if (TargetGuessText::StartsWithDigit(lower) && lower.contains(u"_slot") &&
      BatchTargetGuess::FrameSlotPattern().match(lower).hasMatch())
    return true;
  return TargetGuessText::EndsWithFrameIndex(lower) && BatchTargetGuess::FrameIndexPattern().match(lower).hasMatch();
}

// IsDateToken without building texts: three groups of digits split at '-',
// '/' or '_'.
bool IsDateTokenView(QStringView token) {
  token = token.trimmed();
  if (!TargetGuessText::StartsWithDigit(token)) return false;
  int pieces = 0, shortPieces = 0, longPieces = 0;
  qsizetype start = 0;
  for (qsizetype i = 0; i <= token.size(); ++i) {
    if (i < token.size() && token[i] != u'-' && token[i] != u'/' && token[i] != u'_') continue;
    if (++pieces > 3) return false;
    const int digits = DigitCount(token.mid(start, i - start));
    if (digits == 1 || digits == 2)
      ++shortPieces;
    else if (digits == 4)
      ++longPieces;
    else
      return false;  // empty, not all digits, or another length
    start = i + 1;
  }
  return pieces == 3 && (shortPieces == 3 || (shortPieces == 2 && longPieces == 1));
}

// The part of a trimmed text before its first blank.
QStringView HeadOf(QStringView trimmed) {
  const qsizetype blank = trimmed.indexOf(u' ');
  return blank < 0 ? trimmed : trimmed.left(blank);
}

// IsDeepSkyPhrase less its derived-image test, on a trimmed text.
bool IsPhraseShape(QStringView trimmed) {
  if (trimmed.isEmpty()) return false;
  // The text is trimmed, so any white space inside separates two words.
  for (const QChar c : trimmed)
    if (c.isSpace()) return true;
  if (trimmed.size() <= 3) return false;
  for (const QChar c : trimmed)
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) return true;
  return false;
}

// The usable target of a capture program's or OBJECT's text: not empty, not
// "unknown", not a panel label.
bool IsUsableName(const QString& trimmed) {
  return !trimmed.isEmpty() && !IsUnknown(trimmed) && !BatchTargetGuess::IsPanelLabel(trimmed);
}

}  // namespace

// --- Expressions ---------------------------------------------------------------

const QRegularExpression& BatchTargetGuess::CaptureFileName() {
  static const QRegularExpression re(
      QStringLiteral("^(?:Light|Preview)_(?<target>.+?)_\\d+(?:\\.\\d+)?m?s_Bin\\d"), kUnicode | kIgnoreCase);
  return re;
}

const QRegularExpression& BatchTargetGuess::PanelIndexPattern() {
  static const QRegularExpression re(QStringLiteral("^\\d+(-\\d+)?\\z"), kUnicode);
  return re;
}

const QRegularExpression& BatchTargetGuess::PanelPattern() {
  static const QRegularExpression re(QStringLiteral("^pane?l?[\\s_\\-]*[\\d_\\-]+\\z"), kUnicode | kIgnoreCase);
  return re;
}

const QRegularExpression& BatchTargetGuess::FrameSlotPattern() {
  static const QRegularExpression re(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}_slot"), kUnicode);
  return re;
}

const QRegularExpression& BatchTargetGuess::FrameIndexPattern() {
  static const QRegularExpression re(QStringLiteral("[_\\-.]\\d{3,}\\z"), kUnicode);
  return re;
}

const QRegularExpression& BatchTargetGuess::DwarfFileRegex() {
  static const QRegularExpression re(
      QStringLiteral("^(?<target>.+?)_\\d+(?:\\.\\d+)?s\\d+_[^_]+_\\d{8}-\\d{6,9}_-?\\d+C\\z"), kUnicode | kIgnoreCase);
  return re;
}

const QRegularExpression& BatchTargetGuess::DwarfFolderRegex() {
  static const QRegularExpression re(
      QStringLiteral("^[^_]+_RAW_(?:TELE|WIDE)_(?<target>.+?)_EXP_[\\d.]+_GAIN_\\d+_[\\d-]+\\z"), kUnicode | kIgnoreCase);
  return re;
}

// Each expression below is preceded by a test of a character it cannot match
// without; the tests only skip texts the expression would refuse anyway.

bool BatchTargetGuess::IsPanelLabel(const QString& text) {
  // "pa", and a last character of [\d_-].
  if (text.size() < 3 || (text[0] != u'p' && text[0] != u'P') || (text[1] != u'a' && text[1] != u'A')) return false;
  if (!TargetGuessText::EndsWithDigit(text) && text.back() != u'_' && text.back() != u'-') return false;
  return PanelPattern().match(text).hasMatch();
}

// --- Object, frame and path ----------------------------------------------------

QString BatchTargetGuess::ObjectOrGuess(const QString& object, const QString& framePath) {
  const QString trimmed = object.trimmed();
  if (IsUsableName(trimmed)) return trimmed;
  return TargetForFrame(framePath);
}

QString BatchTargetGuess::TargetForFrame(const QString& framePath) {
  // 1. The guess from the components of the path.
  const QString absolute = AbsolutePath(framePath);
  const QString pathGuess = GuessFromAbsolute(absolute);

  // 2. A capture program's file name names the target; a path that names a
  //    catalogue designation still wins over a capture name that does not.
  const QStringView fileName = WithoutExtension(LastComponent(absolute));
  if (!fileName.isEmpty() && TargetGuessText::IsOneOf(fileName[0], u"lLpP")) {
    const auto m = CaptureFileName().match(fileName);
    if (m.hasMatch()) {
      const QString captured = m.captured(u"target").trimmed();
      if (IsUsableName(captured)) {
        const auto designation = BatchTargetNames::AsCatalogueDesignation(captured);
        const QString candidate = designation ? *designation : NormalisePanelName(captured);
        if (!IsDesignation(candidate) && IsDesignation(pathGuess)) return pathGuess;
        return candidate;
      }
    }
  }

  // 3.-4. Nothing, or a target that is no mosaic panel label.
  if (pathGuess == kUnknown) return {};
  if (!IsPanelLabel(pathGuess)) return pathGuess;

  // 5. A panel folder ('Panel1') is named after the target folder above it.
  std::optional<QStringView> folder = ParentPath(absolute);
  while (folder && LastComponent(*folder) != pathGuess) folder = ParentPath(*folder);
  if (!folder) return pathGuess;
  const std::optional<QStringView> parent = ParentPath(*folder);
  if (!parent) return pathGuess;

  // 6. The parent's own guess, joined with the panel label.
  const QString parentGuess = GuessFromAbsolute(*parent);
  if (parentGuess == kUnknown || IsPanelLabel(parentGuess)) return pathGuess;
  return parentGuess + u' ' + pathGuess;
}

QStringList BatchTargetGuess::PathComponents(const QString& path) {
  QStringList components;
  const QString absolute = AbsolutePath(path);  // the views below point into it
  for (const QStringView component : ComponentsOf(absolute)) components.append(component.toString());
  return components;
}

QString BatchTargetGuess::GuessTargetFromPath(const QString& path) {
  const QString absolute = AbsolutePath(path);
  return GuessFromAbsolute(absolute);
}

namespace {

QString GuessFromAbsolute(QStringView absolute) {
  int bestScore = -1;
  QString bestName;
  const auto components = ComponentsOf(absolute);
  for (qsizetype i = 0; i < components.size(); ++i) {
    const QString component = components[i].trimmed().toString();
    if (component.isEmpty()) continue;
    if (i == 0 && BatchTargetGuess::IsProcessingFileName(component)) continue;

    const std::optional<QString> dwarf = BatchTargetGuess::DwarfTarget(component);
    if (!dwarf) {
      BatchTargetGuess::Scored scored = BatchTargetGuess::ScoreTargetComponent(component);
      if (scored.Score > bestScore) {
        bestScore = scored.Score;
        bestName = std::move(scored.Name);
      }
    } else if (!dwarf->isEmpty()) {
      const BatchTargetGuess::Scored scored = BatchTargetGuess::ScoreTargetComponent(*dwarf);
      const int effective = std::max(scored.Score, kDwarfFloorScore);
      if (effective > bestScore) {
        bestScore = effective;
        bestName = scored.Score > 0 ? scored.Name : *dwarf;
      }
    }
    // Nothing scores above a designation and ties go to the earlier
    // component, so the rest of the path cannot change the answer.
    if (bestScore >= kDesignationScore) break;
  }
  return bestScore > 0 ? BatchTargetGuess::NormalisePanelName(bestName) : kUnknown.toString();
}

}  // namespace

BatchTargetGuess::Scored BatchTargetGuess::ScoreTargetComponent(const QString& component) {
  // 1. A date in front of a name ('2023-10-01 Heart Nebula') is set aside.
  const std::optional<QString> undated = StripLeadingDate(component);
  const QString& working = undated ? *undated : component;
  const QString lower = TargetGuessText::Lower(working);

  // 2. A catalogue designation.
  if (auto designation = BatchTargetNames::AsCatalogueDesignation(working))
    return {std::move(*designation), kDesignationScore};

  // 3. Folders that name something other than the target. Any one refuses
  //    the component, so the tests that refuse most names (frame counters,
  //    processing words) and cost least go first.
  if (IsDateFolderName(working) || IsDerivedLower(lower.trimmed()) || IsProcessingFolderName(lower) ||
      IsCalibrationType(lower) || IsGenericJunk(lower) || IsConstellation(lower) || IsFilterName(lower) ||
      IsLocationName(lower) || IsGearName(lower))
    return {};

  // 4.-5. A plausible object phrase (its derived-image test passed above);
  //       after a date only a well-known name, since a dated folder usually
  //       describes the night.
  if (!IsPhraseShape(working.trimmed())) return {};
  if (undated && !IsKnownDeepSkyName(working)) return {};
  return {working, kPhraseScore};
}

std::optional<QString> BatchTargetGuess::DwarfTarget(const QString& component) {
  // A match object is made only for an expression that runs: making one
  // costs more than the tests before it.
  const auto target = [](const QRegularExpressionMatch& m) -> std::optional<QString> {
    if (!m.hasMatch()) return std::nullopt;
    const QString text = m.captured(u"target").trimmed();
    return IsUnknown(text) ? QString() : text;
  };
  if (!component.isEmpty() && (component.back() == u'c' || component.back() == u'C') && component.contains(u'_')) {
    if (auto file = target(DwarfFileRegex().match(component))) return file;
  }
  if (HasRawMarker(component)) return target(DwarfFolderRegex().match(component));
  return std::nullopt;
}

// --- Designations and panels ---------------------------------------------------

bool BatchTargetGuess::IsDesignation(const QString& text) {
  if (BatchTargetNames::AsCatalogueDesignation(text)) return true;
  return IsPanelFolder(text) && BatchTargetNames::AsCatalogueDesignation(text.left(text.lastIndexOf(u'_')));
}

bool BatchTargetGuess::IsPanelFolder(const QString& text) {
  const qsizetype underscore = text.lastIndexOf(u'_');
  if (underscore <= 0 || underscore == text.size() - 1) return false;
  const QString index = text.mid(underscore + 1);
  if (!TargetGuessText::StartsWithDigit(index)) return false;
  return PanelIndexPattern().match(index).hasMatch();
}

QString BatchTargetGuess::NormalisePanelName(const QString& text) {
  const qsizetype underscore = text.lastIndexOf(u'_');
  if (underscore <= 0) return text;
  if (const auto designation = BatchTargetNames::AsCatalogueDesignation(text.left(underscore)))
    return *designation + text.mid(underscore);
  return text;
}

// --- Phrases -------------------------------------------------------------------

bool BatchTargetGuess::IsDeepSkyPhrase(const QString& text) {
  const QString trimmed = text.trimmed();
  return !trimmed.isEmpty() && !IsDerivedLower(TargetGuessText::Lower(trimmed)) && IsPhraseShape(trimmed);
}

bool BatchTargetGuess::IsDerivedImageName(const QString& text) {
  return IsDerivedLower(TargetGuessText::Lower(text.trimmed()));
}

bool BatchTargetGuess::IsKnownDeepSkyName(const QString& text) {
  static const TargetGuessText::WordScan names(TargetNameClasses::KnownDeepSkyNames());
  return names.FoundIn(TargetGuessText::Lower(text.trimmed()));
}

// --- Dates ---------------------------------------------------------------------

bool BatchTargetGuess::IsDateToken(const QString& text) { return IsDateTokenView(text); }

QString BatchTargetGuess::LeadingDateToken(const QString& text) {
  const QStringView head = HeadOf(QStringView(text).trimmed());
  return IsDateTokenView(head) ? head.toString() : QString();
}

bool BatchTargetGuess::IsDateFolderName(const QString& text) {
  const QStringView trimmed = QStringView(text).trimmed();
  return !trimmed.isEmpty() && IsDateTokenView(HeadOf(trimmed));
}

std::optional<QString> BatchTargetGuess::StripLeadingDate(const QString& text) {
  const QStringView trimmed = QStringView(text).trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  const QStringView head = HeadOf(trimmed);
  if (!IsDateTokenView(head)) return std::nullopt;
  QStringView rest = trimmed.mid(head.size());
  while (!rest.isEmpty() && TargetGuessText::IsOneOf(rest.front(), u" -_/.,")) rest = rest.mid(1);
  rest = rest.trimmed();
  if (rest.isEmpty()) return std::nullopt;
  return rest.toString();
}

}  // namespace Brannic::App
