#pragma once

// One upload group: the light frames of one site and one target taken with
// one rig, over all nights. BatchGroupBuilder::Build makes the groups; the
// matchers and the Upload tab fill in the service location and equipment and
// the review flags afterwards, in place. Groups are shared
// (std::shared_ptr<BatchGroup>) between the builder's result, the matchers
// and the Upload rows, and are read and changed on the UI thread only.

#include <memory>
#include <optional>
#include <vector>

#include <QHashFunctions>
#include <QString>

#include "engine/base/Dates.h"
#include "sessions/GearSignature.h"
#include "sessions/GearVariants.h"
#include "sessions/ServiceRecordPointers.h"
#include "sessions/UploadPayloadBuilder.h"

namespace Brannic::App {

class FrameRow;
using FrameRowPtr = std::shared_ptr<FrameRow>;

// Frame dates in the grouping are wall-clock readings (a zoned DATE-OBS
// converted to the local clock, a zone-less one as written), held in the
// engine's tick type and compared as readings, not as instants.
using WallClockTime = Engine::UtcTime;

// 9999-12-31 23:59:59.9999999: the date of a frame whose DATE-OBS is missing
// or unreadable, so that such frames sort last.
inline constexpr WallClockTime kLatestDateTime =
    WallClockTime(std::chrono::sys_days(std::chrono::year{9999} / 12 / 31) + std::chrono::hours{24} -
                  Engine::Ticks{1});

// The site, target and rig identity a group made by grouping was keyed by,
// compared part by part. The joined Key text is no substitute: a "|" inside
// a site or target name lets two different groups share it (site "A" with
// target "B|C", site "A|B" with target "C").
struct GroupKeyParts {
  QString Site;
  QString Target;
  QString Rig;  // empty while frames are gathered by site and target only
  bool operator==(const GroupKeyParts&) const = default;
};

inline size_t qHash(const GroupKeyParts& parts, size_t seed = 0) {
  return qHashMulti(seed, parts.Site, parts.Target, parts.Rig);
}

// Who a group is, to tell the Upload rows apart across rebuilds, merges and
// awaits: the parts grouping keyed it by, or, for a group grouping did not
// make (a merge), its Key text alone. Two identities are equal only when both
// have parts and the parts are equal, or both have none and the keys are
// equal; so a merge never stands for a group of grouping, whatever its text.
struct BatchGroupIdentity {
  std::optional<GroupKeyParts> Parts;
  QString Key;  // empty when Parts is set
  bool operator==(const BatchGroupIdentity&) const = default;
};

inline size_t qHash(const BatchGroupIdentity& identity, size_t seed = 0) {
  return identity.Parts ? qHash(*identity.Parts, seed) : qHashMulti(seed, identity.Key, 1);
}

class BatchGroup {
 public:
  QString Key;           // site "|" target "|" rig identity: shown and stored, not unique
  // The parts Key was made of, set with it by grouping; none for a group
  // grouping did not make (a merge, whose Key is its merge key). A target
  // corrected or matched later changes Target, never Key or these.
  std::optional<GroupKeyParts> KeyParts;
  QString LocationName;  // the site name the headers give
  QString Target;
  std::vector<FrameRowPtr> Frames;   // input order; frames of a merged group after them
  std::vector<GearVariant> Variants; // the rigs among the frames, most frames first
  QString GearIdentity;              // GearSignature::GearIdentity of the group's rig
  LocationPtr Location;              // matched service location, or null
  EquipmentPtr Equipment;            // matched service equipment, or null
  double Latitude = 0;   // degrees from the first frame with coordinates; 0 = none
  double Longitude = 0;  // degrees, same frame; 0 = none
  double Elevation = 0;  // same frame; 0 = none
  bool FewFrames = false;             // under 5 frames and the target is no panel folder name
  bool MixedGear = false;             // the frames hold more than one rig variant
  bool EquipmentAutoMatched = false;  // Equipment was chosen by the automatic matching
  bool EquipmentNeedsReview = false;  // the automatic choice is to be confirmed
  bool NeedsNewLocation = false;      // no location matched although the frames have coordinates
  bool NeedsNewEquipment = false;     // no equipment matched although the rig is known
  WallClockTime Date = kLatestDateTime;  // earliest DATE-OBS of the site and target
  GearSignature Gear;                    // the group's rig

  // The group's identity: KeyParts when grouping made it, else Key.
  BatchGroupIdentity Identity() const {
    return KeyParts ? BatchGroupIdentity{KeyParts, QString()} : BatchGroupIdentity{std::nullopt, Key};
  }

  // The sky position of the first frame, in order, whose header gives one
  // (UploadPayloadBuilder::Position); nullopt when none does.
  std::optional<SkyPosition> Position() const;

  // The rig text of the Upload row: every variant with its count for mixed
  // gear, else the rig's one-line description.
  QString GearLabel() const;

  // The site text of the Upload row and the name proposed for a new service
  // location: LocationName unless it is blank, "unknown" (ASCII, any case) or
  // just the telescope's name; else "Imported location" without
  // coordinates; else "Auto: 52.23°N, 21.01°E" in the user's culture.
  QString LocationNameOrCoords() const;
};

using BatchGroupPtr = std::shared_ptr<BatchGroup>;

}  // namespace Brannic::App
