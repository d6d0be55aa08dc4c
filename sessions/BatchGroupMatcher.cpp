/*
 * Both passes prepare the candidate records once, then compare each group still lacking a record
 * with that list, and either store the match or may flag the group as needing a new record.
 * Results go straight into the shared groups, and filled groups are skipped, so a repeated call
 * keeps earlier choices. The passes write separate fields and can run in either order.
 */
#include "sessions/BatchGroupMatcher.h"

#include "sessions/BatchEquipmentMatch.h"
#include "sessions/MatchPreparation.h"

namespace Brannic::App {

void BatchGroupMatcher::AutoMatchLocations(std::span<const BatchGroupPtr> groups,
                                           std::span<const LocationPtr> locations, double radiusKm) {
  const std::vector<MatchPreparation::Location> prepared = MatchPreparation::PrepareLocations(locations);
  for (const BatchGroupPtr& group : groups) {
    if (!group || group->Location) continue;
    LocationPtr match = MatchPreparation::MatchLocation(prepared, GearSignature::NormalizeName(group->LocationName),
                                                        group->Latitude, group->Longitude, radiusKm);
    if (match) {
      group->Location = std::move(match);
      group->NeedsNewLocation = false;
    } else if (BatchEquipmentMatch::LocationReported(group->Latitude, group->Longitude)) {
      group->NeedsNewLocation = true;
    }
  }
}

void BatchGroupMatcher::AutoMatchEquipment(std::span<const BatchGroupPtr> groups,
                                           std::span<const EquipmentPtr> equipment) {
  const std::vector<MatchPreparation::Equipment> prepared = MatchPreparation::PrepareEquipment(equipment);
  for (const BatchGroupPtr& group : groups) {
    if (!group || group->Equipment) continue;
    const MatchPreparation::Rig rig = MatchPreparation::Rig::Of(group->Gear);
    EquipmentChoice choice = MatchPreparation::Best(rig, prepared);
    if (choice.Equipment) {
      group->Equipment = std::move(choice.Equipment);
      group->EquipmentAutoMatched = true;
      group->NeedsNewEquipment = false;
      // Only the Equipment pointer was moved out of choice, so Quality is still valid here.
      group->EquipmentNeedsReview = choice.Quality == MatchQuality::Strong ? group->MixedGear : true;
    } else if (rig.Known && group->Gear.FocalLength > 0 && group->Gear.PixelSize > 0) {
      // With FocalLength 530 and PixelSize 0 this is not reached, and a flag set earlier keeps its
      // value.
      group->NeedsNewEquipment = true;
    }
  }
}

}  // namespace Brannic::App
