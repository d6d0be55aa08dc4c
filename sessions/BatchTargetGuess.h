#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringView>
#include <QStringList>

#include <optional>

namespace Brannic::App {

// Decides a light frame's target name from its OBJECT value when that is
// usable, and otherwise guesses it from the file name and the folder names
// above it. Paths are only taken apart as text: no file is opened, no folder
// listed.
//
// Every member is static and pure and may be called from any thread at the
// same time (the regular expressions are built once and only matched).
// Texts compare ordinally unless a comment says otherwise; lower-casing ignores
// the user's locale (QString::toLower). Here a digit is any Unicode decimal
// digit and white space any Unicode white space.
class BatchTargetGuess {
 public:
  // --- The guess -----------------------------------------------------------

  // The target of a light frame: the trimmed OBJECT value unless it is empty
  // (a missing OBJECT is passed as an empty or null text), "unknown" in any
  // case or a mosaic panel label; then TargetForFrame. Empty when nothing can
  // be told.
  static QString ObjectOrGuess(const QString& object, const QString& framePath);

  // The target told by the path alone (capture-program file names read
  // directly, panel folders named after their parent folder's target); empty
  // when none.
  static QString TargetForFrame(const QString& framePath);

  // The best-scoring component of the path, "Unknown" when none scores.
  static QString GuessTargetFromPath(const QString& path);

  // The file name without its last extension, then up to 10 folder names
  // upward from the file's folder (nearest first), stopping at an empty name
  // or a path-root name. A relative path is taken against the current folder;
  // "." and ".." are resolved as text.
  static QStringList PathComponents(const QString& path);

  struct Scored {
    QString Name;
    int Score = 0;  // 100 designation, 60 object phrase, 0 nothing
  };
  static Scored ScoreTargetComponent(const QString& component);

  // The target of a DWARF capture file or folder name: std::nullopt when the
  // component is no DWARF name, an empty text when its target is "unknown".
  static std::optional<QString> DwarfTarget(const QString& component);

  // Whether the text starts with a catalogue designation, or is a panel
  // folder ('NGC7000_2') whose part before the last '_' does.
  static bool IsDesignation(const QString& text);
  // Whether the text ends in '_' and a panel index ('M31_2', 'Veil_1-3').
  static bool IsPanelFolder(const QString& text);
  // 'ngc7000_2' -> 'NGC 7000_2'; any other text unchanged.
  static QString NormalisePanelName(const QString& text);
  // A plausible object name: several words, or one word of more than three
  // characters with an ASCII letter, and no derived-image name.
  static bool IsDeepSkyPhrase(const QString& text);
  // A stacking or processing product, or a frame counter / slot name.
  static bool IsDerivedImageName(const QString& text);
  // Contains a well-known nebula or object name ("heart nebula", "veil"...).
  static bool IsKnownDeepSkyName(const QString& text);

  // '2023-10-01', '01/10/2023', '1_2_23': three digit groups of 1-2 digits,
  // or two of 1-2 digits and one of 4.
  static bool IsDateToken(const QString& text);
  // The text up to its first blank when that is a date token, else empty.
  static QString LeadingDateToken(const QString& text);
  static bool IsDateFolderName(const QString& text);
  // '2023-10-01 - Heart Nebula' -> 'Heart Nebula'; std::nullopt when the text
  // does not start with a date token and a blank, or nothing follows.
  static std::optional<QString> StripLeadingDate(const QString& text);

  // --- Name classes ----------------------------------------------------------
  // Callers pass text they have lower-cased, except where a comment says so
  // (a QString converts to the view).

  // Lower-cases the text itself.
  static bool IsProcessingFileName(const QString& text);
  static bool IsProcessingFolderName(QStringView lower);
  static bool IsCalibrationType(QStringView lower);
  static bool IsGearName(QStringView lower);
  static bool IsCameraName(QStringView lower);
  static bool IsFilterName(QStringView lower);
  static bool IsLocationName(QStringView lower);
  static bool IsConstellation(QStringView lower);
  static bool IsGenericJunk(QStringView lower);
  // Case-sensitive on the unchanged folder name ("Astro" stops, "astro" not).
  static bool IsPathRoot(QStringView folderName);

  // --- The shared expressions ------------------------------------------------
  // Built once; match() on them is safe from any thread.

  static const QRegularExpression& CaptureFileName();
  static const QRegularExpression& PanelIndexPattern();
  // A whole text that is a mosaic panel label: 'Panel 3', "pan_2", 'panel1-2'.
  static const QRegularExpression& PanelPattern();
  static const QRegularExpression& FrameSlotPattern();
  static const QRegularExpression& FrameIndexPattern();
  static const QRegularExpression& DwarfFileRegex();
  static const QRegularExpression& DwarfFolderRegex();

  // Whether PanelPattern matches (with a cheap test first).
  static bool IsPanelLabel(const QString& text);
};

}  // namespace Brannic::App
