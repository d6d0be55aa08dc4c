#pragma once

// Internal to the matchers: the user's lists and a group's rig with their
// names normalised once, so matching many groups against long lists
// normalises each name once per list, not once per group and record.

#include <span>
#include <vector>

#include <QString>

#include "sessions/BatchEquipmentMatch.h"
#include "sessions/GearSignature.h"
#include "sessions/ServiceRecordPointers.h"

namespace Brannic::App::MatchPreparation {

// A device name as the name score needs it.
struct Name {
  QString Normalized;
  bool Generic = false;

  static Name Of(const QString& name);
};

struct Equipment {
  EquipmentPtr Record;  // never null
  Name Telescope;
  Name Camera;
};

struct Rig {
  const GearSignature* Signature = nullptr;
  Name Telescope;
  Name Camera;
  bool Known = false;
  std::vector<double> Pitches;
  std::vector<double> Widths;

  static Rig Of(const GearSignature& signature);
};

struct Location {
  LocationPtr Record;  // never null
  QString Name;        // normalised
};

// The non-null records in list order.
std::vector<Equipment> PrepareEquipment(std::span<const EquipmentPtr> list);
std::vector<Location> PrepareLocations(std::span<const LocationPtr> list);

EquipmentMatchResult Score(const Rig& rig, const Equipment& equipment);
EquipmentChoice Best(const Rig& rig, std::span<const Equipment> list);
// 0, 1 or 3 as BatchEquipmentMatch::LocationRank; `site` normalised.
int Rank(const Location& location, const QString& site, double latitude, double longitude, double radiusKm);
// `site` normalised.
LocationPtr MatchLocation(std::span<const Location> list, const QString& site, double latitude, double longitude,
                          double radiusKm);

}  // namespace Brannic::App::MatchPreparation
