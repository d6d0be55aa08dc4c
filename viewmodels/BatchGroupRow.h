#pragma once

// One row of the Upload table: one upload group as the user sees and edits it
// before uploading (target, rig, frame count, location, equipment, project,
// the upload tick and one status text).
//
// The row never copies its group: the chosen location and equipment and a
// corrected target are written into the group, so grouping, merging and the
// upload all see the row's choices through it. Rows are held by shared
// ownership (the Upload tab's list, an upload run's snapshot, a staging
// poll), hold their group the same way, and live on the UI thread only.

#include <functional>
#include <memory>
#include <vector>

#include <QString>
#include <QVariant>

#include "service/ServiceMessages.h"
#include "sessions/BatchGroup.h"
#include "sessions/Commands.h"
#include "sessions/ObservableObject.h"
#include "sessions/ServiceRecordPointers.h"

namespace Brannic::App::ViewModels {

class BatchGroupRow final : public ObservableObject {
  Q_OBJECT
  Q_PROPERTY(QString targetLabel READ TargetLabel WRITE SetTargetLabel NOTIFY targetLabelChanged)
  Q_PROPERTY(bool isIncluded READ IsIncluded WRITE SetIsIncluded NOTIFY isIncludedChanged)
  Q_PROPERTY(bool projectNeedsConfirm READ ProjectNeedsConfirm NOTIFY projectNeedsConfirmChanged)
  Q_PROPERTY(QString status READ Status NOTIFY statusChanged)
  Q_PROPERTY(QString projectState READ ProjectState NOTIFY projectStateChanged)
  Q_PROPERTY(bool isNewProject READ IsNewProject NOTIFY isNewProjectChanged)
  Q_PROPERTY(QString flag READ Flag NOTIFY flagChanged)
  Q_PROPERTY(bool isReady READ IsReady NOTIFY isReadyChanged)
  Q_PROPERTY(QString displayStatus READ DisplayStatus NOTIFY displayStatusChanged)
  Q_PROPERTY(bool canCreate READ CanCreate NOTIFY canCreateChanged)
  // Both follow the choice they depend on; the group's flags are set before
  // the row is shown and change only together with a choice.
  Q_PROPERTY(bool needsLocationCreate READ NeedsLocationCreate NOTIFY selectedLocationChanged)
  Q_PROPERTY(bool needsEquipmentCreate READ NeedsEquipmentCreate NOTIFY selectedEquipmentChanged)
  // Fixed for the row's life: a row's group keeps its frames and rigs.
  Q_PROPERTY(QString gearLabel READ GearLabel CONSTANT)
  Q_PROPERTY(int frameCount READ FrameCount CONSTANT)
  Q_PROPERTY(Brannic::App::CommandBase* confirmProjectCommand READ ConfirmProjectCommand CONSTANT)
  // The three choices for QML, each the very record the row holds in an
  // opaque QVariant (RecordChoices.h). A write takes such a QVariant through
  // the property's setter; one that holds no record of the kind sets
  // nothing.
  Q_PROPERTY(QVariant selectedLocation READ SelectedLocationRecord WRITE SetSelectedLocationRecord NOTIFY
                 selectedLocationChanged)
  Q_PROPERTY(QVariant selectedEquipment READ SelectedEquipmentRecord WRITE SetSelectedEquipmentRecord NOTIFY
                 selectedEquipmentChanged)
  Q_PROPERTY(QVariant selectedProject READ SelectedProjectRecord WRITE SetSelectedProjectRecord NOTIFY
                 selectedProjectChanged)

 public:
  using LocationList = std::vector<LocationPtr>;
  using EquipmentList = std::vector<EquipmentPtr>;
  using ProjectList = std::vector<ProjectPtr>;

  // Stores the values without raising a notice or running a callback. The
  // lists are the account's, refilled in place, and must outlive the row.
  // IsIncluded starts unset for a group of few frames; the selections start
  // as the group's matches; OriginalTarget as the group's target.
  BatchGroupRow(BatchGroupPtr group, const LocationList& locations, const EquipmentList& equipment,
                QObject* parent = nullptr);

  const BatchGroupPtr& Group() const { return m_group; }
  const LocationList& AvailableLocations() const { return *m_locations; }
  const EquipmentList& AvailableEquipment() const { return *m_equipment; }

  // The project choices; a new empty list until the Upload tab hands in its
  // one shared list (first "+ New project", then the user's projects).
  const ProjectList& AvailableProjects() const { return *m_projects; }
  void SetAvailableProjects(std::shared_ptr<const ProjectList> projects);

  // How a project found by sky position was found; set by the project
  // matching and shown in Flag while the match waits for the user's tick.
  const QString& ProjectNote() const { return m_projectNote; }
  void SetProjectNote(const QString& note) { m_projectNote = note; }

  // The target under which a correction is remembered: the group's target as
  // grouping made it, before any remembered correction.
  const QString& OriginalTarget() const { return m_originalTarget; }
  void SetOriginalTarget(const QString& target) { m_originalTarget = target; }

  // The owner's callbacks; an unset one is skipped.
  // (target as grouping made it, corrected target): a target was corrected
  // or a project match confirmed.
  std::function<void(const QString& original, const QString& corrected)> RememberTarget;
  // Readiness or the tick may have changed.
  std::function<void()> CountsChanged;
  // A non-empty equipment was chosen (by the user or any setter call).
  std::function<void(BatchGroupRow& row)> EquipmentChosen;
  // Service records for the row's group are being created (the owner
  // announces "CanCreate" when that changes).
  std::function<bool()> CreatingRecords;

  // --- Observable properties (generated setters) ----------------------------
  bool ProjectNeedsConfirm() const { return m_projectNeedsConfirm; }
  void SetProjectNeedsConfirm(bool value);
  bool IsIncluded() const { return m_isIncluded; }
  void SetIsIncluded(bool value);  // calls CountsChanged before the change is announced
  // An upload or ledger note that, when not empty, replaces every other
  // status text. Also announces "DisplayStatus".
  const QString& Status() const { return m_status; }
  void SetStatus(const QString& value);
  // Writes the group's Location, then NotifyFlagChanged.
  const LocationPtr& SelectedLocation() const { return m_selectedLocation; }
  void SetSelectedLocation(LocationPtr value);
  // Writes the group's Equipment and clears its EquipmentNeedsReview;
  // NotifyFlagChanged; then EquipmentChosen when the value is not null.
  const EquipmentPtr& SelectedEquipment() const { return m_selectedEquipment; }
  void SetSelectedEquipment(EquipmentPtr value);

  // The note the upload ledger wrote into Status last (empty when none), so
  // that a later ledger reading can take back its own note, and only that.
  const QString& LedgerNote() const { return m_ledgerNote; }
  void SetLedgerNote(const QString& note) { m_ledgerNote = note; }

  // Set by the service when frames of the row's last upload could not be
  // filed; the upload run's own mark, never shown.
  bool StagingFailed() const { return m_stagingFailed; }
  void SetStagingFailed(bool value) { m_stagingFailed = value; }

  // --- Hand-written properties ------------------------------------------------
  // The group's target. Setting it trims the text; an empty result or the
  // current target changes nothing. Otherwise the correction is remembered
  // under OriginalTarget, written into the group, a pending project match is
  // dropped, and "TargetLabel" and the project change are announced.
  QString TargetLabel() const;
  void SetTargetLabel(const QString& text);

  // Derived from the target, never stored: null without project choices;
  // else the first listed project (Id not 0) named exactly as the target;
  // else the "+ New project" choice. Setting null does nothing; setting a
  // project renames the target to it; setting "+ New project" restores
  // OriginalTarget when the target differs from it.
  ProjectPtr SelectedProject() const;
  void SetSelectedProject(const ProjectPtr& project);

  QString ProjectState() const;
  bool IsNewProject() const;
  // Why the row is not ready yet; empty when it is ready.
  QString Flag() const;
  bool IsReady() const { return Flag().isEmpty(); }
  QString DisplayStatus() const;
  QString GearLabel() const;
  int FrameCount() const { return static_cast<int>(m_group->Frames.size()); }
  bool NeedsLocationCreate() const { return m_group->NeedsNewLocation && m_selectedLocation == nullptr; }
  bool NeedsEquipmentCreate() const { return m_group->NeedsNewEquipment && m_selectedEquipment == nullptr; }
  // Enables the row's "Create…" action; off while records for the row's
  // group are being created.
  bool CanCreate() const {
    return !(CreatingRecords && CreatingRecords()) && (m_selectedLocation == nullptr || NeedsEquipmentCreate());
  }

  // Always runnable; runs ConfirmProject.
  Command* ConfirmProjectCommand();

  // --- Operations -------------------------------------------------------------
  // The service location that would be made for the group.
  Sync::CreateLocationRequest ProposedLocation() const;
  // The service equipment that would be made for the group's rig.
  Sync::CreateEquipmentRequest ProposedEquipment() const;
  // Accepts a project found by sky position: clears ProjectNeedsConfirm,
  // remembers the target under OriginalTarget, NotifyProjectChanged.
  void ConfirmProject();
  // Announces "Flag", "IsReady", "DisplayStatus", "CanCreate", then calls
  // CountsChanged.
  void NotifyFlagChanged();
  // Announces "SelectedProject", "ProjectState", "IsNewProject",
  // "DisplayStatus", then NotifyFlagChanged.
  void NotifyProjectChanged();
  // Announces what NotifyFlagChanged does without calling CountsChanged.
  void RefreshVerdicts();

  // The choices as QML holds them (above).
  QVariant SelectedLocationRecord() const;
  void SetSelectedLocationRecord(const QVariant& record);
  QVariant SelectedEquipmentRecord() const;
  void SetSelectedEquipmentRecord(const QVariant& record);
  QVariant SelectedProjectRecord() const;
  void SetSelectedProjectRecord(const QVariant& record);

  static constexpr char kNewLocationDescription[] = "Created from FITS headers by the Corvane app";

 signals:
  void targetLabelChanged();
  void isIncludedChanged();
  void projectNeedsConfirmChanged();
  void statusChanged();
  void projectStateChanged();
  void isNewProjectChanged();
  void flagChanged();
  void isReadyChanged();
  void displayStatusChanged();
  void canCreateChanged();
  void selectedLocationChanged();
  void selectedEquipmentChanged();
  void selectedProjectChanged();

 private:
  void OnSelectedLocationChanged(const LocationPtr& value);
  void OnSelectedEquipmentChanged(const EquipmentPtr& value);
  void AnnounceVerdicts();

  BatchGroupPtr m_group;
  const LocationList* m_locations;
  const EquipmentList* m_equipment;
  std::shared_ptr<const ProjectList> m_projects;
  QString m_projectNote;
  QString m_originalTarget;
  QString m_status;
  QString m_ledgerNote;
  LocationPtr m_selectedLocation;
  EquipmentPtr m_selectedEquipment;
  bool m_projectNeedsConfirm = false;
  bool m_isIncluded = true;
  bool m_stagingFailed = false;
  Command* m_confirmProjectCommand = nullptr;
};

using BatchGroupRowPtr = std::shared_ptr<BatchGroupRow>;

}  // namespace Brannic::App::ViewModels
