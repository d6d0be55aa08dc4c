#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace Brannic::App {

// Catalogue designations at the start of free text (an OBJECT value, a file or
// folder name, a name typed on the service): 'ngc7000_Ha' -> 'NGC 7000',
// 'm 042' -> "M42".
//
// Everything here is a pure function over constant tables built on first use;
// every function may be called from any thread at the same time. A separator is
// blank, tab, '-', '.' or '_'; a digit is ASCII '0'-'9' and a letter ASCII
// 'A'-'Z' or 'a'-'z'; case changes ignore the user's locale. Comparisons are
// ordinal (case-sensitive) unless a comment says otherwise.
class BatchTargetNames {
 public:
  // One catalogue: the lower-case word that starts a designation in a text,
  // the catalogue spelling written in its place, and the text between that
  // spelling and the number ("", " " or "-").
  struct Catalog {
    QString Prefix;
    QString Canonical;
    QString Separator;
    friend bool operator==(const Catalog&, const Catalog&) = default;
  };

  // The 34 catalogues, tried in this order: long spellings before their
  // abbreviations ("sharpless" before "sh2" before "sh", "melotte" before
  // "mel" before "m").
  static const std::vector<Catalog>& CatalogPrefixTable();
  // Lower-case words that, right after a number, make a text no designation.
  static const QStringList& JunkDesignationTails();
  // Lower-case frame and processing words that may not follow a designation.
  static const QStringList& DesignationTailTokens();

  // The designation the text starts with ('NGC 7000 North America' ->
  // 'NGC 7000', 'm31a' -> 'M31A'); std::nullopt when there is none.
  static std::optional<QString> AsCatalogueDesignation(const QString& text);

  struct Normalized {
    QString Name;
    bool Changed = false;
  };
  // The catalogue spelling of a name that is nothing but a designation
  // ('m 042' -> {"M42", true}); the name unchanged and Changed false otherwise,
  // and when the name is already spelt that way.
  static Normalized NormalizeTargetName(const QString& name);

  struct Designation {
    QString Number;  // digits without leading zeros, "0" for all zeros
    QString Suffix;  // empty or one upper-case letter
  };
  // Splits what follows a catalogue prefix into its number and optional
  // letter; std::nullopt unless the rest is digits and at most one letter.
  static std::optional<Designation> SplitDesignation(const QString& rest);

  // The text without blanks, tabs, '-', '.' and '_'.
  static QString StripSeparators(const QString& text);

  // Whether a tail right after a designation's number marks the text as a
  // frame or product name ("session", "master", all digits...).
  static bool IsJunkDesignationTail(const QString& tail);

  // Whether a word is one of the frame or processing words, or all digits.
  static bool IsFrameOrProcessingToken(const QString& word);

  // Whether what follows `designation` in `fullText` still lets the text count
  // as that designation (a name, a panel label; no frame words, no bare
  // counters, nothing longer than 32 characters).
  static bool AllowsDesignationTail(const QString& fullText, const QString& designation);
};

}  // namespace Brannic::App
