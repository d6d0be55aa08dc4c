/*
 * Turns one frame result into the values a table row shows, and keeps the few things that can
 * change afterwards. The constructor settles the result first: it fills a null header, guesses the
 * target and finds the stacked reason, and later calls read that state without altering it. The
 * setters change the sync note, target name, N.I.N.A. record and include choice, and announce the
 * derived properties that depend on them. Derived values are worked out on each read, so a
 * dependency added to a getter also needs a notice in the matching setter. Lengths prefer a
 * positive N.I.N.A. value and otherwise use the engine's own, scaled to frame pixels.
 */
#include "sessions/FrameRow.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>

#include "engine/base/Dates.h"
#include "engine/base/Numbers.h"
#include "sessions/BatchGroupBuilder.h"
#include "sessions/BatchTargetGuess.h"
#include "sessions/UserNumbers.h"

namespace Brannic::App {

namespace {

using Engine::RoundTo;

// An absent value stays absent instead of becoming 0, so an empty cell and a real zero remain
// distinct.
std::optional<double> Rounded(const std::optional<double>& value, int decimals) {
  if (!value) return std::nullopt;
  return RoundTo(*value, decimals);
}

// NaN fails the comparison, so it counts as no usable value, just like an absent, zero or negative
// one.
bool AboveZero(const std::optional<double>& value) { return value.has_value() && *value > 0; }

template <class T>
QVariant ToVariant(const std::optional<T>& value) {
  // The stored type is kept: a star count arrives as an int and a length as a double. A measured
  // count of 0 is a valid QVariant, unlike an absent one.
  return value ? QVariant::fromValue(*value) : QVariant();
}

// The last path component, and the directory before it, as shown.
std::pair<QString, QString> SplitPath(const std::string& path) {
  // For "a//b.fits" the last slash is at 2 and the size is 9, so the name is the 6 bytes "b.fits"
  // and the folder is "a". A path ending in a slash gives an empty name.
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {QString::fromStdString(path), QString()};
  const std::string_view folder = FrameRow::FolderOf(path);
  return {QString::fromUtf8(path.data() + slash + 1, static_cast<qsizetype>(path.size() - slash - 1)),
          QString::fromUtf8(folder.data(), static_cast<qsizetype>(folder.size()))};
}

// The invariant culture's names of the values that are not numbers, which the
// culture-neutral reader also accepts.
QString NonFiniteText(double value) {
  // NaN has to be tested first, because it would fail the sign test below and read as "-Infinity".
  if (std::isnan(value)) return QStringLiteral("NaN");
  return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
}

}  // namespace

// The result is normally a view into the caller's path and is valid only as long as that text
// lives.
std::string_view FrameRow::FolderOf(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return {};
  std::size_t end = slash;
  while (end > 0 && path[end - 1] == '/') --end;  // "a//b.fits": the folder is "a"
  // Reaching 0 means that only slashes stood before the name, as in "/b.fits" or "//b.fits", so
  // the folder is the root and not an empty text.
  return end == 0 ? std::string_view("/") : path.substr(0, end);
}

const QColor& FrameRow::ErrorBrush() {
  static const QColor colour(0xF8, 0x51, 0x49);
  return colour;
}

const QColor& FrameRow::WarningBrush() {
  static const QColor colour(0xD2, 0x99, 0x22);
  return colour;
}

const QColor& FrameRow::NeutralBrush() {
  static const QColor colour(0xA9, 0xB4, 0xC0);
  return colour;
}

// An empty return means there is no guess to apply, and the constructor then leaves the Object as
// it is.
QString FrameRow::GuessTarget(const Engine::FrameResult& result) {
  if (!result.IsLightFrame() || result.Error.has_value()) return QString();
  return BatchTargetGuess::ObjectOrGuess(QString::fromStdString(result.Object), QString::fromStdString(result.Path));
}

// The argument is moved into m_result, so the body must read m_result and not `result`.
FrameRow::FrameRow(Engine::FrameResult result, std::optional<QString> guessedTarget, QObject* parent)
    : ObservableObject(parent),
      m_result(std::move(result)),
      m_syncNote(QString::fromLatin1(kLight)),
      m_targetName(QLatin1String("")) {
  // The stacked check below dereferences the header, so a null one becomes an empty map.
  if (m_result.Header == nullptr) m_result.Header = std::make_shared<Engine::HeaderMap>();
  std::tie(m_name, m_folder) = SplitPath(m_result.Path);
  if (IsLight() && IsReadable()) {
    // A guess passed in is final even when empty: GuessTarget is not run again, and the Object
    // stays as read.
    const QString guess = guessedTarget ? *guessedTarget : GuessTarget(m_result);
    if (!guess.isEmpty()) {
      std::string guessed = guess.toStdString();
      if (guessed != m_result.Object) m_result.Object = std::move(guessed);
    }
  }
  // This has to follow the replacement above, or the row would show the old Object while grouping
  // used the guessed one.
  m_targetName = QString::fromStdString(m_result.Object);
  // The header and path never change after construction, so the reason is
  // found once: every status read needs it, and a table reads thousands.
  if (IsLight() && IsReadable()) m_leftOutReason = BatchGroupBuilder::IntegratedReason(*m_result.Header, m_result.Path);
}

// Status() and StatusBrush() both read the note through IsSynced(), so going from "light" to
// "synced" can change the text and the colour.
void FrameRow::SetSyncNote(const QString& value) {
  SetWithHook(m_syncNote, value, KnownProperty::SyncNote, {}, [this](const QString&) {
    RaisePropertyChanged(QStringLiteral("Status"));
    RaisePropertyChanged(QStringLiteral("StatusBrush"));
  });
}

// Only the shown name changes here; the Object inside the result keeps the value it had after
// construction.
void FrameRow::SetTargetName(const QString& value) { Set(m_targetName, value, KnownProperty::TargetName); }

// StatusBrush is not announced because it does not depend on the record: "header + NINA" and
// "header only" have the same neutral colour. A new getter that reads m_nina needs its notice
// added here.
void FrameRow::SetNina(NinaImage value) {
  SetWithHook(m_nina, std::move(value), KnownProperty::Nina,
              {KnownProperty::HasNinaData, KnownProperty::NinaMark, KnownProperty::GuidingRms,
               KnownProperty::EffectiveHfr, KnownProperty::EffectiveHfrStDev, KnownProperty::EffectiveFwhm,
               KnownProperty::EffectiveEccentricity, KnownProperty::Stars},
              [this](const NinaImage&) {
                RaisePropertyChanged(QStringLiteral("FwhmArcsec"));
                RaisePropertyChanged(QStringLiteral("Status"));
              });
}

void FrameRow::SetForceInclude(bool value) {
  Set(m_forceInclude, value, KnownProperty::ForceInclude,
      {KnownProperty::IsLeftOut, KnownProperty::Status, KnownProperty::StatusBrush});
}

// The user's choice overrides the reason but does not erase it, so switching the choice off leaves
// the frame out again.
bool FrameRow::IsLeftOut() const { return !m_forceInclude && m_leftOutReason.has_value(); }

// A frame that was not measured passes, since its star count is not known yet; a measured one
// needs at least one star. The stacked reason and the upload state are separate questions,
// answered by IsLeftOut() and IsSynced().
bool FrameRow::CanUpload() const {
  return IsLight() && IsReadable() && (!m_result.Measured || m_result.NStars > 0);
}

QString FrameRow::NinaMark() const { return m_nina ? QStringLiteral("✓") : QString(QLatin1String("")); }

bool FrameRow::NinaStars() const { return m_nina && AboveZero(m_nina->HFR); }

std::optional<double> FrameRow::MeasuredHfr() const {
  // Written as a negated comparison so that NaN is turned away together with zero and negative
  // values.
  if (!(m_result.MedianHfr > 0)) return std::nullopt;
  // Analysis pixels become frame pixels before rounding: 1.234 at AnalysisBin 2 is 2.468, shown as
  // 2.47.
  return RoundTo(m_result.MedianHfr * m_result.AnalysisBin, 2);
}

std::optional<double> FrameRow::MeasuredHfrStDev() const {
  if (!(m_result.HfrStDev > 0)) return std::nullopt;
  return RoundTo(m_result.HfrStDev * m_result.AnalysisBin, 2);
}

std::optional<double> FrameRow::MeasuredFwhm() const {
  if (!m_result.MoffatFwhm) return std::nullopt;
  return RoundTo(*m_result.MoffatFwhm * m_result.AnalysisBin, 2);
}

std::optional<double> FrameRow::EffectiveHfr() const {
  return NinaStars() ? Rounded(m_nina->HFR, 2) : MeasuredHfr();
}

std::optional<double> FrameRow::EffectiveHfrStDev() const {
  // The spread follows the source of the HFR and not its own value, so a row does not pair one
  // program's HFR with the other's deviation.
  return NinaStars() ? m_nina->HFRStDev : MeasuredHfrStDev();
}

std::optional<double> FrameRow::EffectiveFwhm() const {
  // Decided on the FWHM alone, so a row may show a N.I.N.A. HFR beside the engine's FWHM when the
  // record has no positive FWHM.
  if (m_nina && AboveZero(m_nina->FWHM)) return Rounded(m_nina->FWHM, 2);
  return MeasuredFwhm();
}

std::optional<double> FrameRow::EffectiveEccentricity() const {
  if (m_nina && AboveZero(m_nina->Eccentricity)) return m_nina->Eccentricity;
  return m_result.MoffatEccentricity;
}

std::optional<double> FrameRow::GuidingRms() const {
  if (m_nina && AboveZero(m_nina->GuidingRMSArcSec)) return Rounded(m_nina->GuidingRMSArcSec, 2);
  return std::nullopt;
}

std::optional<int> FrameRow::Stars() const {
  // The count comes from the record only when its HFR is used too, which keeps the two columns
  // consistent.
  if (NinaStars()) return m_nina->DetectedStars;
  if (m_result.Measured) return m_result.NStars;
  return std::nullopt;
}

std::optional<double> FrameRow::FwhmArcsec() const {
  const std::optional<double> fwhm = EffectiveFwhm();
  if (!fwhm || !AboveZero(m_result.PixelScale) || m_result.AnalysisBin <= 0) return std::nullopt;
  // The effective FWHM is in frame pixels while the scale applies to analysis pixels, so the bin
  // is divided out again: 4.0 pixels at scale 1.5 and bin 2 give 4.0 * 1.5 / 2 = 3.0 arcseconds.
  // The guard above rules out a zero divisor.
  return RoundTo(*fwhm * *m_result.PixelScale / m_result.AnalysisBin, 2);
}

std::optional<double> FrameRow::Altitude() const { return Rounded(m_result.Altitude, 1); }

std::optional<double> FrameRow::Exposure() const { return Engine::ParseDouble(m_result.ExpTime); }

QString FrameRow::ExposureText() const {
  const std::optional<double> exposure = Exposure();
  if (!exposure) return QString::fromStdString(m_result.ExpTime);
  const QString number = std::isfinite(*exposure) ? UserNumbers::Trimmed(*exposure, 2) : NonFiniteText(*exposure);
  return number + QStringLiteral(" s");
}

QString FrameRow::Taken() const {
  const std::optional<Engine::UtcTime> time = Engine::ParseUtcDateTime(m_result.DateObs);
  if (!time) return QString::fromStdString(m_result.DateObs);
  using namespace std::chrono;
  // Floor, not truncation, picks the day, so an instant before 1970 still gets the day it lies in
  // and a time of day that is not negative.
  const auto day = floor<days>(*time);
  const year_month_day date(day);
  const int year = static_cast<int>(date.year());
  // A zone offset can carry the instant out of the four-digit years, which
  // no date format shows; such a text is shown as written.
  if (year < 1 || year > 9999) return QString::fromStdString(m_result.DateObs);
  // Fractions of a second are dropped, not rounded: 23:59:59.9 shows as 23:59:59 and cannot spill
  // into the next day.
  const hh_mm_ss clock(floor<seconds>(*time - day));
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", year, static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()));
  return QString::fromLatin1(text);
}

// The order of the tests is the priority: a read error hides everything else, and a stacked reason
// outranks the upload state, so such a frame does not read "uploaded". Any change to a branch here
// must be matched in StatusBrush().
QString FrameRow::Status() const {
  if (m_result.Error) return QStringLiteral("unreadable - ") + QString::fromStdString(*m_result.Error);
  if (IsLight()) {
    if (const std::optional<QString>& reason = m_leftOutReason) {
      return m_forceInclude ? QStringLiteral("included by you - looked stacked (") + *reason + QLatin1Char(')')
                            : QStringLiteral("not uploaded - looks stacked (") + *reason + QLatin1Char(')');
    }
    if (IsSynced()) return QStringLiteral("uploaded");
    if (m_result.Measured) {
      // A measured frame with stars that waits for upload is the ordinary case and has an empty
      // status.
      return m_result.NStars != 0 ? QString(QLatin1String("")) : QStringLiteral("no stars - not uploaded");
    }
    return NinaStars() ? QStringLiteral("header + NINA") : QStringLiteral("header only");
  }
  if (!m_result.ImageType.empty()) {
    // An image type of "DARK" reads "dark - not uploaded".
    return QString::fromStdString(m_result.ImageType).toLower() + QStringLiteral(" - not uploaded");
  }
  return QStringLiteral("not a light frame");
}

QColor FrameRow::StatusBrush() const {
  // The warning colour goes with every status text that says "not uploaded";
  // these are the branches of Status() whose text does, decided without
  // building the text.
  if (m_result.Error) return ErrorBrush();
  bool notUploaded = false;
  if (IsLight()) {
    if (m_leftOutReason) {
      // "included by you" is no warning, so the choice brings back the neutral colour.
      notUploaded = !m_forceInclude;
    } else if (!IsSynced() && m_result.Measured) {
      notUploaded = m_result.NStars == 0;
    }
  } else {
    notUploaded = !m_result.ImageType.empty();
  }
  return notUploaded ? WarningBrush() : NeutralBrush();
}

QVariant FrameRow::qmlGuidingRms() const { return ToVariant(GuidingRms()); }
QVariant FrameRow::qmlEffectiveHfr() const { return ToVariant(EffectiveHfr()); }
QVariant FrameRow::qmlEffectiveHfrStDev() const { return ToVariant(EffectiveHfrStDev()); }
QVariant FrameRow::qmlEffectiveFwhm() const { return ToVariant(EffectiveFwhm()); }
QVariant FrameRow::qmlEffectiveEccentricity() const { return ToVariant(EffectiveEccentricity()); }
QVariant FrameRow::qmlStars() const { return ToVariant(Stars()); }
QVariant FrameRow::qmlFwhmArcsec() const { return ToVariant(FwhmArcsec()); }
QVariant FrameRow::qmlAltitude() const { return ToVariant(Altitude()); }
QVariant FrameRow::qmlExposure() const { return ToVariant(Exposure()); }

}  // namespace Brannic::App
