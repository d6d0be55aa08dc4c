/*
 * Prepares a project list as two hash look-ups and a list of sky positions, then tries them for a
 * target from the strictest test to the loosest, stopping at the first hit. Building the index and
 * searching it both reduce text with the same key function, so a change to that reduction must
 * reach both sides. Searches only read the index.
 */
#include "sessions/ProjectMatcher.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sessions/TargetCleanser.h"

namespace Brannic::App {

namespace {

// A project this far from the group's position or nearer counts as its.
constexpr double kPositionRadiusDeg = 0.5;

// Keeps the first value a key gets (QHash's insert and emplace replace it).
void KeepFirst(QHash<QString, ProjectPtr>& map, const QString& key, const ProjectPtr& project) {
  if (!map.contains(key)) map.insert(key, project);
}

}  // namespace

ProjectMatcher::Index::Index(std::span<const ProjectPtr> projects) {
  for (const ProjectPtr& project : projects) {
    if (!project || project->Id == 0) continue;
    // First in list order wins every look-up, as the walk over the list would.
    if (project->Name) KeepFirst(m_byName, *project->Name, project);
    const QString nameKey = Key(project->Name.value_or(QString()));
    // An empty key is not stored, or names without a letter or digit would all count as the same
    // spelling.
    if (!nameKey.isEmpty()) KeepFirst(m_byKey, nameKey, project);
    if (project->TargetName && !project->TargetName->isEmpty()) {
      const QString targetKey = Key(*project->TargetName);
      // Names and target names share one map: if a project with target name "M 42" comes before
      // one named "M42", the key "m42" stays with the former.
      if (!targetKey.isEmpty()) KeepFirst(m_byKey, targetKey, project);
    }
    if (!project->IsMosaic() && project->Ra && project->Dec) {
      m_placed.push_back(Placed{project, *project->Ra, *project->Dec});
    }
  }
}

std::optional<ProjectMatcher::Match> ProjectMatcher::Find(const QString& target,
                                                          const std::optional<SkyPosition>& position,
                                                          const Index& projects) {
  if (const auto exact = projects.m_byName.constFind(target); exact != projects.m_byName.cend()) {
    return Match{*exact, How::Exact, std::nullopt};
  }
  const QString key = Key(target);
  if (!key.isEmpty()) {
    if (const auto spelt = projects.m_byKey.constFind(key); spelt != projects.m_byKey.cend()) {
      return Match{*spelt, How::Spelling, std::nullopt};
    }
  }
  if (!position) return std::nullopt;
  const Index::Placed* nearest = nullptr;
  double nearestDeg = 0;
  for (const Index::Placed& placed : projects.m_placed) {
    // With separations 0.6, 0.3 and 0.3, the first is out of range, the second is taken and the
    // third is not nearer, so the second stays.
    const double deg = Separation(position->Ra, position->Dec, placed.Ra, placed.Dec);
    // NaN coordinates fail both tests and are never taken.
    if (deg <= kPositionRadiusDeg && (!nearest || deg < nearestDeg)) {
      nearest = &placed;
      nearestDeg = deg;
    }
  }
  if (!nearest) return std::nullopt;
  return Match{nearest->Project, How::Position, nearestDeg};
}

std::optional<ProjectMatcher::Match> ProjectMatcher::Find(const QString& target,
                                                          const std::optional<SkyPosition>& position,
                                                          std::span<const ProjectPtr> projects) {
  // The temporary index dies with this statement; the match shares ownership of its project and
  // outlives it.
  return Find(target, position, Index(projects));
}

QString ProjectMatcher::Key(const QString& text) {
  const QString canonical = TargetCleanser::Canonical(text);
  QString kept;
  kept.reserve(canonical.size());
  for (const QChar c : canonical) {
    // Letters and decimal digits only: isLetterOrNumber would keep "²".
    if (c.isLetter() || c.isDigit()) kept.append(c);
  }
  return kept.toLower();
}

// Haversine formula, which stays accurate for small angles and needs no care where right ascension
// wraps: 359.9 and 0.1 at declination 0 give 0.2 degrees.
double ProjectMatcher::Separation(double ra1, double dec1, double ra2, double dec2) {
  constexpr double d = std::numbers::pi / 180;
  const double sinDec = std::sin((dec2 - dec1) * d / 2);
  const double sinRa = std::sin((ra2 - ra1) * d / 2);
  const double h = sinDec * sinDec + std::cos(dec1 * d) * std::cos(dec2 * d) * sinRa * sinRa;
  // Rounding can lift the root just above 1, where asin would give NaN.
  return 2 * std::asin(std::min(std::sqrt(h), 1.0)) / d;
}

}  // namespace Brannic::App
