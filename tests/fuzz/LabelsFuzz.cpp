// Fuzz target: the user's upload label text as the upload run parses it
// (UploadPayloadBuilder::ParseLabels). The input is taken twice: as UTF-8
// (what the settings file holds) and as raw UTF-16 units (what a text field
// can hand over, lone surrogates included). Whatever the text, the list holds
// at most 50 labels, each a non-empty piece of the text of at most 100 units
// that starts with no white space and cuts no surrogate pair in two, and no
// two labels are equal ignoring case unit by unit.
#include <cstring>

#include <QSet>
#include <QString>
#include <QStringList>

#include "FuzzSupport.h"
#include "sessions/UploadPayloadBuilder.h"

namespace {

using Corvane::Fuzz::Fail;

constexpr qsizetype kMaxLabels = 50;
constexpr qsizetype kMaxLength = 100;

// Ordinal comparison ignoring case: every UTF-16 unit upper-cased on its own.
QString Folded(const QString& text) {
  QString folded = text;
  for (QChar& c : folded) c = c.toUpper();
  return folded;
}

// A pair is split at `at` when a high surrogate ends the text before it and a
// low one starts the text from it.
bool SplitsPair(const QString& text, qsizetype at) {
  return at > 0 && at < text.size() && text.at(at - 1).isHighSurrogate() && text.at(at).isLowSurrogate();
}

// True when `label` stands somewhere in `text` without a pair cut at either end.
bool IsWholePiece(const QString& text, const QString& label) {
  for (qsizetype at = text.indexOf(label); at >= 0; at = text.indexOf(label, at + 1))
    if (!SplitsPair(text, at) && !SplitsPair(text, at + label.size())) return true;
  return false;
}

void Check(const QString& text) {
  const QStringList labels = Brannic::App::UploadPayloadBuilder::ParseLabels(text);
  if (labels.size() > kMaxLabels) Fail("labels", "more than 50 labels");
  QSet<QString> seen;
  for (const QString& label : labels) {
    if (label.isEmpty()) Fail("labels", "an empty label");
    if (label.size() > kMaxLength) Fail("labels", "a label longer than 100 units");
    if (label.front().isSpace()) Fail("labels", "a label starts with white space");
    if (label.contains(QLatin1Char(','))) Fail("labels", "a label holds the separator");
    if (!IsWholePiece(text, label)) Fail("labels", "a label is no whole piece of the text: " + label.toStdString());
    if (seen.contains(Folded(label))) Fail("labels", "two labels equal ignoring case: " + label.toStdString());
    seen.insert(Folded(label));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Check(QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  QString units(static_cast<qsizetype>(size / 2), Qt::Uninitialized);
  std::memcpy(units.data(), data, size / 2 * 2);
  Check(units);
  return 0;
}
