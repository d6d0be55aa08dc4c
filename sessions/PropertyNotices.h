#pragma once

#include <cstddef>
#include <memory>
#include <span>

#include <QByteArray>
#include <QMetaType>
#include <QString>

namespace Brannic::App {

// The names of every observable property, one entry per name, grouped by the
// class that declares the name first. A name several classes use ("Status",
// "Summary") appears once. The order is the order of the notice tables below.
// Kept as one list so the enumeration and the texts cannot drift apart.
#define BRANNIC_KNOWN_PROPERTIES(X)                                                                 \
  /* FrameRow */                                                                                    \
  X(ForceInclude) X(IsLeftOut) X(Status) X(StatusBrush) X(SyncNote) X(TargetName) X(Nina)           \
  X(HasNinaData) X(NinaMark) X(GuidingRms) X(EffectiveHfr) X(EffectiveHfrStDev) X(EffectiveFwhm)    \
  X(EffectiveEccentricity) X(Stars)                                                                 \
  /* GuideStep */                                                                                   \
  X(Detail) X(ActionText) X(IsDone) X(IsTodo) X(IsCurrent)                                          \
  /* MainViewModel */                                                                               \
  X(GuideVisible) X(GuideCollapsed) X(GuideProgress) X(GuideComplete) X(Sessions) X(ShowEveryFrame) \
  X(MeasureStars) X(NewFoldersText) X(IsPreviewVisible) X(PreviewTitle) X(PreviewSummary)           \
  X(PreviewJson) X(FolderPath) X(ScanSubfolders) X(IsRunning) X(CanChangeKeepScans) X(IsCancelling) \
  X(Progress) X(StatusText) X(IsError) X(IsUploadSurface) X(IsFramesSurface) X(Rows)                \
  X(FrameSummary) X(UiScale) X(UiScaleTransform) X(WelcomeVisible) X(ShowWelcomeOnStartup)          \
  X(IsSettingsVisible) X(KeepScans) X(StoredScansSummary) X(CrashVisible) X(CrashTitle)             \
  X(CrashMessage) X(CrashReportPath) X(IsConfirmVisible) X(ConfirmTitle) X(ConfirmMessage)          \
  X(ConfirmActionText) X(IsConfirmDestructive) X(SessionFilesText) X(IsAskingSessionFiles)          \
  /* BatchGroupRow (and "Status") */                                                                \
  X(ProjectNeedsConfirm) X(IsIncluded) X(SelectedLocation) X(SelectedEquipment)                     \
  /* BatchViewModel (and "Status") */                                                               \
  X(Summary) X(IsUploading) X(UploadStatus) X(IsNewLocationVisible) X(NewLocationName)              \
  X(NewLocationLatitude) X(NewLocationLongitude) X(NewLocationElevation) X(NewLocationError)        \
  X(NewLocationFor) X(NewLocationAlsoEquipment) X(NewLocationEquipmentText)                         \
  X(CanAlsoCreateEquipment) X(IsCreatingLocation) X(NewLocationFound) X(SelectedGroupCount)         \
  X(BulkLocation) X(BulkEquipment)                                                                  \
  /* PublishViewModel (and "Summary") */                                                            \
  X(BaseUrl) X(AccountStatus) X(CallbackUrl) X(ApiTokenInput) X(Labels) X(IsManualSignInVisible)    \
  X(SignInUrl)                                                                                      \
  /* FolderChoice */                                                                                \
  X(IsChecked)                                                                                      \
  /* FolderPickerViewModel */                                                                       \
  X(IsVisible) X(RootPath) X(Filter) X(Message) X(IsListing) X(SelectionSummary) X(HasSelection)

enum class KnownProperty : int {
#define BRANNIC_KNOWN_PROPERTY_ENUM(name) name,
  BRANNIC_KNOWN_PROPERTIES(BRANNIC_KNOWN_PROPERTY_ENUM)
#undef BRANNIC_KNOWN_PROPERTY_ENUM
};

inline constexpr std::size_t kKnownPropertyCount = 99;

// A notice that a property is about to change. Immutable; observers receive
// the object that changes and the notice.
class PropertyChangingArgs {
 public:
  explicit PropertyChangingArgs(QString propertyName);
  const QString& PropertyName() const { return m_name; }
  // The property name as QML spells it (first letter lower-case).
  const QByteArray& QmlName() const { return m_qmlName; }

 private:
  const QString m_name;
  const QByteArray m_qmlName;
};

// A notice that a property has changed. Immutable, like the changing notice.
class PropertyChangedArgs {
 public:
  explicit PropertyChangedArgs(QString propertyName);
  const QString& PropertyName() const { return m_name; }
  const QByteArray& QmlName() const { return m_qmlName; }

 private:
  const QString m_name;
  const QByteArray m_qmlName;
};

// Notices travel as shared pointers: the cached ones are owned by the tables
// for the life of the process, a notice made for a name that is raised by
// name lives as long as some observer still holds it (queued connections
// included). Identity tells two notices apart.
using PropertyChangingNotice = std::shared_ptr<const PropertyChangingArgs>;
using PropertyChangedNotice = std::shared_ptr<const PropertyChangedArgs>;

// The name of a known property, e.g. "ForceInclude".
QString KnownPropertyName(KnownProperty property);
// "ForceInclude" -> "forceInclude": the form Q_PROPERTY names take.
QByteArray QmlPropertyName(const QString& propertyName);

// The process-wide table of changing notices, one per known property name.
// Built once, on first use (thread-safe), and never changed afterwards; may be
// read from any thread. Every setter of every observable object passes these
// same objects, so announcing a change allocates nothing.
class KnownPropertyChangingArgs {
 public:
  static const PropertyChangingNotice& Get(KnownProperty property);
  static std::span<const PropertyChangingNotice> All();
};

// The same for changed notices, with the same names in the same order.
class KnownPropertyChangedArgs {
 public:
  static const PropertyChangedNotice& Get(KnownProperty property);
  static std::span<const PropertyChangedNotice> All();
};

}  // namespace Brannic::App

Q_DECLARE_METATYPE(Brannic::App::PropertyChangingNotice)
Q_DECLARE_METATYPE(Brannic::App::PropertyChangedNotice)
