#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include <QColor>
#include <QString>
#include <QVariant>

#include "engine/FrameResult.h"
#include "sessions/NinaSessionFiles.h"
#include "sessions/ObservableObject.h"

namespace Brannic::App {

// One scanned frame as the tables and the upload see it: the frame's result,
// the target name shown and uploaded, the user's "Include anyway" choice, the
// upload state and the matched N.I.N.A. image record, and every value the
// tables show, derived from these on each read. Only LeftOutReason is kept:
// it depends on the result alone, which the row never changes.
//
// Made, changed and read on the UI thread only. The row owns its result; the
// N.I.N.A. record is shared with the index it came from, so replacing the
// index leaves no row dangling.
//
// Lengths: the engine measures in analysis pixels (a Bayer frame on its 2 x 2
// binned plane, AnalysisBin 2); the Measured* values are in the frame's own
// pixels, and N.I.N.A. values are taken to be in them already.
class FrameRow final : public ObservableObject {
  Q_OBJECT
  Q_PROPERTY(QString name READ Name CONSTANT)
  Q_PROPERTY(QString folder READ Folder CONSTANT)
  Q_PROPERTY(QString syncNote READ SyncNote WRITE SetSyncNote NOTIFY syncNoteChanged)
  Q_PROPERTY(QString targetName READ TargetName WRITE SetTargetName NOTIFY targetNameChanged)
  Q_PROPERTY(bool forceInclude READ ForceInclude WRITE SetForceInclude NOTIFY forceIncludeChanged)
  Q_PROPERTY(bool isLeftOut READ IsLeftOut NOTIFY isLeftOutChanged)
  Q_PROPERTY(QString status READ Status NOTIFY statusChanged)
  Q_PROPERTY(QColor statusBrush READ StatusBrush NOTIFY statusBrushChanged)
  Q_PROPERTY(bool hasNinaData READ HasNinaData NOTIFY hasNinaDataChanged)
  Q_PROPERTY(QString ninaMark READ NinaMark NOTIFY ninaMarkChanged)
  // Absent numbers reach QML as an undefined QVariant (an empty cell).
  Q_PROPERTY(QVariant guidingRms READ qmlGuidingRms NOTIFY guidingRmsChanged)
  Q_PROPERTY(QVariant effectiveHfr READ qmlEffectiveHfr NOTIFY effectiveHfrChanged)
  Q_PROPERTY(QVariant effectiveHfrStDev READ qmlEffectiveHfrStDev NOTIFY effectiveHfrStDevChanged)
  Q_PROPERTY(QVariant effectiveFwhm READ qmlEffectiveFwhm NOTIFY effectiveFwhmChanged)
  Q_PROPERTY(QVariant effectiveEccentricity READ qmlEffectiveEccentricity NOTIFY effectiveEccentricityChanged)
  Q_PROPERTY(QVariant stars READ qmlStars NOTIFY starsChanged)
  Q_PROPERTY(QVariant fwhmArcsec READ qmlFwhmArcsec NOTIFY fwhmArcsecChanged)
  Q_PROPERTY(QVariant altitude READ qmlAltitude CONSTANT)
  Q_PROPERTY(QVariant exposure READ qmlExposure CONSTANT)
  Q_PROPERTY(QString exposureText READ ExposureText CONSTANT)
  Q_PROPERTY(QString taken READ Taken CONSTANT)
  Q_PROPERTY(QString filter READ Filter CONSTANT)
  Q_PROPERTY(QString camera READ Camera CONSTANT)

 public:
  using NinaImage = std::shared_ptr<const NinaSessionFiles::Image>;

  // The upload states.
  static constexpr char kLight[] = "light";    // not on the service
  static constexpr char kSynced[] = "synced";  // in the upload ledger or just uploaded

  // The status colours, opaque, shared by every row and the status line. The
  // error brush is Theme.bad of the views (a test holds them equal).
  static const QColor& ErrorBrush();    // #F85149
  static const QColor& WarningBrush();  // #D29922
  static const QColor& NeutralBrush();  // #A9B4C0

  // Makes the row without raising notices. For a readable light frame the
  // target is guessed (GuessTarget) unless `guessedTarget` brings a guess made
  // elsewhere (on the scan worker, after the scan cache stored the result);
  // a non-empty guess that differs from the result's Object replaces it, so
  // grouping and the upload record, which read the Object, see the name the
  // table shows. TargetName starts as the (possibly replaced) Object.
  explicit FrameRow(Engine::FrameResult result, std::optional<QString> guessedTarget = std::nullopt,
                    QObject* parent = nullptr);

  // The target guess of construction for `result`: BatchTargetGuess's
  // ObjectOrGuess of its Object and path for a readable light frame, else
  // empty. Pure; any thread.
  static QString GuessTarget(const Engine::FrameResult& result);

  // The folder of a path as the file system has it (bytes, as
  // FrameResult::Path holds them): everything before the last "/" and the
  // slashes before it; the root itself for a file directly in it; empty when
  // there is no "/". Folder() is this folder as shown, where a byte that is
  // not UTF-8 reads as U+FFFD; this one still names the folder on disk.
  static std::string_view FolderOf(std::string_view path);

  // --- Stored state -------------------------------------------------------
  const Engine::FrameResult& Result() const { return m_result; }
  const QString& Name() const { return m_name; }      // last component of Result().Path
  const QString& Folder() const { return m_folder; }  // the rest; "" when none
  const QString& SyncNote() const { return m_syncNote; }
  const QString& TargetName() const { return m_targetName; }
  const NinaImage& Nina() const { return m_nina; }
  bool ForceInclude() const { return m_forceInclude; }

  // Observable setters (each raises its notices only when the value changes).
  // SyncNote: its hook announces "Status" and "StatusBrush".
  void SetSyncNote(const QString& value);
  void SetTargetName(const QString& value);
  // Also announces HasNinaData, NinaMark, GuidingRms and the effective values;
  // its hook announces "FwhmArcsec" and "Status".
  void SetNina(NinaImage value);
  // Also announces IsLeftOut, Status and StatusBrush.
  void SetForceInclude(bool value);

  // --- Derived values -----------------------------------------------------
  bool IsLight() const { return m_result.IsLightFrame(); }
  bool IsReadable() const { return !m_result.Error.has_value(); }
  // Why a readable light frame looks stacked or processed; nullopt otherwise.
  const std::optional<QString>& LeftOutReason() const { return m_leftOutReason; }
  bool IsLeftOut() const;
  bool CanUpload() const;
  bool IsSynced() const { return m_syncNote == QLatin1String(kSynced); }
  bool HasNinaData() const { return m_nina != nullptr; }
  QString NinaMark() const;
  // A N.I.N.A. record with an HFR above 0 is attached.
  bool NinaStars() const;

  std::optional<double> MeasuredHfr() const;
  std::optional<double> MeasuredHfrStDev() const;
  std::optional<double> MeasuredFwhm() const;
  std::optional<double> EffectiveHfr() const;
  std::optional<double> EffectiveHfrStDev() const;
  std::optional<double> EffectiveFwhm() const;
  std::optional<double> EffectiveEccentricity() const;
  std::optional<double> GuidingRms() const;  // arcseconds
  std::optional<int> Stars() const;
  std::optional<double> FwhmArcsec() const;
  std::optional<double> Altitude() const;  // degrees, 1 decimal

  QString Filter() const { return QString::fromStdString(m_result.Filter); }
  QString Camera() const { return QString::fromStdString(m_result.Instrument); }
  // ExpTime read culture-neutrally; nullopt when absent or unreadable.
  std::optional<double> Exposure() const;
  // "300 s", "2.46 s" ("2,46 s" in a German culture): at most two decimals
  // in the user's number format; an unreadable ExpTime as written.
  QString ExposureText() const;
  // DateObs as UTC, "yyyy-MM-dd HH:mm:ss"; an unreadable text as written.
  QString Taken() const;

  QString Status() const;
  QColor StatusBrush() const;

 signals:
  void syncNoteChanged();
  void targetNameChanged();
  void forceIncludeChanged();
  void isLeftOutChanged();
  void statusChanged();
  void statusBrushChanged();
  void hasNinaDataChanged();
  void ninaMarkChanged();
  void guidingRmsChanged();
  void effectiveHfrChanged();
  void effectiveHfrStDevChanged();
  void effectiveFwhmChanged();
  void effectiveEccentricityChanged();
  void starsChanged();
  void fwhmArcsecChanged();

 private:
  QVariant qmlGuidingRms() const;
  QVariant qmlEffectiveHfr() const;
  QVariant qmlEffectiveHfrStDev() const;
  QVariant qmlEffectiveFwhm() const;
  QVariant qmlEffectiveEccentricity() const;
  QVariant qmlStars() const;
  QVariant qmlFwhmArcsec() const;
  QVariant qmlAltitude() const;
  QVariant qmlExposure() const;

  Engine::FrameResult m_result;
  QString m_name;
  QString m_folder;
  QString m_syncNote;
  QString m_targetName;
  NinaImage m_nina;
  bool m_forceInclude = false;
  std::optional<QString> m_leftOutReason;  // of the result, which never changes
};

}  // namespace Brannic::App
