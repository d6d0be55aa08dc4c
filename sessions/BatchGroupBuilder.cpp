// The upload groups of BatchGroupBuilder: frames gathered by site and target,
// split by rig, targets brought to their catalogue spelling, merged, sorted.
//
// Nothing here is quadratic in the number of frames: entries are found by row
// through a hash map, groups by key through another, and rigs are compared
// once per pair of distinct signatures (RigTable).

#include <algorithm>
#include <array>
#include <ctime>
#include <unordered_map>

#include <QHash>

#include "sessions/BatchGroupBuilder.h"
#include "sessions/BatchTargetGuess.h"
#include "sessions/BatchTargetNames.h"
#include "sessions/FrameRow.h"
#include "sessions/RigTable.h"

namespace Brannic::App {

namespace {

using ScannedFrame = BatchGroupBuilder::ScannedFrame;
using Entries = BatchGroupBuilder::Entries;

// A group of fewer frames than this is flagged: the tab leaves it unticked.
constexpr std::size_t kFewFrames = 5;

constexpr std::array<std::string_view, 4> kSiteKeywords = {"OBSERVAT", "OBSERVATORY", "SITE", "OBSERVER"};
constexpr std::array<std::string_view, 6> kLatitudeKeywords = {"SITELAT", "SITELATITUDE", "OBSERV-LAT",
                                                               "OBS-LAT", "OBSLAT",       "LATITUDE"};
constexpr std::array<std::string_view, 7> kLongitudeKeywords = {"SITELONG",    "SITELNG", "SITELONGITUDE", "OBSERV-LONG",
                                                                "OBS-LON",     "OBSLON",  "LONGITUDE"};
// ALTITUDE comes last: some writers mean the site's height by it, others the
// target's altitude above the horizon.
constexpr std::array<std::string_view, 5> kElevationKeywords = {"SITEELEV", "SITEALT", "OBSERV-ELEV", "OBS-ELEV",
                                                                "ALTITUDE"};

const ScannedFrame& EntryOf(const Entries& entries, const FrameRowPtr& row) {
  static const ScannedFrame kNoData;
  const auto found = entries.find(row.get());
  return found == entries.end() || !found->second ? kNoData : *found->second;
}

// What makes a group: its site, target and rig identity, part by part.
GroupKeyParts IdentityOf(const BatchGroup& group) {
  return GroupKeyParts{group.LocationName, group.Target, group.GearIdentity};
}

void SetKey(BatchGroup& group) {
  group.Key = BatchGroupBuilder::GroupKey(group.LocationName, group.Target, group.GearIdentity);
  group.KeyParts = IdentityOf(group);
}

// A group while it is built: beside each of its frame rows, the row's entry
// and rig, so no step looks a row up again.
struct Work {
  BatchGroupPtr Group;
  std::vector<const ScannedFrame*> Entries;  // parallel to Group->Frames
  std::vector<RigTable::Item> Items;         // parallel to Group->Frames

  void Add(const FrameRowPtr& row, const ScannedFrame* entry, int rig) {
    Group->Frames.push_back(row);
    Entries.push_back(entry);
    Items.push_back(RigTable::Item{rig, entry->Date});
  }
};

// The public steps take entries by row; this looks each row up once.
Work WorkOf(const BatchGroupPtr& group, const Entries& entries, RigTable& rigs) {
  Work work{group, {}, {}};
  std::vector<FrameRowPtr> rows = std::move(group->Frames);
  group->Frames.clear();
  for (const FrameRowPtr& row : rows) {
    const ScannedFrame& entry = EntryOf(entries, row);
    work.Add(row, &entry, rigs.Id(entry.Gear));
  }
  return work;
}

void Derive(BatchGroup& group, const std::vector<const ScannedFrame*>& entries) {
  for (const ScannedFrame* entry : entries) {
    if (entry->Latitude != 0 || entry->Longitude != 0) {
      group.Latitude = entry->Latitude;
      group.Longitude = entry->Longitude;
      group.Elevation = entry->Elevation;
      return;
    }
  }
}

// Which frames each variant's group takes: those SameRig with the variant's
// signature. A variant's signature can drift away from a frame it counted
// earlier (a more detailed frame replaced it); a frame that no variant takes
// would be in no group and never uploaded, so it stays with the variant that
// counted it, in input order.
std::vector<std::vector<std::size_t>> FramesPerVariant(const std::vector<RigTable::Item>& items,
                                                       const RigTable::Counted& counted, RigTable& rigs) {
  std::vector<std::vector<std::size_t>> members(counted.Variants.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    bool taken = false;
    for (std::size_t v = 0; v < counted.Variants.size(); ++v) {
      if (rigs.SameRig(counted.VariantRigs[v], items[i].Rig)) {
        members[v].push_back(i);
        taken = true;
      }
    }
    if (!taken) members[counted.CountedBy[i]].push_back(i);
  }
  return members;
}

std::vector<Work> Split(Work work, RigTable& rigs) {
  BatchGroup& group = *work.Group;
  Derive(group, work.Entries);
  RigTable::Counted counted = rigs.Count(work.Items);

  if (counted.Variants.size() <= 1) {
    group.Gear = counted.Variants.empty() ? GearSignature{} : counted.Variants.front().Signature;
    group.Variants = std::move(counted.Variants);
    group.MixedGear = false;
    group.GearIdentity = GearSignature::GearIdentity(group.Gear);
    SetKey(group);
    std::vector<Work> alone;
    alone.push_back(std::move(work));
    return alone;
  }

  const std::vector<std::vector<std::size_t>> members = FramesPerVariant(work.Items, counted, rigs);
  std::vector<Work> parts;
  for (std::size_t v = 0; v < counted.Variants.size(); ++v) {
    if (members[v].empty()) continue;
    Work part{std::make_shared<BatchGroup>(), {}, {}};
    BatchGroup& made = *part.Group;
    // Site, target and date are the whole group's, not recomputed.
    made.LocationName = group.LocationName;
    made.Target = group.Target;
    made.Date = group.Date;
    made.Gear = counted.Variants[v].Signature;
    made.GearIdentity = GearSignature::GearIdentity(made.Gear);
    for (const std::size_t i : members[v]) part.Add(group.Frames[i], work.Entries[i], work.Items[i].Rig);
    Derive(made, part.Entries);
    made.Variants = rigs.Count(part.Items).Variants;
    made.MixedGear = made.Variants.size() > 1;
    SetKey(made);
    parts.push_back(std::move(part));
  }
  return parts;
}

// NormalizeGroupNames. With `variantsFresh` the groups come straight from
// Split, whose variants are those of the groups' own frames: a group that
// takes in no other keeps them instead of counting them again (the same
// frames give the same variants).
std::vector<BatchGroupPtr> NormalizeNames(std::vector<Work> works, RigTable& rigs, bool variantsFresh) {
  std::vector<Work> kept;
  std::vector<bool> grew;
  QHash<GroupKeyParts, std::size_t> byIdentity;
  for (Work& work : works) {
    BatchGroup& group = *work.Group;
    if (!BatchTargetGuess::IsPanelFolder(group.Target)) {
      BatchTargetNames::Normalized spelt = BatchTargetNames::NormalizeTargetName(group.Target);
      if (spelt.Changed) {
        group.Target = std::move(spelt.Name);
        SetKey(group);
      }
    }
    GroupKeyParts identity = IdentityOf(group);
    const auto found = byIdentity.constFind(identity);
    if (found == byIdentity.cend()) {
      byIdentity.insert(std::move(identity), kept.size());
      kept.push_back(std::move(work));
      grew.push_back(false);
      continue;
    }
    Work& into = kept[*found];
    for (std::size_t i = 0; i < group.Frames.size(); ++i) {
      into.Add(group.Frames[i], work.Entries[i], work.Items[i].Rig);
    }
    into.Group->Date = std::min(into.Group->Date, group.Date);
    grew[*found] = true;
  }
  std::vector<BatchGroupPtr> groups;
  groups.reserve(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    BatchGroup& group = *kept[i].Group;
    if (!variantsFresh || grew[i]) group.Variants = rigs.Count(kept[i].Items).Variants;
    group.MixedGear = group.Variants.size() > 1;
    if (!group.Variants.empty()) group.Gear = group.Variants.front().Signature;
    Derive(group, kept[i].Entries);
    groups.push_back(std::move(kept[i].Group));
  }
  return groups;
}

bool SameOwner(const std::weak_ptr<FrameRow>& held, const FrameRowPtr& row) {
  return !held.owner_before(row) && !row.owner_before(held);
}

}  // namespace

BatchGroupBuilder::FrameMemo::Entry BatchGroupBuilder::FrameMemo::Get(const FrameRowPtr& row) {
  auto [slot, fresh] = m_slots.try_emplace(row.get());
  if (!fresh && SameOwner(slot->second.Row, row)) return slot->second.Value;
  auto frame = std::make_shared<const ScannedFrame>(Scan(row->Result()));
  const int rig = m_rigs.Id(frame->Gear);
  slot->second = Slot{row, Entry{std::move(frame), rig}};
  return slot->second.Value;
}

void BatchGroupBuilder::FrameMemo::Prune() {
  std::erase_if(m_slots, [](const auto& slot) { return slot.second.Row.expired(); });
}

BatchGroupBuilder::ScannedFrame BatchGroupBuilder::Scan(const Engine::FrameResult& result) {
  static const Engine::HeaderMap kNoHeader;
  const Engine::HeaderMap& header = result.Header ? *result.Header : kNoHeader;
  ScannedFrame frame;
  frame.IntegratedReason = IntegratedReason(header, result.Path);
  frame.Target = ResolveObject(header, QString::fromStdString(result.Path));
  frame.LocationName = ResolveLocationName(header);
  frame.Latitude = FirstNonZero(header, kLatitudeKeywords);
  frame.Longitude = FirstNonZero(header, kLongitudeKeywords);
  frame.Elevation = FirstNonZero(header, kElevationKeywords);
  frame.Gear = GearSignature::FromHeader(header);
  // The frame's date as the scan read it: DATE-OBS, else DATE-LOC. A
  // zone-less DATE-LOC is a reading of the local clock, which is what the
  // grouping compares; without it such a frame would sort last and lose its
  // date in a merge.
  frame.Date = ParseDateObs(QString::fromStdString(result.DateObs));
  return frame;
}

std::vector<BatchGroupPtr> BatchGroupBuilder::Build(std::span<const FrameRowPtr> rows) {
  FrameMemo memo;
  return Build(rows, memo);
}

std::vector<BatchGroupPtr> BatchGroupBuilder::Build(std::span<const FrameRowPtr> rows, FrameMemo& memo) {
  // 1. The entries of the frames kept; 2. gathered by site and target in
  // order of first appearance, each group's date the earliest of its frames.
  std::vector<Work> gathered;
  QHash<GroupKeyParts, std::size_t> bySiteAndTarget;
  std::size_t read = 0;
  for (const FrameRowPtr& row : rows) {
    if (!row) continue;
    ++read;
    const FrameMemo::Entry entry = memo.Get(row);
    const ScannedFrame& frame = *entry.Frame;
    if (!row->ForceInclude() && frame.IntegratedReason) continue;
    GroupKeyParts siteAndTarget{frame.LocationName, frame.Target, {}};
    const auto found = bySiteAndTarget.constFind(siteAndTarget);
    Work* work = nullptr;
    if (found == bySiteAndTarget.cend()) {
      auto made = std::make_shared<BatchGroup>();
      made->Key = frame.LocationName + u'|' + frame.Target;
      made->KeyParts = siteAndTarget;
      made->LocationName = frame.LocationName;
      made->Target = frame.Target;
      made->Date = frame.Date;
      bySiteAndTarget.insert(std::move(siteAndTarget), gathered.size());
      gathered.push_back(Work{std::move(made), {}, {}});
      work = &gathered.back();
    } else {
      work = &gathered[*found];
      work->Group->Date = std::min(work->Group->Date, frame.Date);
    }
    // The memo keeps the entry alive for the whole build.
    work->Add(row, &frame, entry.Rig);
  }

  // 3. Split by rig.
  RigTable& rigs = memo.Rigs();
  std::vector<Work> split;
  split.reserve(gathered.size());
  for (Work& work : gathered) {
    for (Work& part : Split(std::move(work), rigs)) split.push_back(std::move(part));
  }

  // 4. Catalogue spelling and merging; 5. few frames; 6. order.
  std::vector<BatchGroupPtr> groups = NormalizeNames(std::move(split), rigs, true);
  for (const BatchGroupPtr& group : groups) {
    group->FewFrames = group->Frames.size() < kFewFrames && !BatchTargetGuess::IsPanelFolder(group->Target);
  }
  SortByName(groups);
  // Rows the memo knows beyond those given may be gone.
  if (memo.size() > read) memo.Prune();
  return groups;
}

std::vector<BatchGroupPtr> BatchGroupBuilder::SplitGroupByGear(const BatchGroupPtr& group, const Entries& entries) {
  RigTable rigs;
  std::vector<BatchGroupPtr> parts;
  for (Work& part : Split(WorkOf(group, entries, rigs), rigs)) parts.push_back(std::move(part.Group));
  return parts;
}

QString BatchGroupBuilder::GroupKey(const QString& site, const QString& target, const QString& identity) {
  QString key = site + u'|' + target;
  if (!identity.isEmpty()) key += u'|' + identity;
  return key;
}

void BatchGroupBuilder::DeriveLocationFromFiles(BatchGroup& group, const Entries& entries) {
  std::vector<const ScannedFrame*> found;
  found.reserve(group.Frames.size());
  for (const FrameRowPtr& row : group.Frames) found.push_back(&EntryOf(entries, row));
  Derive(group, found);
}

std::vector<BatchGroupPtr> BatchGroupBuilder::NormalizeGroupNames(const std::vector<BatchGroupPtr>& groups,
                                                                  const Entries& entries) {
  RigTable rigs;
  std::vector<Work> works;
  for (const BatchGroupPtr& group : groups) {
    if (group) works.push_back(WorkOf(group, entries, rigs));
  }
  return NormalizeNames(std::move(works), rigs, false);
}

void BatchGroupBuilder::SortByName(std::vector<BatchGroupPtr>& groups) {
  // Upper-cased once per group, unit by unit (simple case mapping: "ß"
  // stays one unit), then compared ordinally: "M31a" sorts before "M31_2"
  // as 'A' < '_', where a case-insensitive compare (which lower-cases)
  // would put it after.
  struct Keyed {
    QString Name;
    BatchGroupPtr Group;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(groups.size());
  for (BatchGroupPtr& group : groups) {
    QString name = group->Target;
    for (QChar& c : name) c = c.toUpper();
    keyed.push_back(Keyed{std::move(name), std::move(group)});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    const int byName = QString::compare(a.Name, b.Name, Qt::CaseSensitive);
    if (byName != 0) return byName < 0;
    return a.Group->Date < b.Group->Date;
  });
  for (std::size_t i = 0; i < keyed.size(); ++i) groups[i] = std::move(keyed[i].Group);
}

QString BatchGroupBuilder::ResolveObject(const Engine::HeaderMap& header, const QString& framePath) {
  const QString target =
      BatchTargetGuess::ObjectOrGuess(GearSignature::HeaderField(header, "OBJECT").value_or(QString()), framePath);
  return target.isEmpty() ? QStringLiteral("Unknown") : target;
}

QString BatchGroupBuilder::ResolveLocationName(const Engine::HeaderMap& header) {
  if (auto site = FirstNonEmpty(header, kSiteKeywords)) return *std::move(site);
  if (auto telescope = GearSignature::HeaderField(header, "TELESCOP")) return *std::move(telescope);
  return QStringLiteral("Unknown");
}

std::optional<QString> BatchGroupBuilder::FirstNonEmpty(const Engine::HeaderMap& header,
                                                        std::span<const std::string_view> keywords) {
  for (const std::string_view keyword : keywords) {
    if (auto value = GearSignature::HeaderField(header, keyword)) return value;
  }
  return std::nullopt;
}

double BatchGroupBuilder::FirstNonZero(const Engine::HeaderMap& header, std::span<const std::string_view> keywords) {
  for (const std::string_view keyword : keywords) {
    const std::optional<double> value = GearSignature::HeaderDouble(header, keyword);
    if (value && *value != 0) return *value;
  }
  return 0;
}

WallClockTime BatchGroupBuilder::ParseDateObs(const QString& text) {
  if (text.trimmed().isEmpty()) return kLatestDateTime;
  const QByteArray utf8 = text.toUtf8();
  const std::optional<Engine::DateTimeParts> parts =
      Engine::ParseDateTimeParts(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
  if (!parts) return kLatestDateTime;
  if (!parts->Offset) return parts->Wall;
  // A zone names an instant: read it on the local clock, with the offset the
  // system's zone rules give at that instant (GCC 12's <chrono> has no zones).
  const Engine::UtcTime instant = parts->Wall - *parts->Offset;
  const std::time_t seconds =
      static_cast<std::time_t>(std::chrono::floor<std::chrono::seconds>(instant).time_since_epoch().count());
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return kLatestDateTime;
  const WallClockTime wall = instant + std::chrono::seconds{local.tm_gmtoff};
  constexpr WallClockTime kEarliest{std::chrono::sys_days(std::chrono::year{1} / 1 / 1)};
  // Beyond the calendar's years 1 to 9999 a reading does not exist.
  if (wall < kEarliest || wall > kLatestDateTime) return kLatestDateTime;
  return wall;
}

}  // namespace Brannic::App
