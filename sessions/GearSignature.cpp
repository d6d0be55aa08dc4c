/*
 * Reads the rig's details from a frame header and decides whether two frames may come from the
 * same rig. FromHeader fills a signature in which empty text, 0 or a binning of 1 stands for a
 * missing value, and the comparisons treat unknown names, focal lengths and pixel sizes as no
 * objection. Names are compared after NormalizeName reduces them to ASCII letters and digits.
 * Because a header may give the binned or the unbinned pixel size, sizes are compared as lists of
 * candidates. GearIdentity is stricter than SameRig: it builds an exact text key, so rigs that
 * match loosely can still have different keys.
 */
#include "sessions/GearSignature.h"

#include <array>
#include <cmath>

#include <QLocale>

#include "sessions/HeaderValues.h"
#include "sessions/UserNumbers.h"

namespace Brannic::App {

namespace {

// Normalised names that say nothing about the device.
constexpr std::array<const char*, 15> kGenericDeviceNames = {
    "camera",  "asicamera",       "maincamera", "imagingcamera", "ccdcamera",
    "cmoscamera", "qhycamera",    "atikcamera", "simulator",     "camerasimulator",
    "telescope", "maintelescope", "scope",      "mainscope",     "unknown"};

// Separates the parts of a rig identity; a control character no device name holds.
constexpr QChar kIdentitySeparator(0x1F);

// The whole part of a header number. A value whose whole part does not fit
// an int reads as no number at all, like text that is not a number.
std::optional<int> WholePart(std::optional<double> value) {
  // The range is tested before the cast because converting a double that does not fit an int is
  // undefined. The bounds are exclusive and one beyond the int limits, so 2147483647.9 still
  // truncates to 2147483647. NaN fails both comparisons.
  if (!value || !(*value > -2147483649.0 && *value < 2147483648.0)) return std::nullopt;
  return static_cast<int>(std::trunc(*value));
}

bool IsAsciiLetterOrDigit(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

}  // namespace

GearSignature GearSignature::FromHeader(const Brannic::Engine::HeaderMap& header) {
  GearSignature signature;
  signature.Telescope = HeaderField(header, "TELESCOP").value_or(QString());
  signature.Camera = HeaderField(header, "INSTRUME").value_or(QString());
  signature.FocalLength = HeaderDouble(header, "FOCALLEN").value_or(0.0);
  signature.PixelSize = HeaderDouble(header, "XPIXSZ").value_or(0.0);
  signature.Width = WholePart(HeaderDouble(header, "NAXIS1")).value_or(0);
  signature.Height = WholePart(HeaderDouble(header, "NAXIS2")).value_or(0);
  // The default is 1, not 0, since a missing binning means unbinned. A 0 in the header is stored
  // as it is, and BinFactor later counts it as 1.
  signature.Binning = WholePart(HeaderDouble(header, "XBINNING")).value_or(1);
  return signature;
}

std::optional<QString> GearSignature::HeaderField(const Brannic::Engine::HeaderMap& header,
                                                  std::string_view keyword) {
  const std::string* value = header.Find(keyword);
  if (value == nullptr) return std::nullopt;
  QString text = QString::fromUtf8(*value).trimmed();
  // A blank value counts as missing, so callers apply the same default to both.
  if (text.isEmpty()) return std::nullopt;
  return text;
}

std::optional<double> GearSignature::HeaderDouble(const Brannic::Engine::HeaderMap& header,
                                                  std::string_view keyword) {
  // The qualified name is needed: inside the class, a plain HeaderDouble would find this member
  // and not the namespace's reader.
  const HeaderNumber number = Brannic::App::HeaderDouble(header, keyword);
  if (!number.Ok) return std::nullopt;
  return number.Value;
}

double GearSignature::BinFactor(const GearSignature& signature) {
  return signature.Binning < 2 ? 1.0 : static_cast<double>(signature.Binning);
}

std::vector<double> GearSignature::PixelPitches(const GearSignature& signature) {
  if (!(signature.PixelSize > 0)) return {};
  const double bin = BinFactor(signature);
  // A size of 7.6 at binning 2 gives 3.8 and 7.6: the first holds if the header gave the binned
  // size, the second if it gave the unbinned one.
  if (bin > 1) return {signature.PixelSize / bin, signature.PixelSize};
  return {signature.PixelSize};
}

std::vector<double> GearSignature::SensorWidths(const GearSignature& signature) {
  if (signature.Width <= 0 || !(signature.PixelSize > 0)) return {};
  // Pixels times micrometres, divided by 1000 for millimetres. With 3000 pixels of 4 micrometres
  // at binning 2 the candidates are 12, if 4 is already the binned size, and 24, if it is not.
  const double width = signature.Width * signature.PixelSize / 1000.0;
  const double bin = BinFactor(signature);
  if (bin > 1) return {width, width * bin};
  return {width};
}

QString GearSignature::Describe(const GearSignature& signature) {
  QStringList parts;
  if (Named(signature.Telescope)) parts.append(signature.Telescope);
  if (signature.FocalLength > 0) parts.append(UserNumbers::Fixed(signature.FocalLength, 0) + QStringLiteral("mm"));
  if (Named(signature.Camera)) parts.append(signature.Camera);
  if (parts.isEmpty()) return QStringLiteral("unknown gear");
  return parts.join(QLatin1Char(' '));
}

bool GearSignature::Named(const QString& name) {
  // ASCII case only: Qt's case-insensitive compare folds by Unicode rules,
  // under which the Kelvin sign (U+212A) would pass for a "k".
  static constexpr char16_t kUnknown[] = u"unknown";
  if (name.isEmpty()) return false;
  // Any other length cannot be "unknown", and the check keeps the loop below within both texts.
  if (name.size() != 7) return true;
  for (qsizetype i = 0; i < 7; ++i) {
    char16_t unit = name.at(i).unicode();
    if (unit >= u'A' && unit <= u'Z') unit += u'a' - u'A';
    if (unit != kUnknown[i]) return true;
  }
  return false;
}

bool GearSignature::Known(const GearSignature& signature) {
  return signature.FocalLength > 0 || signature.PixelSize > 0 || Named(signature.Telescope) ||
         Named(signature.Camera);
}

// "Main-Camera 2" becomes "maincamera2". Letters outside ASCII are dropped, so a name can come out
// empty, which SameName treats as unknown.
QString GearSignature::NormalizeName(const QString& name) {
  QString normalised;
  normalised.reserve(name.size());
  for (const QChar c : name) {
    const char16_t unit = c.unicode();
    if (!IsAsciiLetterOrDigit(unit)) continue;
    normalised.append(unit >= u'A' && unit <= u'Z' ? QChar(unit + (u'a' - u'A')) : c);
  }
  return normalised;
}

bool GearSignature::IsGenericDeviceName(const QString& name) {
  QString normalised = NormalizeName(name);
  // The suffix goes before the digits so that both can be removed: "Camera 2 (ASCOM)" goes from
  // "camera2ascom" to "camera2" to "camera".
  if (normalised.size() > 4 && normalised.endsWith(QLatin1String("ascom"))) normalised.chop(5);
  qsizetype end = normalised.size();
  while (end > 0 && normalised.at(end - 1).unicode() >= u'0' && normalised.at(end - 1).unicode() <= u'9') --end;
  normalised.truncate(end);
  for (const char* generic : kGenericDeviceNames) {
    if (normalised == QLatin1String(generic)) return true;
  }
  return false;
}

// This is not transitive: "Camera" matches two names that do not match each other, so it cannot
// serve as an equality for grouping.
bool GearSignature::SameName(const QString& a, const QString& b) {
  const QString na = NormalizeName(a);
  const QString nb = NormalizeName(b);
  const QLatin1String unknown("unknown");
  if (na.isEmpty() || nb.isEmpty() || na == unknown || nb == unknown) return true;
  if (IsGenericDeviceName(a) || IsGenericDeviceName(b)) return true;
  // One name may be a longer form of the other: "newton200" is found in "bignewton200".
  return na == nb || na.contains(nb) || nb.contains(na);
}

bool GearSignature::SameRig(const GearSignature& a, const GearSignature& b) {
  if (!SameName(a.Telescope, b.Telescope) || !SameName(a.Camera, b.Camera)) return false;
  // The difference is relative to b, so the order of arguments can matter: 490 against 500 is 0.02
  // and passes, while 500 against 490 is about 0.0204 and fails.
  if (a.FocalLength != 0 && b.FocalLength != 0 &&
      !(std::fabs(a.FocalLength - b.FocalLength) / b.FocalLength <= 0.02)) {
    return false;
  }
  // A size of 3.76 and one of 7.52, both at binning 2, share the candidate 3.76 and so agree.
  // Width and height are not compared.
  return CloseEnoughAny(PixelPitches(a), PixelPitches(b), 0.01);
}

bool GearSignature::Within(double value, double reference, double tolerance) {
  return reference != 0 && std::fabs(value - reference) / reference <= tolerance;
}

// An empty list matches nothing here, whereas CloseEnoughAny takes an empty list as agreement.
bool GearSignature::MatchesAny(std::span<const double> values, double reference, double tolerance) {
  for (const double value : values) {
    if (Within(value, reference, tolerance)) return true;
  }
  return false;
}

bool GearSignature::CloseEnoughAny(std::span<const double> a, std::span<const double> b, double tolerance) {
  if (a.empty() || b.empty()) return true;
  for (const double x : a) {
    for (const double y : b) {
      if (Within(x, y, tolerance)) return true;
    }
  }
  return false;
}

// Separators stay in place around empty parts, so a telescope "a" without a camera and a camera
// "a" without a telescope get different keys. Rounding absorbs tiny differences: focal lengths of
// 250.001 and 250.004 give the same text. Changing the order or format of the parts changes the
// key of a rig already remembered.
QString GearSignature::GearIdentity(const GearSignature& signature) {
  QString identity = NormalizeName(signature.Telescope);
  identity += kIdentitySeparator;
  identity += NormalizeName(signature.Camera);
  identity += kIdentitySeparator;
  identity += UserNumbers::Fixed(signature.FocalLength, 2);
  identity += kIdentitySeparator;
  identity += UserNumbers::Fixed(signature.PixelSize, 2);
  identity += kIdentitySeparator;
  identity += UserNumbers::Fixed(signature.Binning, 0);
  return identity;
}

}  // namespace Brannic::App
