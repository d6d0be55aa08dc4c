#pragma once

// Scores the user's service equipment against the rig of an upload group and
// ranks the user's service locations against the group's site. Pure functions
// over their arguments, safe on any thread. List arguments are read in order
// and may hold null pointers, which never match.
//
// Device and location names are compared in GearSignature::NormalizeName form
// (ASCII letters and digits, lower-cased).

#include <optional>
#include <span>
#include <vector>

#include <QString>

#include "sessions/GearSignature.h"
#include "sessions/ServiceRecordPointers.h"

namespace Brannic::App {

// How sure a match is, weakest first.
enum class MatchQuality { Unknown = 0, Conflict = 1, Weak = 2, Strong = 3 };

struct EquipmentMatchResult {
  EquipmentPtr Equipment;  // the scored record
  int Score = 0;           // sum of the score terms
  MatchQuality Quality = MatchQuality::Unknown;  // of this equipment alone
};

// The automatic choice for one rig: the equipment, or null with Unknown.
struct EquipmentChoice {
  EquipmentPtr Equipment;
  MatchQuality Quality = MatchQuality::Unknown;
};

class BatchEquipmentMatch {
 public:
  // Focal length within 2 % of the equipment's adds 4 (else -8 and a
  // conflict), a pixel pitch within 1 % adds 3 (else -6), a sensor width
  // within 2 % adds 2 (else -4), plus the two NameScores. A term with a value
  // missing (0) on either side adds nothing. Conflict when any term
  // conflicted; else Strong from 6, Unknown at 0 or less, Weak between.
  static EquipmentMatchResult ScoreEquipment(const GearSignature& signature, const EquipmentPtr& equipment);

  // Every equipment scored, in list order; for a Known signature ordered by
  // score, highest first, equal scores keeping list order.
  static std::vector<EquipmentMatchResult> RankEquipment(const GearSignature& signature,
                                                         std::span<const EquipmentPtr> equipment);

  // The best equipment for a Known signature: null/Unknown for an unknown
  // rig, an empty list or a best score of 0 or less; the top one as Weak
  // when another scores as high and is not Interchangeable with it (this
  // comes before the conflict test); null/Unknown when the top conflicts;
  // else the top one with its own quality.
  static EquipmentChoice BestEquipmentMatch(const GearSignature& signature, std::span<const EquipmentPtr> equipment);

  // Same normalised telescope and camera names and exactly equal focal length
  // and pixel size. False when either is null.
  static bool Interchangeable(const EquipmentPtr& a, const EquipmentPtr& b);

  // 0 when either name is generic or normalises to nothing, 3 for equal
  // normalised names, 2 when one contains the other, else 0.
  static int NameScore(const QString& frameName, const QString& equipmentName);

  // Haversine distance in kilometres on a sphere of diameter 12,742 km;
  // angles in degrees.
  static double EarthDistanceKm(double latitude1, double longitude1, double latitude2, double longitude2);

  // Not both coordinates exactly 0 (0, 0 is how "no coordinates" is written).
  static bool LocationReported(double latitude, double longitude);

  // Both positions reported and at most `radiusKm` apart.
  static bool WithinLocationRadius(double latitude1, double longitude1, double latitude2, double longitude2,
                                   double radiusKm);

  // Normalised a is not empty and equals normalised b.
  static bool LocationNamesExact(const QString& a, const QString& b);
  // Both normalised names non-empty and different, one containing the other.
  static bool LocationNamesContained(const QString& a, const QString& b);

  // 0 (the one), 1 (a name contains the other) or 3 (no match). Without
  // site coordinates (both 0) only the names count; with them only the
  // distance. A null location ranks 3.
  static int LocationRank(const LocationPtr& location, const QString& siteName, double latitude, double longitude,
                          double radiusKm);

  // The first location of the lowest rank below 3, or null.
  static LocationPtr MatchLocation(std::span<const LocationPtr> locations, const QString& siteName, double latitude,
                                   double longitude, double radiusKm);
};

}  // namespace Brannic::App
