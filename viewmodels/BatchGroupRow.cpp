/*
 * Holds the user's choices for one group of frames and works out from them what the row shows.
 * Choices of location, equipment and target are written through to the group, while the selected
 * project, the flag and the status text are computed on each read. A setter therefore changes the
 * state first and then announces the properties that depend on it. The owner hears of changes
 * through optional callbacks, which may be unset.
 */
#include "viewmodels/BatchGroupRow.h"

#include <utility>

#include "engine/base/Numbers.h"
#include "sessions/GearSignature.h"
#include "viewmodels/RecordChoices.h"

namespace Brannic::App::ViewModels {

namespace {

// The project list of a row that has not been handed the Upload tab's list.
std::shared_ptr<const BatchGroupRow::ProjectList> NoProjects() {
  // One shared empty list stands in for a missing one, so m_projects is never null and can be read
  // unchecked.
  static const auto empty = std::make_shared<const BatchGroupRow::ProjectList>();
  return empty;
}

QString Plural(qsizetype n, const char* noun) {
  return QString::number(n) + QLatin1Char(' ') + QLatin1String(noun) + (n == 1 ? QString() : QStringLiteral("s"));
}

}  // namespace

// The two lists are kept by address and must outlive the row. The group must not be null, and
// m_group has to be declared before the members initialised from it. A group with few frames
// starts unticked.
BatchGroupRow::BatchGroupRow(BatchGroupPtr group, const LocationList& locations, const EquipmentList& equipment,
                             QObject* parent)
    : ObservableObject(parent),
      m_group(std::move(group)),
      m_locations(&locations),
      m_equipment(&equipment),
      m_projects(NoProjects()),
      m_originalTarget(m_group->Target),
      m_selectedLocation(m_group->Location),
      m_selectedEquipment(m_group->Equipment),
      m_isIncluded(!m_group->FewFrames) {}

// Announces nothing. RefreshVerdicts covers the verdicts, but not SelectedProject or ProjectState,
// which also depend on this list.
void BatchGroupRow::SetAvailableProjects(std::shared_ptr<const ProjectList> projects) {
  m_projects = projects ? std::move(projects) : NoProjects();
}

// --- Generated setters -------------------------------------------------------

void BatchGroupRow::SetProjectNeedsConfirm(bool value) {
  Set(m_projectNeedsConfirm, value, KnownProperty::ProjectNeedsConfirm);
}

void BatchGroupRow::SetIsIncluded(bool value) {
  SetWithHook(m_isIncluded, value, KnownProperty::IsIncluded, {}, [this](bool) {
    if (CountsChanged) CountsChanged();
  });
}

void BatchGroupRow::SetStatus(const QString& value) {
  // Texts compare ordinally: an absent status and an empty one are the same
  // "no note" to the reader.
  if (m_status == value) return;
  SetWithHook(m_status, value, KnownProperty::Status, {},
              [this](const QString&) { RaisePropertyChanged(QStringLiteral("DisplayStatus")); });
}

void BatchGroupRow::SetSelectedLocation(LocationPtr value) {
  SetWithHook(m_selectedLocation, std::move(value), KnownProperty::SelectedLocation, {},
              [this](const LocationPtr& stored) { OnSelectedLocationChanged(stored); });
}

void BatchGroupRow::SetSelectedEquipment(EquipmentPtr value) {
  SetWithHook(m_selectedEquipment, std::move(value), KnownProperty::SelectedEquipment, {},
              [this](const EquipmentPtr& stored) { OnSelectedEquipmentChanged(stored); });
}

void BatchGroupRow::OnSelectedLocationChanged(const LocationPtr& value) {
  // The group carries the choice as well, so both copies have to change together, also when the
  // value is null.
  m_group->Location = value;
  NotifyFlagChanged();
}

void BatchGroupRow::OnSelectedEquipmentChanged(const EquipmentPtr& value) {
  m_group->Equipment = value;
  // A record the user picked needs no review, even when it is the one the
  // automatic match had proposed.
  m_group->EquipmentNeedsReview = false;
  NotifyFlagChanged();
  // Called last, when group and verdicts are settled, and not when the choice is cleared.
  if (value != nullptr && EquipmentChosen) EquipmentChosen(*this);
}

// --- Target and project ------------------------------------------------------

QString BatchGroupRow::TargetLabel() const { return m_group->Target; }

// Blank or unchanged text is ignored. The new name is remembered under the original target,
// however often the row is renamed: with original "M 31", typing " M31 " remembers "M 31" as
// "M31", and a later "M33" is again remembered for "M 31".
void BatchGroupRow::SetTargetLabel(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty() || trimmed == m_group->Target) return;
  if (RememberTarget) RememberTarget(m_originalTarget, trimmed);
  m_group->Target = trimmed;
  SetProjectNeedsConfirm(false);
  RaisePropertyChanged(QStringLiteral("TargetLabel"));
  NotifyProjectChanged();
}

// No project is stored; it is found by comparing names with the target, so renaming the row can
// change its project. The match is exact, including case: for target "M31" a project "m31" does
// not count and the new-project choice is returned. Without a project list the result is null.
ProjectPtr BatchGroupRow::SelectedProject() const {
  if (m_projects->empty()) return nullptr;
  for (const ProjectPtr& project : *m_projects) {
    if (project != nullptr && project->Id != 0 && project->Name.value_or(QString()) == m_group->Target) {
      return project;
    }
  }
  return NewProjectChoice();
}

// Choosing a project renames the target to the project's name, and SelectedProject then finds it
// by that name. The new-project entry, with Id 0, goes back to the original target.
void BatchGroupRow::SetSelectedProject(const ProjectPtr& project) {
  if (project == nullptr) return;
  SetProjectNeedsConfirm(false);
  if (project->Id != 0) {
    SetTargetLabel(project->Name.value_or(QString()));
  } else if (m_group->Target != m_originalTarget) {
    SetTargetLabel(m_originalTarget);
  }
  // Still needed when the name stays the same: SetTargetLabel then returns early, yet the cleared
  // confirmation changes the flag.
  NotifyProjectChanged();
}

bool BatchGroupRow::IsNewProject() const {
  const ProjectPtr project = SelectedProject();
  return project != nullptr && project->Id == 0;
}

QString BatchGroupRow::ProjectState() const {
  if (m_projects->empty() || m_projectNeedsConfirm) return QString();
  const ProjectPtr project = SelectedProject();
  if (project == nullptr || project->Id == 0) return QStringLiteral("new project");
  // The first mosaic that is in the list wins, and ids not in it are passed over: with ids 4 and 8
  // and only 8 listed, the row is a panel of 8. This comes before the shared-project test, so a
  // shared panel reads as a panel.
  for (const qint64 mosaicId : project->MosaicIds.value_or(QList<qint64>())) {
    for (const ProjectPtr& mosaic : *m_projects) {
      if (mosaic != nullptr && mosaic->Id == mosaicId) {
        return QStringLiteral("panel of ") + mosaic->Name.value_or(QString());
      }
    }
  }
  if (project->Collaboration) return QStringLiteral("shared project");
  return QStringLiteral("existing project");
}

// --- Verdicts ----------------------------------------------------------------

QString BatchGroupRow::Flag() const {
  const BatchGroup& group = *m_group;
  if (m_selectedEquipment == nullptr) {
    if (group.MixedGear) return QStringLiteral("mixed gear - pick one equipment record");
    if (group.NeedsNewEquipment) return QStringLiteral("no matching equipment - pick or create one");
    return QStringLiteral("no equipment assigned");
  }
  if (m_selectedLocation == nullptr) {
    if (group.NeedsNewLocation) return QStringLiteral("no matching location - pick or create one");
    return QStringLiteral("no location assigned");
  }
  if (group.EquipmentNeedsReview) return QStringLiteral("auto-matched - please confirm");
  if (m_projectNeedsConfirm) return QStringLiteral("project ") + m_projectNote + QStringLiteral(" with ✓");
  return QString();
}

// A status note hides everything else, then comes the flag, and only then a form of "ready". With
// 2 frames and no objection the text is "ready - only 2 frames, so unticked by default", even if a
// new project would be created.
QString BatchGroupRow::DisplayStatus() const {
  if (!m_status.isEmpty()) return m_status;
  const QString flag = Flag();
  if (!flag.isEmpty()) return flag;
  if (m_group->FewFrames) {
    return QStringLiteral("ready - only ") + Plural(FrameCount(), "frame") + QStringLiteral(", so unticked by default");
  }
  if (IsNewProject()) return QStringLiteral("ready - creates a new project \"") + m_group->Target + QLatin1Char('"');
  const QString state = ProjectState();
  // Empty here means there is no project list, as a pending confirmation has already been reported
  // by Flag.
  if (state.isEmpty()) return QStringLiteral("ready");
  return QStringLiteral("ready - into ") + state;
}

QString BatchGroupRow::GearLabel() const {
  // Mixed gear keeps the group's own label even when its signature is not known.
  if (!GearSignature::Known(m_group->Gear) && !m_group->MixedGear) return QStringLiteral("unknown gear");
  return m_group->GearLabel();
}

// --- Proposals -----------------------------------------------------------------

Sync::CreateLocationRequest BatchGroupRow::ProposedLocation() const {
  Sync::CreateLocationRequest request;
  request.Name = m_group->LocationNameOrCoords();
  request.Description = QString::fromUtf8(kNewLocationDescription);
  request.Latitude = m_group->Latitude;
  request.Longitude = m_group->Longitude;
  request.Altitude = m_group->Elevation;
  return request;
}

Sync::CreateEquipmentRequest BatchGroupRow::ProposedEquipment() const {
  const GearSignature& gear = m_group->Gear;
  Sync::CreateEquipmentRequest request;
  request.Name = GearSignature::Describe(gear);
  request.Telescope = gear.Telescope.trimmed();
  request.Camera = gear.Camera.trimmed();
  request.TelescopeFocalLength = gear.FocalLength;
  request.PixelSize = gear.PixelSize;  // as the header gives it, not divided by the binning
  const std::vector<double> widths = GearSignature::SensorWidths(gear);
  // Only the first width is proposed, to two decimals, so 23.508 becomes 23.51. With no width the
  // field is left unset.
  if (!widths.empty()) request.SensorWidth = Engine::RoundTo(widths.front(), 2);
  return request;
}

// --- Operations ------------------------------------------------------------------

Command* BatchGroupRow::ConfirmProjectCommand() {
  return CommandOnce(m_confirmProjectCommand, [this] { return new Command([this] { ConfirmProject(); }, {}, this); });
}

void BatchGroupRow::ConfirmProject() {
  SetProjectNeedsConfirm(false);
  // Remembered even when the target equals the original, a case SetTargetLabel would skip.
  if (RememberTarget) RememberTarget(m_originalTarget, m_group->Target);
  NotifyProjectChanged();
}

// These properties have no setter to announce them, so a change to anything they are computed from
// must end here.
void BatchGroupRow::AnnounceVerdicts() {
  RaisePropertyChanged(QStringLiteral("Flag"));
  RaisePropertyChanged(QStringLiteral("IsReady"));
  RaisePropertyChanged(QStringLiteral("DisplayStatus"));
  RaisePropertyChanged(QStringLiteral("CanCreate"));
}

// For changes that can also alter the owner's counts; AnnounceVerdicts alone leaves those
// untouched.
void BatchGroupRow::NotifyFlagChanged() {
  AnnounceVerdicts();
  if (CountsChanged) CountsChanged();
}

void BatchGroupRow::NotifyProjectChanged() {
  RaisePropertyChanged(QStringLiteral("SelectedProject"));
  RaisePropertyChanged(QStringLiteral("ProjectState"));
  RaisePropertyChanged(QStringLiteral("IsNewProject"));
  RaisePropertyChanged(QStringLiteral("DisplayStatus"));
  NotifyFlagChanged();
}

// Does not call CountsChanged, so a caller whose change affects the counts has to recount itself.
void BatchGroupRow::RefreshVerdicts() { AnnounceVerdicts(); }

// --- The choices as QML holds them --------------------------------------------------

QVariant BatchGroupRow::SelectedLocationRecord() const { return RecordVariant(m_selectedLocation); }

void BatchGroupRow::SetSelectedLocationRecord(const QVariant& record) {
  // A variant that yields no record leaves the choice as it is, so a selection cannot be cleared
  // this way; SetSelectedLocation with null does that. The equipment and project setters below
  // follow the same rule.
  if (LocationPtr location = LocationOf(record)) SetSelectedLocation(std::move(location));
}

QVariant BatchGroupRow::SelectedEquipmentRecord() const { return RecordVariant(m_selectedEquipment); }

void BatchGroupRow::SetSelectedEquipmentRecord(const QVariant& record) {
  if (EquipmentPtr equipment = EquipmentOf(record)) SetSelectedEquipment(std::move(equipment));
}

QVariant BatchGroupRow::SelectedProjectRecord() const { return RecordVariant(SelectedProject()); }

void BatchGroupRow::SetSelectedProjectRecord(const QVariant& record) {
  if (const ProjectPtr project = ProjectOf(record)) SetSelectedProject(project);
}

}  // namespace Brannic::App::ViewModels
