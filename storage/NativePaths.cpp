#include "storage/NativePaths.h"

#include <cstdint>

#include <QByteArray>
#include <QStringView>

namespace Brannic::App {
namespace {

// A byte that is not part of a well-formed UTF-8 sequence stands for itself
// as the lone low surrogate kEscapeBase + byte (bytes 0x80..0xFF only: ASCII
// is always well formed).
constexpr char16_t kEscapeBase = 0xDC00;
constexpr char16_t kEscapeFirst = 0xDC80;
constexpr char16_t kEscapeLast = 0xDCFF;

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at `at` and its code point, or
// 0 when the bytes there are not one (a stray continuation byte, a lead byte
// that cannot start a sequence, a short or overlong sequence, an encoded
// surrogate, a code point above U+10FFFF).
int SequenceAt(std::string_view bytes, std::size_t at, char32_t& codePoint) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
  const unsigned char lead = byte(0);
  int length = 0;
  // The allowed range of the second byte; it is narrower than 0x80..0xBF
  // after the lead bytes where the full range would allow overlong forms,
  // surrogates or code points above U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (bytes.size() - at < static_cast<std::size_t>(length)) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (int i = 2; i < length; ++i)
    if (!IsContinuation(byte(static_cast<std::size_t>(i)))) return 0;
  char32_t value = lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) value = (value << 6) | (byte(static_cast<std::size_t>(i)) & 0x3F);
  codePoint = value;
  return length;
}

}  // namespace

std::size_t NativePaths::Utf8SequenceLength(std::string_view bytes, std::size_t at) {
  if (static_cast<unsigned char>(bytes[at]) < 0x80) return 1;
  char32_t codePoint = 0;
  return static_cast<std::size_t>(SequenceAt(bytes, at, codePoint));
}

QString NativePaths::Decode(std::string_view bytes) {
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80) {
      text += QChar(static_cast<char16_t>(lead));
      ++at;
      continue;
    }
    char32_t codePoint = 0;
    const int length = SequenceAt(bytes, at, codePoint);
    if (length == 0) {
      // Only this byte is escaped; the next is looked at afresh, so a lead
      // byte cut short does not swallow a well-formed sequence after it.
      text += QChar(static_cast<char16_t>(kEscapeBase + lead));
      ++at;
      continue;
    }
    if (codePoint >= 0x10000) {
      text += QChar(QChar::highSurrogate(codePoint));
      text += QChar(QChar::lowSurrogate(codePoint));
    } else {
      text += QChar(static_cast<char16_t>(codePoint));
    }
    at += static_cast<std::size_t>(length);
  }
  return text;
}

std::string NativePaths::Encode(const QString& path) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(path.size()));
  // Runs of ordinary text go out as Qt writes UTF-8; each escape in between
  // goes out as the byte it stands for.
  qsizetype runStart = 0;
  const auto appendRun = [&](qsizetype end) {
    if (end == runStart) return;
    const QByteArray utf8 = QStringView(path).sliced(runStart, end - runStart).toUtf8();
    bytes.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
  };
  for (qsizetype i = 0; i < path.size(); ++i) {
    const char16_t unit = path[i].unicode();
    // A surrogate pair is one code point, even when its low half lies in the
    // escape range.
    if (QChar::isHighSurrogate(unit) && i + 1 < path.size() && QChar::isLowSurrogate(path[i + 1].unicode())) {
      ++i;
    } else if (unit >= kEscapeFirst && unit <= kEscapeLast) {
      appendRun(i);
      bytes += static_cast<char>(unit - kEscapeBase);
      runStart = i + 1;
    }
  }
  appendRun(path.size());
  return bytes;
}

QString NativePaths::Display(const QString& path) {
  const std::string bytes = Encode(path);
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace Brannic::App
