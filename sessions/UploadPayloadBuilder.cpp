#include "sessions/UploadPayloadBuilder.h"

#include <openssl/evp.h>

#include <array>
#include <cmath>
#include <limits>

#include <QSet>

#include "engine/base/Error.h"
#include "engine/read/FileStream.h"
#include "engine/base/Numbers.h"
#include "sessions/GearSignature.h"
#include "storage/NativePaths.h"

namespace Brannic::App {

namespace {

using Brannic::Engine::HeaderMap;

// Tenths of an arcsecond (or of a second of time) in one whole unit.
constexpr double kTenthsPerUnit = 36000;

bool HasBlank(const QString& text) {
  for (const QChar c : text) {
    if (c.isSpace()) return true;
  }
  return false;
}

QString TwoDigits(std::int64_t value) { return QString::number(value).rightJustified(2, QLatin1Char('0')); }

// "00.0": at least two whole digits, one decimal.
QString Seconds(double seconds) {
  return QString::asprintf("%04.1f", seconds);
}

// The first non-blank text of the keywords, in order.
std::optional<QString> FirstField(const HeaderMap& header, std::string_view first, std::string_view second) {
  if (auto text = UploadPayloadBuilder::Field(header, first)) return text;
  return UploadPayloadBuilder::Field(header, second);
}

// A label key under which case variants meet: every UTF-16 unit upper-cased
// on its own, as ordinal case-insensitive comparison does.
QString FoldedLabel(const QString& label) {
  QString folded = label;
  for (QChar& c : folded) c = c.toUpper();
  return folded;
}

}  // namespace

QStringList UploadPayloadBuilder::ParseLabels(const QString& text) {
  QStringList labels;
  QSet<QString> seen;
  qsizetype start = 0;
  // Walks the parts without splitting the whole text first: a megabyte of
  // commas costs no more than the 50 labels it can give.
  while (start <= text.size() && labels.size() < kMaxLabels) {
    qsizetype end = text.indexOf(QLatin1Char(','), start);
    if (end < 0) end = text.size();
    QString label = text.mid(start, end - start).trimmed();
    start = end + 1;
    if (label.isEmpty()) continue;
    if (label.size() > kMaxLabelLength) {
      // Never keep half of a surrogate pair.
      qsizetype cut = kMaxLabelLength;
      if (label.at(cut - 1).isHighSurrogate() && label.at(cut).isLowSurrogate()) --cut;
      label.truncate(cut);
    }
    const QString key = FoldedLabel(label);
    if (seen.contains(key)) continue;
    seen.insert(key);
    labels.append(label);
  }
  return labels;
}

std::optional<SkyPosition> UploadPayloadBuilder::Position(const HeaderMap& header) {
  const std::optional<QString> raText = FirstField(header, "OBJCTRA", "RA");
  const std::optional<QString> decText = FirstField(header, "OBJCTDEC", "DEC");
  if (!raText || !decText) return std::nullopt;
  std::optional<double> ra = TryDecimalDegrees(*raText);
  if (!ra) {
    ra = ParseSexagesimal(*raText);
    if (ra) *ra *= 15;
  }
  std::optional<double> dec = TryDecimalDegrees(*decText);
  if (!dec) dec = ParseSexagesimal(*decText);
  // A part such as "NaN" or "1e999" parses but is no place in the sky.
  if (!ra || !dec || !std::isfinite(*ra) || !(*dec >= -90 && *dec <= 90)) return std::nullopt;
  return SkyPosition{std::fmod(std::fmod(*ra, 360.0) + 360.0, 360.0), *dec};
}

QString UploadPayloadBuilder::ReformatRa(const QString& text) {
  if (const std::optional<double> degrees = TryDecimalDegrees(text)) {
    const double hours = std::fmod(std::fmod(*degrees, 360.0) + 360.0, 360.0) / 15.0;
    if (const std::optional<SexagesimalParts> parts = Sexagesimal(hours)) {
      return TwoDigits(parts->Whole % 24) + QLatin1Char(' ') + TwoDigits(parts->Minutes) + QLatin1Char(' ') +
             Seconds(parts->Seconds);
    }
  }
  if (!text.trimmed().isEmpty() && text.contains(QLatin1Char(':'))) {
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() == 3) {
      QString seconds = parts[2];
      if (!seconds.contains(QLatin1Char('.'))) seconds += QLatin1String(".0");
      return parts[0] + QLatin1Char(' ') + parts[1] + QLatin1Char(' ') + seconds;
    }
  }
  return text;
}

QString UploadPayloadBuilder::ReformatDec(const QString& text) {
  if (const std::optional<double> degrees = TryDecimalDegrees(text)) {
    if (const std::optional<SexagesimalParts> parts = Sexagesimal(std::fabs(*degrees))) {
      return QLatin1String(*degrees < 0 ? "-" : "+") + TwoDigits(parts->Whole) + QLatin1Char(' ') +
             TwoDigits(parts->Minutes) + QLatin1Char(' ') + Seconds(parts->Seconds);
    }
  }
  if (!text.trimmed().isEmpty() && text.contains(QLatin1Char(':'))) {
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() == 3) {
      return parts[0].trimmed() + QLatin1Char(' ') + parts[1].trimmed() + QLatin1Char(' ') + parts[2].trimmed();
    }
  }
  return text;
}

std::optional<QString> UploadPayloadBuilder::Field(const HeaderMap& header, std::string_view keyword) {
  return GearSignature::HeaderField(header, keyword);
}

std::optional<double> UploadPayloadBuilder::Double(const HeaderMap& header, std::string_view keyword) {
  const std::optional<QString> text = Field(header, keyword);
  if (!text) return std::nullopt;
  return Brannic::Engine::ParseDouble(text->toStdString());
}

std::optional<int> UploadPayloadBuilder::Int(const HeaderMap& header, std::string_view keyword) {
  const std::optional<QString> text = Field(header, keyword);
  if (!text) return std::nullopt;
  return Brannic::Engine::ParseInt32(text->toStdString());
}

std::optional<double> UploadPayloadBuilder::ToValidDouble(std::optional<double> value) {
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

std::optional<Brannic::Engine::UtcTime> UploadPayloadBuilder::ParseExposureStart(const HeaderMap& header) {
  // DATE-LOC is read as UTC too, like a DATE-OBS without a zone.
  for (const std::string_view keyword : {std::string_view("DATE-OBS"), std::string_view("DATE-LOC")}) {
    if (const std::optional<QString> text = Field(header, keyword)) {
      if (auto time = Brannic::Engine::ParseUtcDateTime(text->toStdString())) return time;
    }
  }
  return std::nullopt;
}

std::optional<QString> UploadPayloadBuilder::Binning(const HeaderMap& header) {
  const std::optional<QString> x = Field(header, "XBINNING");
  const std::optional<QString> y = Field(header, "YBINNING");
  if (!x && !y) return std::nullopt;
  return x.value_or(QStringLiteral("1")) + QLatin1Char('x') + y.value_or(QStringLiteral("1"));
}

std::optional<double> UploadPayloadBuilder::TryDecimalDegrees(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty() || HasBlank(trimmed) || trimmed.contains(QLatin1Char(':'))) return std::nullopt;
  return ToValidDouble(Brannic::Engine::ParseDouble(trimmed.toStdString()));
}

std::optional<double> UploadPayloadBuilder::ParseSexagesimal(const QString& text) {
  const QString trimmed = text.trimmed();
  // Blanks and colons separate the parts; other white space (a tab) does
  // not, so "05\t35\t17" is one part and no angle.
  QStringList parts;
  qsizetype start = 0;
  for (qsizetype i = 0; i <= trimmed.size(); ++i) {
    if (i == trimmed.size() || trimmed.at(i) == QLatin1Char(' ') || trimmed.at(i) == QLatin1Char(':')) {
      if (i > start) parts.append(trimmed.mid(start, i - start));
      start = i + 1;
    }
  }
  if (parts.size() != 2 && parts.size() != 3) return std::nullopt;
  double values[3] = {0, 0, 0};
  for (qsizetype i = 0; i < parts.size(); ++i) {
    const std::optional<double> value = Brannic::Engine::ParseDouble(parts[i].toStdString());
    if (!value) return std::nullopt;
    values[i] = *value;
  }
  const double magnitude = std::fabs(values[0]) + values[1] / 60.0 + values[2] / 3600.0;
  return parts[0].startsWith(QLatin1Char('-')) ? -magnitude : magnitude;
}

std::optional<SexagesimalParts> UploadPayloadBuilder::Sexagesimal(double value) {
  const double tenths = Brannic::Engine::RoundHalfEven(value * kTenthsPerUnit);
  // Beyond 2^62 tenths the count no longer fits comfortably in 64 bits: not a number to split.
  if (!std::isfinite(tenths) || std::fabs(tenths) >= 4.6e18) return std::nullopt;
  const auto n = static_cast<std::int64_t>(tenths);
  SexagesimalParts parts;
  parts.Whole = n / 36000;
  parts.Minutes = static_cast<int>((n % 36000) / 600);
  parts.Seconds = static_cast<double>(n % 600) / 10.0;
  return parts;
}

std::optional<QString> UploadPayloadBuilder::CalculateFileChecksum(const QString& path) {
  if (path.isEmpty()) return std::nullopt;
  // One fixed buffer: a 200 MB frame costs what a 60 KB one does.
  std::array<unsigned char, kChecksumBytes> buffer;
  std::size_t read = 0;
  try {
    Brannic::Engine::FileStream stream(NativePaths::Encode(path));
    read = stream.ReadFully(buffer.data(), buffer.size());  // loops over short reads
  } catch (const std::exception&) {
    return std::nullopt;  // missing, a folder, no rights, a read error
  }
  if (read == 0) return std::nullopt;
  return ComputeChecksumPrefix(std::span<const unsigned char>(buffer.data(), read));
}

QString UploadPayloadBuilder::ComputeChecksumPrefix(std::span<const unsigned char> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) return QString();
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), length).toHex());
}

}  // namespace Brannic::App
