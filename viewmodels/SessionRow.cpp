#include "viewmodels/SessionRow.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <unordered_map>
#include <utility>

#include <QHash>
#include <QLocale>
#include <QSet>
#include <QStringList>

#include "engine/base/Dates.h"
#include "engine/base/Numbers.h"
#include "sessions/UserNumbers.h"

namespace Brannic::App::ViewModels {

namespace {

using Engine::RoundHalfEven;
using Engine::RoundTo;

constexpr double kSecondsPerHour = 3600.0;
constexpr double kSecondsPerMinute = 60.0;

// Compares two texts code point by code point after upper-casing each with
// the simple, invariant mapping: the order in which the table sorts targets
// and filters regardless of case. Unlike a lower-casing comparison it puts
// '_' after the letters, as upper-case letters come before it.
int CompareIgnoreCase(const QString& a, const QString& b) {
  const char16_t* pa = reinterpret_cast<const char16_t*>(a.constData());
  const char16_t* pb = reinterpret_cast<const char16_t*>(b.constData());
  const qsizetype na = a.size();
  const qsizetype nb = b.size();
  qsizetype i = 0;
  qsizetype j = 0;
  auto next = [](const char16_t* text, qsizetype size, qsizetype& at) -> char32_t {
    const char16_t unit = text[at++];
    if (QChar::isHighSurrogate(unit) && at < size && QChar::isLowSurrogate(text[at])) {
      return QChar::surrogateToUcs4(unit, text[at++]);
    }
    return unit;
  };
  while (i < na && j < nb) {
    const char32_t ca = QChar::toUpper(next(pa, na, i));
    const char32_t cb = QChar::toUpper(next(pb, nb, j));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (i < na) return 1;
  if (j < nb) return -1;
  return 0;
}

// Exposures are the same value when equal, two NaNs included (each counts as
// one distinct exposure, as the table's other comparisons take them).
bool SameExposure(const std::optional<double>& a, const std::optional<double>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a.has_value()) return true;
  return *a == *b || (std::isnan(*a) && std::isnan(*b));
}

// "NaN", "Infinity", "-Infinity": the names an exposure that is not a finite
// number reads as, which no number format writes.
QString NumberText(double value) {
  if (std::isnan(value)) return QStringLiteral("NaN");
  if (std::isinf(value)) return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
  return UserNumbers::Trimmed(value, 2);
}

template <class T>
QVariant ToVariant(const std::optional<T>& value) {
  return value ? QVariant::fromValue(*value) : QVariant();
}

// The grouping key of a line.
struct Key {
  QString target;
  QString filter;
  std::optional<QDate> night;
  friend bool operator==(const Key&, const Key&) = default;
};

struct KeyHash {
  std::size_t operator()(const Key& key) const noexcept {
    std::size_t seed = qHash(key.target);
    seed = seed * 31 + qHash(key.filter);
    return seed * 31 + (key.night ? static_cast<std::size_t>(key.night->toJulianDay()) : 0x9e3779b9u);
  }
};

}  // namespace

SessionRow::SessionRow(QString target, QString filter, std::optional<QDate> night, std::vector<Row> frames)
    : m_target(std::move(target)), m_filter(std::move(filter)), m_night(night), m_frames(std::move(frames)) {}

std::vector<SessionRow::Line> SessionRow::Build(std::span<const Row> rows) {
  // 1-2. Light frames without error, grouped in order of first appearance.
  std::vector<Key> keys;
  std::vector<std::vector<Row>> groups;
  std::unordered_map<Key, std::size_t, KeyHash> index;
  for (const Row& row : rows) {
    if (row == nullptr || !row->IsLight() || !row->IsReadable()) continue;
    Key key{row->TargetName(), row->Filter(), NightOf(*row)};
    const auto [at, added] = index.try_emplace(key, groups.size());
    if (added) {
      keys.push_back(std::move(key));
      groups.emplace_back();
    }
    groups[at->second].push_back(row);
  }

  // One line per group, its frames in order of the time they were taken.
  std::vector<Line> lines;
  lines.reserve(groups.size());
  for (std::size_t g = 0; g < groups.size(); ++g) {
    std::vector<Row>& frames = groups[g];
    // Taken builds its text on each call; build it once per frame.
    std::vector<std::pair<QString, Row>> byTaken;
    byTaken.reserve(frames.size());
    for (Row& frame : frames) byTaken.emplace_back(frame->Taken(), std::move(frame));
    std::stable_sort(byTaken.begin(), byTaken.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < byTaken.size(); ++i) frames[i] = std::move(byTaken[i].second);

    Key& key = keys[g];
    QString target = key.target.isEmpty() ? QString::fromLatin1(kNoTarget) : std::move(key.target);
    lines.push_back(std::make_shared<SessionRow>(std::move(target), std::move(key.filter), key.night,
                                                 std::move(frames)));
  }

  // Newest night first, lines without a night last; then target and filter.
  std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
    if (a->m_night != b->m_night) {
      if (!a->m_night) return false;
      if (!b->m_night) return true;
      return *a->m_night > *b->m_night;
    }
    if (const int byTarget = CompareIgnoreCase(a->m_target, b->m_target); byTarget != 0) return byTarget < 0;
    return CompareIgnoreCase(a->m_filter, b->m_filter) < 0;
  });
  return lines;
}

std::optional<QDate> SessionRow::NightOf(const FrameRow& row) {
  using namespace std::chrono;
  const std::optional<Engine::UtcTime> utc = Engine::ParseUtcDateTime(row.Result().DateObs);
  if (!utc) return std::nullopt;
  // The zone's offset at that instant, from the C library, which applies the
  // zone's rules (daylight saving included) for any year.
  const std::time_t seconds = static_cast<std::time_t>(floor<std::chrono::seconds>(utc->time_since_epoch()).count());
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return std::nullopt;
  // The local wall clock less 12 hours, counted on the clock's face: a night
  // keeps its date across a change to or from daylight saving.
  const Engine::UtcTime wall = *utc + std::chrono::seconds(local.tm_gmtoff) - hours(12);
  const year_month_day date(floor<days>(wall));
  if (!date.ok()) return std::nullopt;
  const QDate night(static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
                    static_cast<int>(static_cast<unsigned>(date.day())));
  if (!night.isValid()) return std::nullopt;
  return night;
}

std::optional<double> SessionRow::Median(std::span<const std::optional<double>> values) {
  std::vector<double> present;
  present.reserve(values.size());
  for (const std::optional<double>& value : values) {
    if (value) present.push_back(*value);
  }
  if (present.empty()) return std::nullopt;
  // NaN first, then the numbers ascending: a strict order even with NaN
  // (plain < is none, and sorting by it is undefined).
  std::sort(present.begin(), present.end(), [](double a, double b) {
    if (std::isnan(a)) return !std::isnan(b);
    if (std::isnan(b)) return false;
    return a < b;
  });
  const std::size_t middle = present.size() / 2;
  const double median =
      present.size() % 2 == 1 ? present[middle] : (present[middle - 1] + present[middle]) / 2.0;
  return RoundTo(median, 2);
}

QString SessionRow::NightText() const {
  if (!m_night) return QStringLiteral("date unknown");
  return QLocale().toString(*m_night, QStringLiteral("d MMM yyyy"));
}

QString SessionRow::ExposureText() const {
  const QString count = QString::number(FrameCount());
  const std::optional<double> first = m_frames.front()->Exposure();
  for (std::size_t i = 1; i < m_frames.size(); ++i) {
    if (!SameExposure(m_frames[i]->Exposure(), first)) return count + QStringLiteral(" frames, mixed");
  }
  if (!first) return count + QStringLiteral(" frames");
  return count + QStringLiteral(" × ") + NumberText(*first) + QStringLiteral(" s");
}

double SessionRow::IntegrationSeconds() const {
  double sum = 0;
  for (const Row& frame : m_frames) sum += frame->Exposure().value_or(0.0);
  return sum;
}

QString SessionRow::IntegrationText() const {
  const double t = IntegrationSeconds();
  // An exposure that reads as infinity makes the sum no time span at all.
  if (!(t > 0) || !std::isfinite(t)) return QString(QLatin1String(""));
  if (t >= kSecondsPerHour) {
    const double hours = std::floor(t / kSecondsPerHour);
    const double minutes = std::clamp(std::floor((t - hours * kSecondsPerHour) / kSecondsPerMinute), 0.0, 59.0);
    return QString::number(hours, 'f', 0) + QStringLiteral(" h ") +
           QStringLiteral("%1").arg(static_cast<int>(minutes), 2, 10, QLatin1Char('0')) + QStringLiteral(" min");
  }
  const double minutes = std::max(1.0, RoundHalfEven(t / kSecondsPerMinute));
  return QString::number(minutes, 'f', 0) + QStringLiteral(" min");
}

int SessionRow::NinaCount() const {
  return static_cast<int>(std::count_if(m_frames.begin(), m_frames.end(), [](const Row& f) { return f->HasNinaData(); }));
}

QString SessionRow::NinaText() const {
  const int nina = NinaCount();
  if (nina == 0) return QString(QLatin1String(""));
  if (nina == FrameCount()) return QStringLiteral("✓ all");
  return QString::number(nina) + QStringLiteral(" of ") + QString::number(FrameCount());
}

template <class Value>
std::optional<double> SessionRow::MedianOf(Value value) const {
  std::vector<std::optional<double>> values;
  values.reserve(m_frames.size());
  for (const Row& frame : m_frames) values.push_back(value(*frame));
  return Median(values);
}

std::optional<double> SessionRow::MedianGuiding() const {
  return MedianOf([](const FrameRow& f) { return f.GuidingRms(); });
}

std::optional<double> SessionRow::MedianFwhm() const {
  return MedianOf([](const FrameRow& f) { return f.EffectiveFwhm(); });
}

std::optional<double> SessionRow::MedianHfr() const {
  return MedianOf([](const FrameRow& f) { return f.EffectiveHfr(); });
}

QString SessionRow::Camera() const {
  for (const Row& frame : m_frames) {
    QString camera = frame->Camera();
    if (!camera.isEmpty()) return camera;
  }
  return QString(QLatin1String(""));
}

QString SessionRow::Folder() const {
  const QString& first = m_frames.front()->Folder();
  QSet<QString> folders;
  for (const Row& frame : m_frames) folders.insert(frame->Folder());
  if (folders.size() == 1) return first;
  return QString::number(folders.size()) + QStringLiteral(" folders");
}

QString SessionRow::Status() const {
  const int n = FrameCount();
  int synced = 0;
  int leftOut = 0;
  for (const Row& frame : m_frames) {
    if (frame->IsSynced()) ++synced;
    if (frame->IsLeftOut()) ++leftOut;
  }
  QStringList parts;
  if (synced == n) {
    parts << QStringLiteral("on Corvane");
  } else if (synced > 0) {
    parts << QString::number(synced) + QStringLiteral(" of ") + QString::number(n) + QStringLiteral(" on Corvane");
  }
  if (leftOut > 0) parts << QString::number(leftOut) + QStringLiteral(" left out (look stacked)");
  return parts.join(QStringLiteral(" · "));
}

std::array<SessionRow::Column, 12> SessionRow::TableColumns() const {
  return {{{"night", NightText()},
           {"target", m_target},
           {"filter", m_filter},
           {"frames", ExposureText()},
           {"integration", IntegrationText()},
           {"status", Status()},
           {"nina", NinaText()},
           {"fwhm", qmlMedianFwhm()},
           {"hfr", qmlMedianHfr()},
           {"guiding", qmlMedianGuiding()},
           {"camera", Camera()},
           {"folder", Folder()}}};
}

QVariant SessionRow::qmlNight() const { return ToVariant(m_night); }
QVariant SessionRow::qmlMedianGuiding() const { return ToVariant(MedianGuiding()); }
QVariant SessionRow::qmlMedianFwhm() const { return ToVariant(MedianFwhm()); }
QVariant SessionRow::qmlMedianHfr() const { return ToVariant(MedianHfr()); }

}  // namespace Brannic::App::ViewModels
