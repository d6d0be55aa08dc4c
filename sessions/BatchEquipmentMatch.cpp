/*
 * Chooses a service equipment record for a rig by summing score terms, and a service location for
 * a site by ranking names or distance. The public BatchEquipmentMatch functions first turn their
 * arguments into prepared forms, with names normalised and null records dropped, and pass those to
 * the MatchPreparation functions, which normalise nothing themselves. Equipment goes through
 * Score, whose results RankEquipment sorts and Best reduces to one choice; locations go through
 * Rank, from which MatchLocation keeps the lowest. No state is kept between calls.
 */
#include "sessions/BatchEquipmentMatch.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sessions/MatchPreparation.h"

namespace Brannic::App {

namespace MatchPreparation {

namespace {

// Relative tolerances of the score terms, against the equipment's value.
constexpr double kFocalLengthTolerance = 0.02;
constexpr double kPixelSizeTolerance = 0.01;
constexpr double kSensorWidthTolerance = 0.02;
// Focal length alone (4) stays Weak; with a contained name (4 + 2), or for a pitch with one equal
// name (3 + 3), the score just reaches Strong.
constexpr int kStrongScore = 6;

QString NormalizedOrEmpty(const std::optional<QString>& name) {
  return name ? GearSignature::NormalizeName(*name) : QString();
}

int NameScore(const Name& frame, const Name& equipment) {
  if (frame.Generic || equipment.Generic) return 0;
  // Needed before the contains tests: every string contains the empty one, so a missing name would
  // otherwise score 2.
  if (frame.Normalized.isEmpty() || equipment.Normalized.isEmpty()) return 0;
  if (frame.Normalized == equipment.Normalized) return 3;
  // Works in both directions, so "newton200" and "newton200f5" score 2 whichever side has the
  // longer name.
  if (frame.Normalized.contains(equipment.Normalized) || equipment.Normalized.contains(frame.Normalized)) return 2;
  return 0;
}

template <typename Values>
std::vector<double> ToVector(const Values& values) {
  return std::vector<double>(values.begin(), values.end());
}

}  // namespace

Name Name::Of(const QString& name) {
  return Name{GearSignature::NormalizeName(name), GearSignature::IsGenericDeviceName(name)};
}

Rig Rig::Of(const GearSignature& signature) {
  Rig rig;
  // Kept as a plain pointer, not a copy: the signature must outlive the Rig.
  rig.Signature = &signature;
  rig.Telescope = Name::Of(signature.Telescope);
  rig.Camera = Name::Of(signature.Camera);
  rig.Known = GearSignature::Known(signature);
  rig.Pitches = ToVector(GearSignature::PixelPitches(signature));
  rig.Widths = ToVector(GearSignature::SensorWidths(signature));
  return rig;
}

std::vector<Equipment> PrepareEquipment(std::span<const EquipmentPtr> list) {
  std::vector<Equipment> prepared;
  prepared.reserve(list.size());
  for (const EquipmentPtr& record : list) {
    // Skipping nulls can make the result shorter than the input, so positions need not agree.
    // Callers that take element [0] or [1] must rule out null first.
    if (!record) continue;
    // An absent name becomes an empty one, which NameScore counts as 0 rather than as a mismatch.
    prepared.push_back(Equipment{record, Name::Of(record->Telescope.value_or(QString())),
                                 Name::Of(record->Camera.value_or(QString()))});
  }
  return prepared;
}

std::vector<Location> PrepareLocations(std::span<const LocationPtr> list) {
  std::vector<Location> prepared;
  prepared.reserve(list.size());
  for (const LocationPtr& record : list) {
    if (record) prepared.push_back(Location{record, NormalizedOrEmpty(record->Name)});
  }
  return prepared;
}

EquipmentMatchResult Score(const Rig& rig, const Equipment& equipment) {
  const GearSignature& s = *rig.Signature;
  const Sync::Equipment& e = *equipment.Record;
  int score = 0;
  bool conflict = false;
  // A mismatch costs twice what a match gains and marks the whole result, however high the other
  // terms go. With the focal length off and all else matching, -8 + 3 + 2 + 3 + 3 gives a score of
  // 3 that is still a Conflict.
  const auto term = [&](bool matches, int gain, int loss) {
    if (matches) {
      score += gain;
    } else {
      score -= loss;
      conflict = true;
    }
  };
  // Values of 0 or below count as missing, so the term is skipped instead of being taken as a
  // mismatch.
  if (s.FocalLength > 0 && e.FocalLength > 0) {
    term(GearSignature::Within(s.FocalLength, e.FocalLength, kFocalLengthTolerance), 4, 8);
  }
  // Either pitch may match: the header's size can be the binned one.
  if (!rig.Pitches.empty() && e.PixelSize > 0) {
    term(GearSignature::MatchesAny(rig.Pitches, e.PixelSize, kPixelSizeTolerance), 3, 6);
  }
  if (e.SensorWidth > 0 && !rig.Widths.empty()) {
    term(GearSignature::MatchesAny(rig.Widths, e.SensorWidth, kSensorWidthTolerance), 2, 4);
  }
  // Names can only add: different names are neither a loss nor a conflict.
  score += NameScore(rig.Telescope, equipment.Telescope) + NameScore(rig.Camera, equipment.Camera);

  MatchQuality quality = MatchQuality::Weak;
  // Tested before the score, as a conflicting result can still be positive. Without a conflict
  // nothing was subtracted, so Unknown then means a score of exactly 0: no term matched.
  if (conflict) {
    quality = MatchQuality::Conflict;
  } else if (score >= kStrongScore) {
    quality = MatchQuality::Strong;
  } else if (score <= 0) {
    quality = MatchQuality::Unknown;
  }
  return EquipmentMatchResult{equipment.Record, score, quality};
}

namespace {

// Sizes are compared exactly, without the tolerances of Score, and the sensor width plays no part.
// Two empty names count as equal here.
bool Interchangeable(const Equipment& a, const Equipment& b) {
  return a.Telescope.Normalized == b.Telescope.Normalized && a.Camera.Normalized == b.Camera.Normalized &&
         a.Record->FocalLength == b.Record->FocalLength && a.Record->PixelSize == b.Record->PixelSize;
}

}  // namespace

EquipmentChoice Best(const Rig& rig, std::span<const Equipment> list) {
  // The empty test also guards list[0] below.
  if (!rig.Known || list.empty()) return {};
  // Ranking is a stable sort by score, so the top is the first of the
  // highest score and the runner-up, when it scores as high, the second of
  // it in list order. One pass finds both without sorting.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  EquipmentMatchResult top = Score(rig, list[0]);
  std::size_t topAt = 0;
  std::size_t runnerUpAt = kNone;
  for (std::size_t i = 1; i < list.size(); ++i) {
    EquipmentMatchResult result = Score(rig, list[i]);
    if (result.Score > top.Score) {
      top = std::move(result);
      topAt = i;
      // The old runner-up tied with a score now beaten. For scores 5, 5, 7, 7 the runner-up is
      // first index 1, is cleared at index 2 and ends as index 3.
      runnerUpAt = kNone;
    } else if (result.Score == top.Score && runnerUpAt == kNone) {
      runnerUpAt = i;
    }
  }
  if (top.Score <= 0) return {};
  // A tie between interchangeable records leaves no real doubt, so the first one goes on with its
  // own quality.
  if (runnerUpAt != kNone && !Interchangeable(list[topAt], list[runnerUpAt])) {
    return EquipmentChoice{top.Equipment, MatchQuality::Weak};
  }
  if (top.Quality == MatchQuality::Conflict) return {};
  return EquipmentChoice{top.Equipment, top.Quality};
}

namespace {

// Both on normalised names.
bool NamesExact(const QString& a, const QString& b) { return !a.isEmpty() && a == b; }
// Excluding equal names keeps this apart from NamesExact, so a pair of names satisfies at most one
// of the two.
bool NamesContained(const QString& a, const QString& b) {
  return !a.isEmpty() && !b.isEmpty() && a != b && (a.contains(b) || b.contains(a));
}

// Must stay above the ranks of real matches, 0 and 1, because MatchLocation accepts only what is
// below it.
constexpr int kNoLocation = 3;

}  // namespace

// `site` must already be normalised, like location.Name. Once the site has coordinates, a location
// of the same name outside the radius, or without coordinates, is no match.
int Rank(const Location& location, const QString& site, double latitude, double longitude, double radiusKm) {
  if (!BatchEquipmentMatch::LocationReported(latitude, longitude)) {
    if (NamesExact(location.Name, site)) return 0;
    return NamesContained(location.Name, site) ? 1 : kNoLocation;
  }
  return BatchEquipmentMatch::WithinLocationRadius(location.Record->Latitude, location.Record->Longitude, latitude,
                                                   longitude, radiusKm)
             ? 0
             : kNoLocation;
}

LocationPtr MatchLocation(std::span<const Location> list, const QString& site, double latitude, double longitude,
                          double radiusKm) {
  const Location* best = nullptr;
  // One above the worst rank, so the first location is always taken; the test at the end drops it
  // if nothing better came.
  int bestRank = kNoLocation + 1;
  for (const Location& location : list) {
    const int rank = Rank(location, site, latitude, longitude, radiusKm);
    // Only a strictly better rank replaces the one kept: the earlier wins.
    if (rank < bestRank) {
      best = &location;
      bestRank = rank;
      // No rank is lower than 0, so no later location could replace this one.
      if (rank == 0) break;
    }
  }
  // `best` points into the list, which may be a temporary of the caller, so the record's own
  // pointer is returned instead.
  return best && bestRank < kNoLocation ? best->Record : LocationPtr();
}

}  // namespace MatchPreparation

EquipmentMatchResult BatchEquipmentMatch::ScoreEquipment(const GearSignature& signature,
                                                         const EquipmentPtr& equipment) {
  if (!equipment) return EquipmentMatchResult{};
  const EquipmentPtr one[] = {equipment};
  return MatchPreparation::Score(MatchPreparation::Rig::Of(signature), MatchPreparation::PrepareEquipment(one)[0]);
}

std::vector<EquipmentMatchResult> BatchEquipmentMatch::RankEquipment(const GearSignature& signature,
                                                                     std::span<const EquipmentPtr> equipment) {
  const MatchPreparation::Rig rig = MatchPreparation::Rig::Of(signature);
  std::vector<EquipmentMatchResult> results;
  for (const MatchPreparation::Equipment& prepared : MatchPreparation::PrepareEquipment(equipment)) {
    results.push_back(MatchPreparation::Score(rig, prepared));
  }
  // For a rig that is not Known the scores are still returned, but in list order.
  if (rig.Known) {
    std::stable_sort(results.begin(), results.end(),
                     [](const EquipmentMatchResult& a, const EquipmentMatchResult& b) { return a.Score > b.Score; });
  }
  return results;
}

EquipmentChoice BatchEquipmentMatch::BestEquipmentMatch(const GearSignature& signature,
                                                        std::span<const EquipmentPtr> equipment) {
  return MatchPreparation::Best(MatchPreparation::Rig::Of(signature), MatchPreparation::PrepareEquipment(equipment));
}

bool BatchEquipmentMatch::Interchangeable(const EquipmentPtr& a, const EquipmentPtr& b) {
  if (!a || !b) return false;
  const EquipmentPtr both[] = {a, b};
  const auto prepared = MatchPreparation::PrepareEquipment(both);
  return MatchPreparation::Interchangeable(prepared[0], prepared[1]);
}

int BatchEquipmentMatch::NameScore(const QString& frameName, const QString& equipmentName) {
  return MatchPreparation::NameScore(MatchPreparation::Name::Of(frameName), MatchPreparation::Name::Of(equipmentName));
}

// The haversine formula, with the factor 2 folded into the diameter. One degree of latitude gives
// 12742 * asin(sin(0.5°)), about 111.2 km. Longitudes need no wrapping at the date line: the
// squared sine is the same for a difference of 359° as for 1°.
double BatchEquipmentMatch::EarthDistanceKm(double latitude1, double longitude1, double latitude2,
                                            double longitude2) {
  constexpr double kEarthDiameterKm = 12742;
  constexpr double d = std::numbers::pi / 180;
  const double phi1 = latitude1 * d;
  const double phi2 = latitude2 * d;
  const double sinLat = std::sin((phi2 - phi1) / 2);
  const double sinLon = std::sin((longitude2 - longitude1) * d / 2);
  return kEarthDiameterKm * std::asin(std::sqrt(sinLat * sinLat + std::cos(phi1) * std::cos(phi2) * sinLon * sinLon));
}

// One coordinate of 0 is still a position, such as a site on the equator.
bool BatchEquipmentMatch::LocationReported(double latitude, double longitude) {
  return !(latitude == 0 && longitude == 0);
}

bool BatchEquipmentMatch::WithinLocationRadius(double latitude1, double longitude1, double latitude2,
                                               double longitude2, double radiusKm) {
  // The limit itself is inside. A NaN coordinate passes as reported, but its distance is NaN and
  // fails the comparison.
  return LocationReported(latitude1, longitude1) && LocationReported(latitude2, longitude2) &&
         EarthDistanceKm(latitude1, longitude1, latitude2, longitude2) <= radiusKm;
}

bool BatchEquipmentMatch::LocationNamesExact(const QString& a, const QString& b) {
  return MatchPreparation::NamesExact(GearSignature::NormalizeName(a), GearSignature::NormalizeName(b));
}

bool BatchEquipmentMatch::LocationNamesContained(const QString& a, const QString& b) {
  return MatchPreparation::NamesContained(GearSignature::NormalizeName(a), GearSignature::NormalizeName(b));
}

int BatchEquipmentMatch::LocationRank(const LocationPtr& location, const QString& siteName, double latitude,
                                      double longitude, double radiusKm) {
  // Also keeps [0] below valid, since PrepareLocations would drop a null and return an empty list.
  if (!location) return MatchPreparation::kNoLocation;
  const LocationPtr one[] = {location};
  return MatchPreparation::Rank(MatchPreparation::PrepareLocations(one)[0], GearSignature::NormalizeName(siteName),
                                latitude, longitude, radiusKm);
}

LocationPtr BatchEquipmentMatch::MatchLocation(std::span<const LocationPtr> locations, const QString& siteName,
                                               double latitude, double longitude, double radiusKm) {
  return MatchPreparation::MatchLocation(MatchPreparation::PrepareLocations(locations),
                                         GearSignature::NormalizeName(siteName), latitude, longitude, radiusKm);
}

}  // namespace Brannic::App
