/*
 * Holds the computed members of the service records, which turn absent or blank fields into
 * display texts, flags and counts.
 */
#include "service/ServiceMessages.h"

#include <QStringList>

namespace Brannic::App::Sync {
namespace {

bool IsBlank(const std::optional<QString>& text) {
  return !text || text->trimmed().isEmpty();
}

}  // namespace

QString Location::ToString() const {
  return Name.value_or(QString());
}

QString Equipment::DisplayName() const {
  if (!IsBlank(Name)) return *Name;
  // With a blank Name, Telescope "RC8" and no Camera, the result is "RC8" alone, since join puts
  // the separator only between two parts.
  QStringList parts;
  if (!IsBlank(Telescope)) parts << *Telescope;
  if (!IsBlank(Camera)) parts << *Camera;
  return parts.join(QStringLiteral(" \u00B7 "));
}

bool Project::IsMosaic() const {
  return PanelIds && !PanelIds->isEmpty();
}

QString Project::ToString() const {
  const QString name = Name.value_or(QString());
  return Collaboration ? name + QStringLiteral(" (shared)") : name;
}

const Project& Project::NewProject() {
  static const Project newProject = [] {
    Project p;
    p.Name = QStringLiteral("+ New project");
    return p;
  }();
  return newProject;
}

qint64 StagingProgressResponse::CountOf(const QString& key) const {
  // The default of 0 lets a caller read a state the service did not report.
  if (!Counts) return 0;
  return Counts->value(key, 0);
}

}  // namespace Brannic::App::Sync
