#include "sessions/BatchTargetNames.h"

#include <QVarLengthArray>

#include <algorithm>

#include "sessions/BatchTargetGuess.h"
#include "sessions/TargetGuessText.h"

namespace Brannic::App {
namespace {

// A designation's number has at most this many digits at the start of a text
// ('NGC12345' is a frame counter more likely than a catalogue number).
constexpr int kMaxDesignationDigits = 4;
// Anything longer after a designation is a sentence, not a name.
constexpr int kMaxDesignationTailLength = 32;

bool IsSeparator(QChar c) {
  return c == u' ' || c == u'\t' || c == u'-' || c == u'.' || c == u'_';
}
bool IsAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool IsAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

bool AllAsciiDigits(QStringView text) {
  for (const QChar c : text)
    if (!IsAsciiDigit(c)) return false;
  return true;
}

int LeadingAsciiDigits(QStringView text) {
  int n = 0;
  while (n < text.size() && IsAsciiDigit(text[n])) ++n;
  return n;
}

// Digits without their leading zeros; "0" when only zeros remain.
QString WithoutLeadingZeros(QStringView digits) {
  qsizetype i = 0;
  while (i < digits.size() && digits[i] == u'0') ++i;
  return i == digits.size() ? QStringLiteral("0") : digits.mid(i).toString();
}

}  // namespace

const std::vector<BatchTargetNames::Catalog>& BatchTargetNames::CatalogPrefixTable() {
  static const std::vector<Catalog> table = {
      {"messier", "M", ""},         {"collinder", "Cr", " "}, {"cederblad", "Ced", " "},
      {"trumpler", "Tr", " "},      {"berkeley", "Berkeley", " "}, {"melotte", "Mel", " "},
      {"palomar", "Pal", " "},      {"hickson", "HCG", " "},  {"barnard", "Barnard", " "},
      {"sharpless", "Sh2", "-"},    {"abell", "Abell", " "},  {"stock", "Stock", " "},
      {"king", "King", " "},        {"sh2", "Sh2", "-"},      {"hcg", "HCG", " "},
      {"ldn", "LDN", " "},          {"lbn", "LBN", " "},      {"pgc", "PGC", " "},
      {"ugc", "UGC", " "},          {"rcw", "RCW", " "},      {"eso", "ESO", " "},
      {"ced", "Ced", " "},          {"gum", "Gum", " "},      {"ngc", "NGC", " "},
      {"vdb", "VdB", " "},          {"arp", "Arp", " "},      {"mel", "Mel", " "},
      {"pal", "Pal", " "},          {"sh", "Sh2", "-"},       {"cr", "Cr", " "},
      {"tr", "Tr", " "},            {"ic", "IC", " "},        {"m", "M", ""},
      {"b", "Barnard", " "},
  };
  return table;
}

const QStringList& BatchTargetNames::JunkDesignationTails() {
  static const QStringList words = {"cbg",     "csc",      "lpc",      "mod",     "st",
                                    "wcs",     "session",  "master",   "aligned", "norm",
                                    "reg",     "register", "combined", "combine", "drizzle"};
  return words;
}

const QStringList& BatchTargetNames::DesignationTailTokens() {
  static const QStringList words = {"cbg",      "csc",     "lpc",   "mod",   "st",       "wcs",     "aligned",
                                    "norm",     "reg",     "register", "session", "master", "combined",
                                    "combine",  "light",   "flat",  "dark",  "bias",     "pane"};
  return words;
}

QString BatchTargetNames::StripSeparators(const QString& text) {
  QString out(text.size(), Qt::Uninitialized);
  QChar* end = std::copy_if(text.cbegin(), text.cend(), out.data(), [](QChar c) { return !IsSeparator(c); });
  out.truncate(end - out.constData());
  return out;
}

bool BatchTargetNames::IsJunkDesignationTail(const QString& tail) {
  if (tail.isEmpty()) return false;
  const QString lower = tail.toLower();
  if (AllAsciiDigits(lower)) return true;
  for (const QString& word : JunkDesignationTails()) {
    if (lower == word) return true;
    if (lower.size() > word.size() && lower.startsWith(word)) {
      const QChar next = lower[word.size()];
      if (next == u'-' || next == u'_') return true;
    }
  }
  return false;
}

bool BatchTargetNames::IsFrameOrProcessingToken(const QString& word) {
  if (DesignationTailTokens().contains(word)) return true;
  return !word.isEmpty() && AllAsciiDigits(word);
}

bool BatchTargetNames::AllowsDesignationTail(const QString& fullText, const QString& designation) {
  // 1. Only a text that spells the designation exactly (up to separators) has
  //    its tail looked at; 'm31_session_001' or 'M031 ...' are taken as they
  //    are.
  //    Both texts are walked side by side, separators skipped, so no
  //    stripped copies are made.
  const QStringView full(fullText);
  qsizetype i = 0, d = 0;
  for (;; ++d) {
    while (d < designation.size() && IsSeparator(designation[d])) ++d;
    if (d == designation.size()) break;
    while (i < full.size() && IsSeparator(full[i])) ++i;
    if (i == full.size() || full[i] != designation[d]) return true;
    ++i;
  }

  // 2. What follows the last character of the designation in the full text.
  QStringView restView = full.mid(i).trimmed();
  if (restView.isEmpty()) return true;

  // 3. Punctuation between the designation and what follows.
  while (!restView.isEmpty() && QStringView(u" -_/.,").contains(restView.front())) restView = restView.mid(1);
  const QString rest = restView.trimmed().toString();
  if (rest.isEmpty()) return true;

  // 4. A mosaic panel label may follow a designation.
  if (BatchTargetGuess::IsPanelLabel(rest)) return true;

  // 5. Frame and processing words, bare counters and long tails make a file
  //    name, not a target name.
  QString words = rest.toLower();
  words.replace(u'_', u' ').replace(u'-', u' ').replace(u'/', u' ');
  for (const QString& piece : words.split(u' ', Qt::SkipEmptyParts))
    if (IsFrameOrProcessingToken(piece)) return false;
  if (rest.size() > kMaxDesignationTailLength) return false;

  // 6. A name follows ('M 31 Andromeda'), not just numbers or brackets.
  for (const QChar c : rest)
    if (IsAsciiLetter(c)) return true;
  return false;
}

std::optional<QString> BatchTargetNames::AsCatalogueDesignation(const QString& text) {
  // Two tests before any copy. Every designation holds a digit, and most
  // folder names hold none. And the first character of the stripped text
  // must start a catalogue prefix: it is the first character that is neither
  // a separator nor white space, or white space (which starts no prefix).
  if (std::none_of(text.cbegin(), text.cend(), IsAsciiDigit)) return std::nullopt;
  static const QString firstLetters = [] {
    QString letters;
    for (const Catalog& row : CatalogPrefixTable())
      if (!letters.contains(row.Prefix[0])) letters.append(row.Prefix[0]);
    return letters;
  }();
  const auto first = std::find_if(text.cbegin(), text.cend(), [](QChar c) { return !IsSeparator(c) && !c.isSpace(); });
  if (first == text.cend()) return std::nullopt;
  if (first->unicode() < 0x80 && !firstLetters.contains(first->toLower())) return std::nullopt;

  const QString full = text.trimmed();
  // The stripped text, and where each of its characters stands in the full
  // text.
  QString stripped(full.size(), Qt::Uninitialized);
  QVarLengthArray<qsizetype, 64> origin;
  qsizetype kept = 0;
  for (qsizetype i = 0; i < full.size(); ++i) {
    if (IsSeparator(full[i])) continue;
    stripped[kept++] = full[i];
    origin.append(i);
  }
  stripped.truncate(kept);
  if (stripped.isEmpty()) return std::nullopt;
  const QString lower = TargetGuessText::Lower(stripped);

  for (const Catalog& row : CatalogPrefixTable()) {
    if (row.Prefix[0] != lower[0] || !lower.startsWith(row.Prefix)) continue;
    const qsizetype numberStart = row.Prefix.size();
    const QStringView afterPrefix = QStringView(stripped).mid(numberStart);
    // A separator ends the number: in 'M31_2' (panel 2 of M31) or 'M31 2'
    // the number is 31, and the '2' is a tail, not a third digit.
    int digits = LeadingAsciiDigits(afterPrefix);
    for (int k = 1; k < digits; ++k) {
      if (origin[numberStart + k] != origin[numberStart + k - 1] + 1) {
        digits = k;
        break;
      }
    }
    if (digits == 0 || digits > kMaxDesignationDigits) continue;
    const QStringView tail = afterPrefix.mid(digits);
    const bool letterTail = tail.size() == 1 && IsAsciiLetter(tail[0]);
    if (!tail.isEmpty() && !letterTail && IsJunkDesignationTail(tail.toString())) continue;

    QString designation;
    designation.reserve(row.Canonical.size() + row.Separator.size() + digits + 1);
    designation.append(row.Canonical).append(row.Separator).append(WithoutLeadingZeros(afterPrefix.left(digits)));
    if (letterTail) designation.append(tail[0].toUpper());
    if (AllowsDesignationTail(full, designation)) return designation;
  }
  return std::nullopt;
}

std::optional<BatchTargetNames::Designation> BatchTargetNames::SplitDesignation(const QString& rest) {
  const int digits = LeadingAsciiDigits(rest);
  if (digits == 0) return std::nullopt;
  const QStringView after = QStringView(rest).mid(digits);
  if (after.isEmpty()) return Designation{WithoutLeadingZeros(QStringView(rest).left(digits)), {}};
  if (after.size() == 1 && IsAsciiLetter(after[0]))
    return Designation{WithoutLeadingZeros(QStringView(rest).left(digits)), QString(after[0].toUpper())};
  return std::nullopt;
}

BatchTargetNames::Normalized BatchTargetNames::NormalizeTargetName(const QString& name) {
  const QString full = name.trimmed();
  // The stripped text, and where each of its characters stands in the
  // trimmed name.
  QString stripped;
  stripped.reserve(full.size());
  QVarLengthArray<qsizetype, 64> origin;
  for (qsizetype i = 0; i < full.size(); ++i) {
    if (IsSeparator(full[i])) continue;
    stripped.append(full[i]);
    origin.append(i);
  }
  if (stripped.isEmpty()) return {name, false};
  const QString lower = TargetGuessText::Lower(stripped);
  for (const Catalog& row : CatalogPrefixTable()) {
    if (!lower.startsWith(row.Prefix)) continue;
    const qsizetype numberStart = row.Prefix.size();
    const auto split = SplitDesignation(stripped.mid(numberStart));
    if (!split) continue;
    // As in AsCatalogueDesignation, a separator ends the number: the digits
    // and the letter after them stand together in the name, or the name is a
    // designation with a panel or frame number ('M31-2', 'NGC 7000 1') and
    // is kept as written rather than read as one longer number.
    if (origin.back() - origin[numberStart] != stripped.size() - 1 - numberStart) continue;
    const QString result = row.Canonical + row.Separator + split->Number + split->Suffix;
    if (result == name) return {name, false};
    return {result, true};
  }
  return {name, false};
}

}  // namespace Brannic::App
