// The upload record of one frame row: header keywords, the engine's
// measurements and, when a N.I.N.A. session file describes the frame, its
// values. The helpers it reads the header with are in UploadPayloadBuilder.cpp.

#include <chrono>
#include <cmath>

#include <QLocale>

#include "sessions/FrameRow.h"
#include "sessions/GearSignature.h"
#include "sessions/HeaderValues.h"
#include "sessions/UploadPayloadBuilder.h"
#include "sessions/UserNumbers.h"
#include "storage/NativePaths.h"

namespace Brannic::App {

namespace {

using Brannic::Engine::HeaderMap;
using Brannic::Engine::UtcTime;
using Builder = UploadPayloadBuilder;

// Header wind speeds are in km/h, the record's in m/s.
constexpr double kKmhPerMs = 3.6;

// A missing keyword, text that is no number, and NaN or infinity all end as nullopt, so a value
// that comes out of here is finite.
std::optional<double> Number(const HeaderMap& header, std::string_view keyword) {
  return Builder::ToValidDouble(Builder::Double(header, keyword));
}

// The first keyword whose value reads as a number; "NaN" reads as one (and is
// then dropped), so it hides the second keyword.
std::optional<double> Number(const HeaderMap& header, std::string_view first, std::string_view second) {
  // The fallback depends on whether the first text parses, and finiteness is tested after the
  // choice. With EXPTIME "abc" and EXPOSURE "300" the result is 300; testing finiteness first
  // would let the second keyword replace a "NaN".
  std::optional<double> value = Builder::Double(header, first);
  if (!value) value = Builder::Double(header, second);
  return Builder::ToValidDouble(value);
}

// An absent value stays absent instead of turning into 0, and a quotient that is not finite is
// dropped.
std::optional<double> Divided(std::optional<double> value, double by) {
  if (!value) return std::nullopt;
  return Builder::ToValidDouble(*value / by);
}

// Absent stays absent, but an empty string stays a present, empty text. The bytes are read as
// UTF-8.
std::optional<QString> Text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return QString::fromStdString(*text);
}

// A measurement written as text with fixed decimals, invariant.
std::optional<QString> Fixed(std::optional<double> value, int decimals) {
  // Tested before formatting, so "nan" or "inf" is not written into the record as text. The C
  // locale below keeps the decimal point a "." whatever the user's language.
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return UserNumbers::Fixed(*value, decimals, QLocale::c());
}

// ROTATANG else ROTATOR as the shortest invariant text that reads back to the
// same number ("012.50" -> "12.5"). Text that is not a finite number is skipped.
std::optional<QString> Rotation(const HeaderMap& header) {
  // Finiteness is tested inside the loop, unlike in the two-keyword Number: ROTATANG "NaN" with
  // ROTATOR "90" gives "90".
  for (const std::string_view keyword : {std::string_view("ROTATANG"), std::string_view("ROTATOR")}) {
    const std::optional<double> value = Builder::ToValidDouble(Builder::Double(header, keyword));
    if (value) return QString::number(*value, 'g', QLocale::FloatingPointShortest);
  }
  return std::nullopt;
}

// The sensor's size from the header's NAXIS keyword (for Bayer frames the
// analysis plane is half of it); the analysis size times the analysis bin
// only when the header gives no usable size. None when neither fits an int.
std::optional<int> SensorSize(const HeaderMap& header, std::string_view keyword, int analysisSize, int analysisBin) {
  // The range test comes before the cast because converting a double outside the int range is
  // undefined. NaN fails the comparisons and goes to the fallback; a fraction is cut off, so
  // 6248.9 becomes 6248.
  const HeaderNumber number = HeaderDouble(header, keyword);
  if (number.Ok && number.Value >= 1 && number.Value < 2147483648.0) return static_cast<int>(number.Value);
  // Widened before multiplying, so the product cannot overflow an int: 3124 at bin 2 gives 6248,
  // while 50000 at bin 50000 gives 2500000000 and is rejected below. An analysis size of 0 passes
  // as 0.
  const long long size = static_cast<long long>(analysisSize) * analysisBin;
  if (size < 0 || size > 2147483647) return std::nullopt;
  return static_cast<int>(size);
}

// Writes one UTC instant in either of two forms: "2024-03-05 21:07", or with `iso`
// "2024-03-05T21:07:42Z".
QString Format(UtcTime time, bool iso) {
  using namespace std::chrono;
  // Rounds down, not toward zero, so the rest of the day is never negative. For 1969-12-31 23:00,
  // one hour before the epoch, the day is -1 and the rest 23 hours.
  const auto day = floor<days>(time);
  const year_month_day date(day);
  // Fractions of a second are cut, not rounded: 21:07:59.9 stays 21:07:59 and cannot spill into
  // the next minute or day.
  const hh_mm_ss clock(floor<seconds>(time - day));
  const QString dateText = QString::asprintf("%04d-%02u-%02u", static_cast<int>(date.year()),
                                             static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  if (!iso) {
    return dateText + QString::asprintf(" %02d:%02d", static_cast<int>(clock.hours().count()),
                                        static_cast<int>(clock.minutes().count()));
  }
  return dateText + QString::asprintf("T%02d:%02d:%02dZ", static_cast<int>(clock.hours().count()),
                                      static_cast<int>(clock.minutes().count()),
                                      static_cast<int>(clock.seconds().count()));
}

}  // namespace

// Takes everything the record needs from the row in one go; the Build and BuildFromHeader
// overloads for rows go through here, so a new row value must be added both to FrameInput and to
// this copy.
UploadPayloadBuilder::FrameInput UploadPayloadBuilder::Input(const FrameRow& row) {
  const Brannic::Engine::FrameResult& result = row.Result();
  FrameInput input;
  input.Path = result.Path;
  input.DateObs = result.DateObs;
  // Copies the pointer, not the keywords; the input's share keeps the header alive even if the row
  // goes away before the record is built.
  input.Header = result.Header;
  input.Width = result.Width;
  input.Height = result.Height;
  input.AnalysisBin = result.AnalysisBin;
  input.Measured = result.Measured;
  input.NStars = result.NStars;
  input.BitDepth = result.BitDepth;
  input.Hfr = row.EffectiveHfr();
  input.HfrStDev = row.EffectiveHfrStDev();
  input.Fwhm = row.EffectiveFwhm();
  input.Eccentricity = row.EffectiveEccentricity();
  input.TargetName = row.TargetName();
  return input;
}

Sync::NinaUploadRequest UploadPayloadBuilder::Build(const FrameRow* row, const QStringList& labels,
                                                    const NinaSessionFiles* sessionFiles) {
  // Must come before Input, which takes a reference and would dereference the null pointer.
  if (row == nullptr) throw Refusal("Frame was not analysed - nothing to upload.");
  return Build(Input(*row), labels, sessionFiles);
}

Sync::NinaUploadRequest UploadPayloadBuilder::Build(const FrameInput& frame, const QStringList& labels,
                                                    const NinaSessionFiles* sessionFiles) {
  // The header record comes first for two reasons: a Refusal leaves before any session lookup, and
  // AddSessionData decides by what the header already filled in.
  Sync::NinaUploadRequest record = BuildFromHeader(frame, labels);
  if (sessionFiles == nullptr) return record;
  const auto image = sessionFiles->FindFrame(frame.Path, frame.Header.get(), frame.DateObs);
  if (image) {
    const auto weather = sessionFiles->FindWeather(*image);
    // `weather` owns the record while the raw pointer is in use. A null pointer is allowed here
    // and leaves the header's weather as it is.
    AddSessionData(record, *image, weather.get());
  }
  return record;
}

Sync::NinaUploadRequest UploadPayloadBuilder::BuildFromHeader(const FrameRow* row, const QStringList& labels) {
  if (row == nullptr) throw Refusal("Frame was not analysed - nothing to upload.");
  return BuildFromHeader(Input(*row), labels);
}

// Both refusals are thrown before the checksum is calculated, so a refused frame costs no file
// read.
Sync::NinaUploadRequest UploadPayloadBuilder::BuildFromHeader(const FrameInput& frame, const QStringList& labels) {
  // Stands in for a null header so the lookups below need no null test; as it has no keywords,
  // such a frame is refused for its missing date.
  static const HeaderMap kNoHeader;
  const HeaderMap& header = frame.Header != nullptr ? *frame.Header : kNoHeader;
  const std::optional<UtcTime> start = ParseExposureStart(header);
  if (!start) throw Refusal("FITS file has no usable DATE-OBS, so it cannot be uploaded.");
  // Field treats blank text as missing, so a blank OBJCTRA falls back on RA. Presence is all that
  // is tested: text that is no coordinate passes, and ReformatRa returns it unchanged.
  const std::optional<QString> raText = Field(header, "OBJCTRA") ? Field(header, "OBJCTRA") : Field(header, "RA");
  const std::optional<QString> decText = Field(header, "OBJCTDEC") ? Field(header, "OBJCTDEC") : Field(header, "DEC");
  if (!raText || !decText) throw Refusal("FITS file has no RA/DEC, so it cannot be uploaded.");
  // "83.75" degrees is 5.58333 hours or 201000 tenths of a second, giving "05 35 00.0"; "05:35:17"
  // gives "05 35 17.0".
  const QString ra = ReformatRa(*raText);
  // "-5.5" is split as 5.5, which is 198000 tenths, and gets its sign back in front: "-05 30
  // 00.0".
  const QString dec = ReformatDec(*decText);
  const std::optional<int> width = SensorSize(header, "NAXIS1", frame.Width, frame.AnalysisBin);
  const std::optional<int> height = SensorSize(header, "NAXIS2", frame.Height, frame.AnalysisBin);

  Sync::ImageMetaDataRecord image;
  image.FilePath = QString::fromStdString(frame.Path);
  image.FilterName = Field(header, "FILTER");
  // Both texts come from the same UTC instant; the first stops at the minute and carries no zone
  // mark.
  image.ExposureStart = Format(*start, false);
  image.ExposureStartUTC = Format(*start, true);
  image.Duration = Number(header, "EXPTIME", "EXPOSURE");
  image.Binning = Binning(header);
  image.CameraTemp = Number(header, "CCD-TEMP");
  image.CameraTargetTemp = Number(header, "SET-TEMP");
  image.Gain = Int(header, "GAIN");
  image.Offset = Int(header, "OFFSET");
  image.PierSide = Field(header, "PIERSIDE");
  // Left absent for an unmeasured frame, so that it does not look like a measurement that found 0
  // stars.
  if (frame.Measured) image.DetectedStars = frame.NStars;
  image.HFR = ToValidDouble(frame.Hfr);
  image.HFRStDev = ToValidDouble(frame.HfrStDev);
  image.FWHM = Fixed(frame.Fwhm, 2);
  image.Eccentricity = Fixed(frame.Eccentricity, 3);
  image.Airmass = Number(header, "AIRMASS");
  image.FocuserPosition = Int(header, "FOCPOS");
  // Also reached when FOCPOS is present but does not read as an integer.
  if (!image.FocuserPosition) image.FocuserPosition = Int(header, "FOCUSPOS");
  image.FocuserTemp = Number(header, "FOCTEMP", "FOCUSTEMP");
  image.Rotation = Rotation(header);
  // The texts of RA and DEC as written, without the OBJCTRA and OBJCTDEC preference or the
  // reformatting that the acquisition coordinates get.
  image.MountRA = Field(header, "RA");
  image.MountDec = Field(header, "DEC");
  image.NAXIS1 = width;
  image.NAXIS2 = height;
  image.XPIXSZ = Number(header, "XPIXSZ");
  image.YPIXSZ = Number(header, "YPIXSZ");

  Sync::AcquisitionMetaDataRecord acquisition;
  // The row's name wins; OBJECT counts only when that name is empty.
  acquisition.TargetName = !frame.TargetName.isEmpty() ? std::optional<QString>(frame.TargetName)
                                                        : Field(header, "OBJECT");
  acquisition.RACoordinates = ra;
  acquisition.DECCoordinates = dec;
  acquisition.TelescopeName = Field(header, "TELESCOP");
  acquisition.FocalLength = Number(header, "FOCALLEN");
  acquisition.FocalRatio = Number(header, "FOCRATIO");
  acquisition.CameraName = Field(header, "INSTRUME");
  acquisition.PixelSize = Number(header, "XPIXSZ");
  acquisition.BitDepth = frame.BitDepth;
  acquisition.ObserverLatitude = Number(header, "SITELAT");
  acquisition.ObserverLongitude = Number(header, "SITELONG");
  acquisition.ObserverElevation = Number(header, "SITEELEV");
  acquisition.ImageWidth = width;
  acquisition.ImageHeight = height;

  Sync::WeatherRecord weather;
  weather.CloudCover = Number(header, "CLOUDCVR");
  weather.DewPoint = Number(header, "DEWPOINT");
  weather.Humidity = Number(header, "HUMIDITY");
  weather.Pressure = Number(header, "PRESSURE");
  weather.SkyBrightness = Number(header, "SKYBRGHT");
  weather.SkyQuality = Number(header, "MPSAS");
  weather.SkyTemperature = Number(header, "SKYTEMP");
  weather.StarFWHM = Number(header, "STARFWHM");
  weather.Temperature = Number(header, "AMBTEMP");
  weather.WindDirection = Number(header, "WINDDIR");
  // 36 km/h becomes 10 m/s. AddSessionData later writes to the same two fields without dividing,
  // so the conversion has to be finished here.
  weather.WindGust = Divided(Number(header, "WINDGUST"), kKmhPerMs);
  weather.WindSpeed = Divided(Number(header, "WINDSPD"), kKmhPerMs);

  Sync::NinaUploadRequest record;
  record.ImageMetaDataRecord = std::move(image);
  record.AcquisitionMetaDataRecord = std::move(acquisition);
  record.WeatherRecord = std::move(weather);
  // Decode here pairs with the Encode inside CalculateFileChecksum, so the file is opened by its
  // own name bytes. An unreadable file leaves the checksum absent and does not stop the record.
  record.Checksum = CalculateFileChecksum(NativePaths::Decode(frame.Path));
  if (!labels.isEmpty()) record.Labels = labels;
  return record;
}

// Precedence differs by field: some session values replace outright, some only when they hold a
// usable number, and the focuser position only fills a gap. Keep that in mind when adding a field.
void UploadPayloadBuilder::AddSessionData(Sync::NinaUploadRequest& record, const NinaSessionFiles::Image& entry,
                                          const NinaSessionFiles::Weather* weather) {
  if (!record.ImageMetaDataRecord) record.ImageMetaDataRecord.emplace();
  Sync::ImageMetaDataRecord& image = *record.ImageMetaDataRecord;
  // The ADU and guiding values are assigned without a test, so an absent one clears the field;
  // BuildFromHeader sets none of them.
  image.ADUStDev = entry.ADUStDev;
  image.ADUMean = entry.ADUMean;
  image.ADUMedian = entry.ADUMedian;
  image.ADUMin = entry.ADUMin;
  image.ADUMax = entry.ADUMax;
  image.GuidingRMS = entry.GuidingRMS;
  image.GuidingRMSArcSec = entry.GuidingRMSArcSec;
  image.GuidingRMSRA = entry.GuidingRMSRA;
  image.GuidingRMSRAArcSec = entry.GuidingRMSRAArcSec;
  image.GuidingRMSDEC = entry.GuidingRMSDEC;
  image.GuidingRMSDECArcSec = entry.GuidingRMSDECArcSec;
  // A session HFR of 0 means N.I.N.A. measured no stars: the engine's stand.
  if (entry.HFR && *entry.HFR > 0) {
    // The three change together, so that the spread and the star count belong to the same
    // measurement as the HFR.
    image.HFR = entry.HFR;
    image.HFRStDev = entry.HFRStDev;
    image.DetectedStars = entry.DetectedStars;
  }
  // A zero, negative or NaN session value fails the test and keeps the engine's figure; Airmass
  // below follows the same rule for the header's.
  if (entry.FWHM && *entry.FWHM > 0) image.FWHM = Fixed(entry.FWHM, 2);
  if (entry.Eccentricity && *entry.Eccentricity > 0) image.Eccentricity = Fixed(entry.Eccentricity, 3);
  // The reverse of the other fields: a position read from the header wins.
  if (!image.FocuserPosition) image.FocuserPosition = entry.FocuserPosition;
  // 0 counts as no reading and keeps the header's value. The test is not "> 0" because
  // temperatures below zero are real: -3.5 replaces.
  if (entry.FocuserTemp && *entry.FocuserTemp != 0) image.FocuserTemp = entry.FocuserTemp;
  // A field separate from Rotation, which keeps the header's angle.
  if (entry.RotatorPosition) image.RotatorPosition = Text(entry.RotatorPosition);
  if (entry.PierSide) image.PierSide = Text(entry.PierSide);
  if (entry.Airmass && *entry.Airmass > 0) image.Airmass = entry.Airmass;
  if (weather == nullptr) return;
  // Lets the function also work on a record that has no weather part yet.
  if (!record.WeatherRecord) record.WeatherRecord.emplace();
  Sync::WeatherRecord& target = *record.WeatherRecord;
  // Session wind values are already in m/s.
  const std::pair<std::optional<double> Sync::WeatherRecord::*, const std::optional<double>*> overrides[] = {
      {&Sync::WeatherRecord::Temperature, &weather->Temperature},
      {&Sync::WeatherRecord::DewPoint, &weather->DewPoint},
      {&Sync::WeatherRecord::Humidity, &weather->Humidity},
      {&Sync::WeatherRecord::Pressure, &weather->Pressure},
      {&Sync::WeatherRecord::WindSpeed, &weather->WindSpeed},
      {&Sync::WeatherRecord::WindDirection, &weather->WindDirection},
      {&Sync::WeatherRecord::WindGust, &weather->WindGust},
      {&Sync::WeatherRecord::CloudCover, &weather->CloudCover},
      {&Sync::WeatherRecord::SkyTemperature, &weather->SkyTemperature},
      {&Sync::WeatherRecord::SkyBrightness, &weather->SkyBrightness},
      {&Sync::WeatherRecord::SkyQuality, &weather->SkyQuality},
  };
  // Present values replace the header's and absent ones keep it. Unlike the focuser temperature, 0
  // counts here, so a calm wind or a 0 degree reading overrides. StarFWHM is not in the table and
  // stays as the header gave it.
  for (const auto& [field, value] : overrides) {
    if (*value) target.*field = *value;
  }
}

}  // namespace Brannic::App
