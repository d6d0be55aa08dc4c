#pragma once

// Fills in the service location and equipment of upload groups that have
// none, and their review flags. Changes only the groups given; call on the
// thread that owns them (the UI thread). Lists may hold null pointers, which
// never match.

#include <span>

#include "sessions/BatchGroup.h"
#include "sessions/ServiceRecordPointers.h"

namespace Brannic::App {

class BatchGroupMatcher {
 public:
  // For each group without a Location: BatchEquipmentMatch::MatchLocation
  // by its site name and coordinates. A match sets Location and clears
  // NeedsNewLocation; no match sets NeedsNewLocation when the group has
  // coordinates and leaves it alone otherwise. The Upload tab passes 50 km.
  static void AutoMatchLocations(std::span<const BatchGroupPtr> groups, std::span<const LocationPtr> locations,
                                 double radiusKm);

  // For each group without an Equipment: BatchEquipmentMatch's best match
  // for its Gear. A match sets Equipment and EquipmentAutoMatched, clears
  // NeedsNewEquipment and asks for review unless it is Strong (mixed gear is
  // always reviewed); no match sets NeedsNewEquipment when the rig is known
  // with a focal length and a pixel size, and changes nothing otherwise.
  static void AutoMatchEquipment(std::span<const BatchGroupPtr> groups, std::span<const EquipmentPtr> equipment);
};

}  // namespace Brannic::App
