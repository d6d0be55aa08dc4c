#include <algorithm>
#include <optional>
#include <utility>

#include <QUuid>

#include "sessions/GearSignature.h"
#include "viewmodels/BatchGroupRowsModel.h"
#include "viewmodels/BatchViewModel.h"

namespace Brannic::App::ViewModels {

namespace {

// A group a merge made: no parts of grouping and a merge key. A site or
// target named "merge:…" does not make a group of grouping one.
bool IsMerge(const BatchGroup& group) {
  return !group.KeyParts && group.Key.startsWith(QLatin1String(BatchViewModel::kMergePrefix));
}

// "merge:" and a new random GUID as 32 lower-case hexadecimal digits.
QString NewMergeKey() {
  return QLatin1String(BatchViewModel::kMergePrefix) + QUuid::createUuid().toString(QUuid::Id128);
}

// The rigs of `groups` gathered by rig identity in order of first
// appearance, most frames first (ties keep that order). A group that lists
// no variants stands for one of its own rig over its frames and date.
std::vector<GearVariant> GatherVariants(const std::vector<BatchGroupPtr>& groups) {
  std::vector<GearVariant> gathered;
  std::vector<QString> identities;
  const auto add = [&](const GearVariant& variant) {
    const QString identity = GearSignature::GearIdentity(variant.Signature);
    const auto found = std::find(identities.begin(), identities.end(), identity);
    if (found == identities.end()) {
      identities.push_back(identity);
      gathered.push_back(variant);
      return;
    }
    GearVariant& into = gathered[static_cast<std::size_t>(found - identities.begin())];
    into.Count += variant.Count;
    into.First = std::min(into.First, variant.First);
    into.Last = std::max(into.Last, variant.Last);
  };
  for (const BatchGroupPtr& group : groups) {
    if (group->Variants.empty()) {
      add(GearVariant{group->Gear, static_cast<int>(group->Frames.size()), group->Date, group->Date});
    } else {
      for (const GearVariant& variant : group->Variants) add(variant);
    }
  }
  std::stable_sort(gathered.begin(), gathered.end(),
                   [](const GearVariant& a, const GearVariant& b) { return a.Count > b.Count; });
  return gathered;
}

}  // namespace

// --- Selection ------------------------------------------------------------------------

void BatchViewModel::SetSelection(RowList rows) {
  m_selection = std::move(rows);
  SetWithHook(m_selectedGroupCount, static_cast<int>(m_selection.size()), KnownProperty::SelectedGroupCount, {},
              [](int) {},
              {m_mergeSelectedCommand, m_applyBulkLocationCommand, m_applyBulkEquipmentCommand, m_tickSelectedCommand,
               m_untickSelectedCommand});
}

// --- Merging ----------------------------------------------------------------------------

void BatchViewModel::MergeSelected() {
  // The selected rows still in the table, in table order.
  RowList rows;
  for (const BatchGroupRowPtr& row : m_groups) {
    if (std::find(m_selection.begin(), m_selection.end(), row) != m_selection.end()) rows.push_back(row);
  }
  if (rows.size() < 2) return;

  // Every group grouping made points at the new merge key; a merged row
  // widens its merge, so Merges never holds a merge as key. Groups are
  // entered by identity: another group whose key text reads alike stays out.
  const QString key = NewMergeKey();
  for (const BatchGroupRowPtr& row : rows) {
    const BatchGroup& group = *row->Group();
    if (!IsMerge(group)) {
      m_merges.insert(group.Identity(), key);
      continue;
    }
    for (auto it = m_merges.begin(); it != m_merges.end(); ++it) {
      if (it.value() == group.Key) it.value() = key;
    }
  }

  // The rows' choices go into their groups, which are combined.
  std::vector<BatchGroupPtr> groups;
  groups.reserve(rows.size());
  for (const BatchGroupRowPtr& row : rows) {
    row->Group()->Location = row->SelectedLocation();
    row->Group()->Equipment = row->SelectedEquipment();
    groups.push_back(row->Group());
  }
  const BatchGroupPtr merged = Combine(groups, key);

  // The merged row is ticked whatever its frame count.
  BatchGroupRowPtr mergedRow = MakeRow(merged, rows.front()->OriginalTarget());
  mergedRow->SetIsIncluded(true);
  MatchProject(*mergedRow);

  // In the first row's place (at the end when the list became shorter).
  const auto first = static_cast<std::size_t>(std::find(m_groups.begin(), m_groups.end(), rows.front()) - m_groups.begin());
  RowList kept;
  kept.reserve(m_groups.size() - rows.size() + 1);
  for (const BatchGroupRowPtr& row : m_groups) {
    if (std::find(rows.begin(), rows.end(), row) == rows.end()) kept.push_back(row);
  }
  kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(std::min(first, kept.size())), mergedRow);
  m_groups = kept;
  m_groupsModel->Reset(std::move(kept));

  // Clear the selection and report the merge.
  SetSelection({});
  RefreshCounts();
  SetUploadStatus(QStringLiteral("Merged ") + QString::number(rows.size()) + QStringLiteral(" rows into \"") +
                  merged->Target + QStringLiteral("\" (") + QString::number(merged->Frames.size()) +
                  QStringLiteral(" frames)."));
}

std::vector<BatchGroupPtr> BatchViewModel::ApplyMerges(std::vector<BatchGroupPtr> groups) {
  if (m_merges.isEmpty()) return groups;

  // Sets by the merge key each group now belongs under, in first-appearance
  // order, the merge looked up by the group's identity. A group without a
  // merge stays a set of its own, without a merge key, and stays as it is:
  // the grouping already joined what belongs together, and two groups whose
  // keys read alike (site "A" with target "B|C", site "A|B" with target "C")
  // are different groups.
  struct Set {
    std::optional<QString> MergeKey;
    std::vector<BatchGroupPtr> Members;
  };
  std::vector<Set> sets;
  QHash<QString, std::size_t> setOf;
  for (BatchGroupPtr& group : groups) {
    const auto merge = m_merges.constFind(group->Identity());
    if (merge == m_merges.cend()) {
      sets.push_back({std::nullopt, {std::move(group)}});
      continue;
    }
    const QString& key = *merge;
    const auto found = setOf.constFind(key);
    if (found == setOf.constEnd()) {
      setOf.insert(key, sets.size());
      sets.push_back({key, {std::move(group)}});
    } else {
      sets[*found].Members.push_back(std::move(group));
    }
  }

  // A merge of one group that is left (the others are gone) stays a merge,
  // so its row's choices are found again under the merge key.
  std::vector<BatchGroupPtr> result;
  result.reserve(sets.size());
  for (Set& set : sets) {
    if (!set.MergeKey) {
      result.push_back(std::move(set.Members.front()));
    } else {
      result.push_back(Combine(set.Members, *set.MergeKey));
    }
  }
  return result;
}

BatchGroupPtr BatchViewModel::Combine(const std::vector<BatchGroupPtr>& groups, const QString& key) {
  auto merged = std::make_shared<BatchGroup>();
  merged->Key = key;
  if (groups.empty()) return merged;
  const BatchGroup& first = *groups.front();
  merged->Target = first.Target;
  merged->LocationName = first.LocationName;
  merged->Latitude = first.Latitude;
  merged->Longitude = first.Longitude;
  merged->Elevation = first.Elevation;

  const BatchGroup* largest = &first;
  for (const BatchGroupPtr& group : groups) {
    merged->Date = std::min(merged->Date, group->Date);
    if (group->Frames.size() > largest->Frames.size()) largest = group.get();
    if (merged->Location == nullptr) merged->Location = group->Location;
    if (merged->Equipment == nullptr) merged->Equipment = group->Equipment;
    merged->Frames.insert(merged->Frames.end(), group->Frames.begin(), group->Frames.end());
  }
  merged->Gear = largest->Gear;

  const auto any = [&](auto&& test) { return std::any_of(groups.begin(), groups.end(), test); };
  merged->EquipmentAutoMatched =
      merged->Equipment != nullptr && any([](const BatchGroupPtr& g) { return g->EquipmentAutoMatched; });
  merged->EquipmentNeedsReview = any([&](const BatchGroupPtr& g) {
    return g->EquipmentNeedsReview && g->Equipment != nullptr && g->Equipment == merged->Equipment;
  });
  merged->NeedsNewLocation =
      merged->Location == nullptr && any([](const BatchGroupPtr& g) { return g->NeedsNewLocation; });
  merged->NeedsNewEquipment =
      merged->Equipment == nullptr && any([](const BatchGroupPtr& g) { return g->NeedsNewEquipment; });

  merged->Variants = GatherVariants(groups);
  merged->MixedGear = merged->Variants.size() > 1;
  merged->GearIdentity = GearSignature::GearIdentity(merged->Gear);
  // Grouping keeps a panel's few frames ticked; a merge is the user's own
  // choice and is ticked by MergeSelected, so no exception here.
  merged->FewFrames = merged->Frames.size() < 5;
  return merged;
}

// --- Bulk apply and ticking -----------------------------------------------------------------

void BatchViewModel::ApplyBulkLocation() {
  if (m_bulkLocation == nullptr) return;
  const RowList rows = m_selection;
  for (const BatchGroupRowPtr& row : rows) row->SetSelectedLocation(m_bulkLocation);
  RefreshCounts();
}

void BatchViewModel::ApplyBulkEquipment() {
  if (m_bulkEquipment == nullptr) return;
  const RowList rows = m_selection;
  for (const BatchGroupRowPtr& row : rows) row->SetSelectedEquipment(m_bulkEquipment);
  RefreshCounts();
}

void BatchViewModel::SetIncluded(const RowList& rows, bool included) {
  const RowList copy = rows;  // a row's callbacks may change the list
  for (const BatchGroupRowPtr& row : copy) row->SetIsIncluded(included);
  RefreshCounts();
}

// --- Commands ------------------------------------------------------------------------------

Command* BatchViewModel::MergeSelectedCommand() {
  return CommandOnce(m_mergeSelectedCommand, [this] {
    return new Command([this] { MergeSelected(); }, [this] { return CanMerge(); }, this);
  });
}

Command* BatchViewModel::ApplyBulkLocationCommand() {
  return CommandOnce(m_applyBulkLocationCommand, [this] {
    return new Command([this] { ApplyBulkLocation(); }, [this] { return CanApplyBulkLocation(); }, this);
  });
}

Command* BatchViewModel::ApplyBulkEquipmentCommand() {
  return CommandOnce(m_applyBulkEquipmentCommand, [this] {
    return new Command([this] { ApplyBulkEquipment(); }, [this] { return CanApplyBulkEquipment(); }, this);
  });
}

Command* BatchViewModel::TickSelectedCommand() {
  return CommandOnce(m_tickSelectedCommand, [this] {
    return new Command([this] { TickSelected(); }, [this] { return HasSelection(); }, this);
  });
}

Command* BatchViewModel::UntickSelectedCommand() {
  return CommandOnce(m_untickSelectedCommand, [this] {
    return new Command([this] { UntickSelected(); }, [this] { return HasSelection(); }, this);
  });
}

Command* BatchViewModel::IncludeAllCommand() {
  return CommandOnce(m_includeAllCommand, [this] { return new Command([this] { IncludeAll(); }, {}, this); });
}

Command* BatchViewModel::IncludeNoneCommand() {
  return CommandOnce(m_includeNoneCommand, [this] { return new Command([this] { IncludeNone(); }, {}, this); });
}

}  // namespace Brannic::App::ViewModels
