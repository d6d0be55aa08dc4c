/*
 * Computes a group's position and display texts from its current fields and frames on each call,
 * storing nothing, so changes made in place show at the next call.
 */
#include "sessions/BatchGroup.h"

#include <cmath>

#include "sessions/FrameRow.h"
#include "sessions/UserNumbers.h"

namespace Brannic::App {

namespace {

QString Coordinate(double degrees, QChar negative, QChar positive) {
  // The letter carries the sign, so the number is absolute; 0 takes the positive letter.
  return UserNumbers::Fixed(std::fabs(degrees), 2) + QChar(0x00B0) + (degrees < 0 ? negative : positive);
}

}  // namespace

std::optional<SkyPosition> BatchGroup::Position() const {
  for (const FrameRowPtr& row : Frames) {
    // Each row reached must have a Header, as it is dereferenced unchecked.
    if (auto position = UploadPayloadBuilder::Position(*row->Result().Header)) return position;
  }
  return std::nullopt;
}

QString BatchGroup::GearLabel() const {
  return MixedGear ? GearVariants::Describe(Variants) : GearSignature::Describe(Gear);
}

QString BatchGroup::LocationNameOrCoords() const {
  const QString site = LocationName.trimmed();
  // A site name that is only the telescope's name names no site.
  if (!site.isEmpty() && GearSignature::Named(LocationName) && site != Gear.Telescope.trimmed()) return LocationName;
  if (Latitude == 0 && Longitude == 0) return QStringLiteral("Imported location");
  return QStringLiteral("Auto: ") + Coordinate(Latitude, u'S', u'N') + QStringLiteral(", ") +
         Coordinate(Longitude, u'W', u'E');
}

}  // namespace Brannic::App
