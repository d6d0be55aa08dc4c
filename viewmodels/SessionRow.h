#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <QDate>
#include <QString>
#include <QVariant>

#include "sessions/FrameRow.h"
#include "sessions/ObservableObject.h"

namespace Brannic::App::ViewModels {

// One line of the sessions table: the light frames of one target, filter and
// night, summed up. A line never changes after Build made it; the table is
// rebuilt whole instead (MainViewModel::RebuildSessions), so every property is
// constant for QML and no notice is ever raised. It is an observable object
// only so that a table cell can bind to it like to a frame row.
//
// The derived values are computed on every read from the frame rows, which
// the line shares with the frames table (a Clear or a re-read never leaves a
// line pointing at a freed row). UI thread only, like the rows.
class SessionRow final : public ObservableObject {
  Q_OBJECT
  Q_PROPERTY(QString target READ Target CONSTANT)
  Q_PROPERTY(QString filter READ Filter CONSTANT)
  // A QDate, or undefined when no frame of the line has a readable date.
  Q_PROPERTY(QVariant night READ qmlNight CONSTANT)
  Q_PROPERTY(QString nightText READ NightText CONSTANT)
  Q_PROPERTY(int frameCount READ FrameCount CONSTANT)
  Q_PROPERTY(QString exposureText READ ExposureText CONSTANT)
  Q_PROPERTY(double integrationSeconds READ IntegrationSeconds CONSTANT)
  Q_PROPERTY(QString integrationText READ IntegrationText CONSTANT)
  Q_PROPERTY(int ninaCount READ NinaCount CONSTANT)
  Q_PROPERTY(QString ninaText READ NinaText CONSTANT)
  // Absent medians reach QML as undefined (an empty cell).
  Q_PROPERTY(QVariant medianGuiding READ qmlMedianGuiding CONSTANT)
  Q_PROPERTY(QVariant medianFwhm READ qmlMedianFwhm CONSTANT)
  Q_PROPERTY(QVariant medianHfr READ qmlMedianHfr CONSTANT)
  Q_PROPERTY(QString camera READ Camera CONSTANT)
  Q_PROPERTY(QString folder READ Folder CONSTANT)
  Q_PROPERTY(QString status READ Status CONSTANT)

 public:
  using Row = std::shared_ptr<FrameRow>;
  using Line = std::shared_ptr<SessionRow>;

  // The text of the target column when the frames have no target name.
  static constexpr char kNoTarget[] = "(no target)";

  // The whole table from the frame rows, in table order: the light frames
  // without error grouped by (TargetName, Filter, NightOf), texts compared
  // exactly, an absent night equal only to another absent night; each line's
  // frames sorted by their Taken text (ordinal, stable); the lines sorted by
  // night, newest first and lines without a night last, then by target and
  // by filter, each ignoring case (ordinal). Other rows are ignored.
  static std::vector<Line> Build(std::span<const Row> rows);

  // The night a frame belongs to: the local calendar date of its DATE-OBS
  // less 12 hours, so a frame taken before local noon belongs to the night
  // that began the day before. DATE-OBS is read as UTC when it names no zone.
  // Absent when DATE-OBS is absent or unreadable. Local time is the process's
  // time zone (TZ) at the moment of the call.
  static std::optional<QDate> NightOf(const FrameRow& row);

  // The median of the present values (the mean of the two middle ones for an
  // even count), rounded to 2 decimals, half to even; absent when no value is
  // present. NaN sorts below every number, as it does in the tables.
  static std::optional<double> Median(std::span<const std::optional<double>> values);

  // Made by Build; `frames` is sorted already and never empty.
  SessionRow(QString target, QString filter, std::optional<QDate> night, std::vector<Row> frames);

  // --- Stored members -----------------------------------------------------
  const QString& Target() const { return m_target; }  // kNoTarget when the name is empty
  const QString& Filter() const { return m_filter; }
  const std::optional<QDate>& Night() const { return m_night; }
  const std::vector<Row>& Frames() const { return m_frames; }
  int FrameCount() const { return static_cast<int>(m_frames.size()); }

  // --- Derived members (computed on each read) ----------------------------
  // "1 May 2024" in the user's culture; "date unknown" without a night.
  QString NightText() const;
  // "12 × 300 s" when every frame has the same known exposure (at most two
  // decimals, the user's number format); "12 frames" when none has one;
  // "12 frames, mixed" otherwise.
  QString ExposureText() const;
  // Sum of the frames' exposures in seconds, an absent one counted as 0.
  double IntegrationSeconds() const;
  // "1 h 30 min" from one hour on, else the minutes rounded half to even and
  // at least 1 ("1 min"); empty when the sum is not above 0 or not finite.
  QString IntegrationText() const;
  int NinaCount() const;
  // Empty without N.I.N.A. records, "✓ all" when every frame has one, else
  // "3 of 12".
  QString NinaText() const;
  std::optional<double> MedianGuiding() const;  // arcseconds
  std::optional<double> MedianFwhm() const;     // the frames' own pixels
  std::optional<double> MedianHfr() const;      // the frames' own pixels
  // The first non-empty camera of the frames, in frame order; "" when none.
  QString Camera() const;
  // The frames' one folder, else "3 folders".
  QString Folder() const;
  // "on Corvane" or "3 of 5 on Corvane", then "2 left out (look stacked)",
  // joined by " · "; "" when neither applies.
  QString Status() const;

  // The twelve columns as the table shows them, in column order, under the
  // names headless tools write them with: "night" (NightText), "target",
  // "filter", "frames" (ExposureText), "integration" (IntegrationText),
  // "status", "nina" (NinaText), "fwhm", "hfr" and "guiding" (the raw
  // medians, an invalid QVariant when absent), "camera" and "folder". Texts
  // are QStrings, medians doubles.
  struct Column {
    const char* name;
    QVariant value;
  };
  std::array<Column, 12> TableColumns() const;

 private:
  QVariant qmlNight() const;
  QVariant qmlMedianGuiding() const;
  QVariant qmlMedianFwhm() const;
  QVariant qmlMedianHfr() const;

  template <class Value>
  std::optional<double> MedianOf(Value value) const;

  QString m_target;
  QString m_filter;
  std::optional<QDate> m_night;
  std::vector<Row> m_frames;
};

}  // namespace Brannic::App::ViewModels
