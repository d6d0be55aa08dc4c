// Description of a frame from its header: the header facts of a FrameResult,
// the image type guessed from names, the pixel scale and the altitude.

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>

#include "engine/base/Dates.h"
#include "engine/read/FileStream.h"
#include "engine/read/FitsReader.h"
#include "engine/FrameDescription.h"
#include "engine/base/Numbers.h"

namespace Brannic::Engine {
namespace {

constexpr double kDegToRad = std::numbers::pi / 180.0;
constexpr double kPixelScaleFactor = 206.265;  // arcseconds per radian / 1000 (micrometres over millimetres)
constexpr double kJulianDayOfOaEpoch = 2415018.5;    // JD of 1899-12-30 00:00 UTC
constexpr double kJ2000 = 2451545.0;
constexpr double kMinAltitudeForAirmass = 3.0;  // degrees; below this 1/sin(a) means nothing

// A missing fact becomes an empty string, so callers cannot tell it from an absent key.
std::string TextFact(const FitsImage& image, std::initializer_list<std::string_view> keys) {
  return image.Get(keys).value_or(std::string());
}

// Days since 1899-12-30 00:00 UTC at millisecond precision, plus the Julian
// day of that epoch.
double JulianDay(UtcTime time) {
  using namespace std::chrono;
  constexpr sys_days kEpoch = sys_days{year{1899} / December / 30};
  const std::int64_t millis = duration_cast<milliseconds>(time - kEpoch).count();
  // For example, 2000-01-01 12:00 UTC is 36526.5 days after the epoch, which gives 2451545.0, the
  // value of kJ2000.
  return static_cast<double>(millis) / 86400000.0 + kJulianDayOfOaEpoch;
}

// Altitude in degrees from the target's coordinates, the site and the time, for headers that state
// none. All five values are needed. DATE-OBS is the only date key accepted here: the result turns
// with the Earth, about 15 degrees of hour angle per hour, so a local time would give a wrong
// altitude.
std::optional<double> ComputedAltitude(const FitsImage& image) {
  const auto ra = image.GetDouble({"RA"});
  const auto dec = image.GetDouble({"DEC"});
  const auto lat = image.GetDouble({"SITELAT"});
  const auto lon = image.GetDouble({"SITELONG"});
  const auto dateText = image.Get({"DATE-OBS"});
  if (!ra || !dec || !lat || !lon || !dateText) return std::nullopt;
  const auto date = ParseUtcDateTime(*dateText);
  if (!date) return std::nullopt;

  const double jd = JulianDay(*date);
  // Sidereal angle at Greenwich in degrees. fmod keeps the sign, so it can be negative for dates
  // before J2000; that does no harm, as the angle is only used inside a cosine.
  const double gmst = std::fmod((jd - kJ2000) * 360.98564736629 + 280.46061837, 360.0);
  const double lst = std::fmod(gmst + *lon, 360.0);
  double s = std::sin(*dec * kDegToRad) * std::sin(*lat * kDegToRad) +
             std::cos(*dec * kDegToRad) * std::cos(*lat * kDegToRad) * std::cos((lst - *ra) * kDegToRad);
  // Rounding can push the sum just past 1 near the zenith, and asin would then return NaN.
  s = std::clamp(s, -1.0, 1.0);
  return RoundTo(std::asin(s) * 180.0 / std::numbers::pi, 1);
}

// The tokens of one file or folder name: lower case, split at "_", "-", " "
// and ".", empty pieces dropped.
QStringList NameTokens(const std::string& name) {
  static const QRegularExpression kSeparators(QStringLiteral("[_\\- .]"));
  return QString::fromStdString(name).toLower().split(kSeparators, Qt::SkipEmptyParts);
}

// The whole token must match, in lower case: "darks" gives DARK, "darkness" gives nothing. Light
// frames have no row, so they too give nullopt.
std::optional<std::string> ImageTypeOfToken(const QString& token) {
  static const struct {
    const char* token;
    const char* type;
  } kTable[] = {
      {"bias", "BIAS"},         {"biases", "BIAS"},         {"offset", "BIAS"},       {"offsets", "BIAS"},
      {"dark", "DARK"},         {"darks", "DARK"},          {"flat", "FLAT"},         {"flats", "FLAT"},
      {"darkflat", "DARKFLAT"}, {"darkflats", "DARKFLAT"}, {"flatdark", "DARKFLAT"}, {"flatdarks", "DARKFLAT"},
  };
  for (const auto& row : kTable)
    if (token == QLatin1String(row.token)) return std::string(row.type);
  return std::nullopt;
}

}  // namespace

// Path must be set before ReadHeaderInfo runs, because the image type may have to be guessed from
// it. The header must be present, as it is dereferenced without a test. A file whose length cannot
// be had is given size 0.
FrameResult FrameDescription::Describe(const FitsImage& image, const std::string& path) {
  FrameResult result;
  result.Path = path;
  result.FileSize = FileLength(path).value_or(0);
  result.Header = image.Header;
  result.Width = image.Width;
  result.Height = image.Height;
  if (const std::string* bitpix = image.Header->Find("BITPIX")) result.BitDepth = ParseInt32(*bitpix);
  ReadHeaderInfo(image, result);
  return result;
}

void FrameDescription::ReadHeaderInfo(const FitsImage& image, FrameResult& result) {
  result.Instrument = TextFact(image, {"INSTRUME"});
  result.Object = TextFact(image, {"OBJECT"});
  result.Filter = TextFact(image, {"FILTER"});
  result.ExpTime = TextFact(image, {"EXPTIME", "EXPOSURE"});
  result.DateObs = TextFact(image, {"DATE-OBS", "DATE-LOC"});
  result.PierSide = TextFact(image, {"PIERSIDE"});
  // A type stated in the header is kept exactly as written and wins over names in the path; the
  // guess is made only when both keys are missing or empty.
  if (auto type = image.Get({"IMAGETYP", "FRAMETYP"})) {
    result.ImageType = std::move(*type);
  } else {
    result.ImageType = ImageTypeFromPath(result.Path).value_or(std::string());
  }
  const AltitudeAirmass altitude = Altitude(image);
  result.Altitude = altitude.Altitude;
  result.Airmass = altitude.Airmass;
  result.PixelScale = PixelScale(image);
  result.AnalysisBin = FitsReader::AnalysisBin(image);
  const auto pedestal = image.GetDouble({"BLKLEVEL", "PEDESTAL"});
  // Zero is kept as a stated pedestal, while a negative value counts as none.
  result.Pedestal = (pedestal && *pedestal >= 0) ? pedestal : std::nullopt;  // NaN compares false
}

// Guesses a calibration type from the file name first, then from the folders above it.
// "Dark_300s_001.fits" gives DARK because "300s" follows the type; "dark_nebula_001.fits" does
// not, since "nebula" is no capture setting, and the search moves on to the folders.
std::optional<std::string> FrameDescription::ImageTypeFromPath(const std::string& path) {
  if (path.empty()) return std::nullopt;
  const std::filesystem::path p(path);

  // The file name speaks only in the form "<type>_<capture setting>_...".
  const QStringList fileTokens = NameTokens(p.stem().string());
  if (fileTokens.size() >= 2 && IsCaptureParameter(fileTokens[1].toStdString()))
    if (auto type = ImageTypeOfToken(fileTokens[0])) return type;

  // A folder speaks only when its whole name is one token.
  std::filesystem::path folder = p.parent_path();
  // Nearest folder first, at most three levels up; has_filename turns false at the root or when a
  // relative path runs out. In "/astro/flats/Ha/f1.fits", "Ha" names no type and "flats" then
  // gives FLAT. A folder such as "darks 2024" has two tokens and is passed over.
  for (int level = 0; level < 3 && folder.has_filename(); ++level) {
    const QStringList tokens = NameTokens(folder.filename().string());
    if (tokens.size() == 1)
      if (auto type = ImageTypeOfToken(tokens[0])) return type;
    folder = folder.parent_path();
  }
  return std::nullopt;
}

// Compares without folding case, so the token must already be lower case, as NameTokens makes it.
// A word must match whole, while a number needs only its first character: "300s" passes, "gain100"
// does not.
bool FrameDescription::IsCaptureParameter(std::string_view token) {
  static constexpr std::string_view kWords[] = {"exp", "exposure", "gain", "bin", "stack", "master"};
  for (std::string_view word : kWords)
    if (token == word) return true;
  if (token.empty()) return false;
  // Any Unicode decimal digit counts, not only ASCII ones.
  const QList<uint> codePoints =
      QString::fromUtf8(token.data(), static_cast<qsizetype>(token.size())).toUcs4();
  return !codePoints.isEmpty() && QChar::isDigit(static_cast<char32_t>(codePoints.front()));
}

// Arcseconds per pixel of the analysis plane, so the analysis bin multiplies the header's own
// binning. With 3.76 micrometre pixels, 500 mm focal length and no binning it is 3.76 * 206.265 /
// 500 = 1.5511; an analysis bin of 2 makes it 3.1022.
std::optional<double> FrameDescription::PixelScale(const FitsImage& image) {
  const auto focal = image.GetDouble({"FOCALLEN"});
  auto pixel = image.GetDouble({"XPIXSZ"});
  // A lookup of its own rather than a second key above, so that it also serves when XPIXSZ is
  // present but gives no number.
  if (!pixel) pixel = image.GetDouble({"PIXSIZE1"});
  // Written as !(x > 0) so that NaN is refused along with zero and negative values.
  if (!focal || !pixel || !(*focal > 0) || !(*pixel > 0)) return std::nullopt;
  double binning = image.GetDouble({"XBINNING"}).value_or(1.0);
  if (!(binning > 0)) binning = 1.0;
  const double bin = FitsReader::AnalysisBin(image);
  return RoundTo(bin * (((*pixel * kPixelScaleFactor) * binning) / *focal), 4);
}

// Header values win over computed ones, for altitude and airmass separately. An airmass is derived
// only when the header has none and the altitude lies above the limit: 30 degrees gives 1 / 0.5 =
// 2.0, exactly 3 degrees gives none.
FrameDescription::AltitudeAirmass FrameDescription::Altitude(const FitsImage& image) {
  std::optional<double> altitude = image.GetDouble({"CENTALT", "OBJCTALT", "ALTITUDE", "ALT-OBJ"});
  std::optional<double> airmass = image.GetDouble({"AIRMASS"});
  if (!altitude) altitude = ComputedAltitude(image);
  if (!airmass && altitude && *altitude > kMinAltitudeForAirmass)
    airmass = RoundTo(1.0 / std::sin(*altitude * std::numbers::pi / 180.0), 3);
  AltitudeAirmass out;
  // Rounded only here, so the airmass above was taken from the header's altitude at full
  // precision.
  if (altitude) out.Altitude = RoundTo(*altitude, 1);
  out.Airmass = airmass;
  return out;
}

}  // namespace Brannic::Engine
