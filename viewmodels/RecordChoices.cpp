/*
 * Carries pointers to three kinds of records through QVariants and keeps a list of them for a
 * drop-down. A question about an opaque record tries the three unwrappers in turn, and at most one
 * matches, as a variant holds a single type. The list model keeps two parallel vectors, the
 * variants and their raw addresses. Sync compares fresh addresses with the kept ones to decide
 * whether to do nothing, append or reset.
 */
#include "viewmodels/RecordChoices.h"

#include <algorithm>
#include <utility>

namespace Brannic::App::ViewModels {

namespace {

template <class Ptr>
QVariant Wrap(const Ptr& record) {
  // A typed variant around a null pointer would still count as valid, so null is turned into an
  // invalid one.
  return record == nullptr ? QVariant() : QVariant::fromValue(record);
}

template <class Ptr>
Ptr Unwrap(const QVariant& record) {
  // The exact type test keeps value() from trying a conversion when the variant holds something
  // else.
  return record.metaType() == QMetaType::fromType<Ptr>() ? record.value<Ptr>() : nullptr;
}

// The pointer a record QVariant holds, whichever of the three it is.
const void* KeyOf(const QVariant& record) {
  // The address serves only for comparison and owns nothing; in the model, the variants in
  // m_records keep the records alive.
  if (const LocationPtr location = LocationOf(record)) return location.get();
  if (const EquipmentPtr equipment = EquipmentOf(record)) return equipment.get();
  if (const ProjectPtr project = ProjectOf(record)) return project.get();
  return nullptr;
}

qint64 IdOf(const QVariant& record) {
  if (const LocationPtr location = LocationOf(record)) return location->Id;
  if (const EquipmentPtr equipment = EquipmentOf(record)) return equipment->Id;
  if (const ProjectPtr project = ProjectOf(record)) return project->Id;
  return 0;
}

}  // namespace

QVariant RecordVariant(const LocationPtr& record) { return Wrap(record); }
QVariant RecordVariant(const EquipmentPtr& record) { return Wrap(record); }
QVariant RecordVariant(const ProjectPtr& record) { return Wrap(record); }

LocationPtr LocationOf(const QVariant& record) { return Unwrap<LocationPtr>(record); }
EquipmentPtr EquipmentOf(const QVariant& record) { return Unwrap<EquipmentPtr>(record); }
ProjectPtr ProjectOf(const QVariant& record) { return Unwrap<ProjectPtr>(record); }

QString RecordText(const QVariant& record) {
  if (const LocationPtr location = LocationOf(record)) return location->ToString();
  if (const EquipmentPtr equipment = EquipmentOf(record)) return equipment->DisplayName();
  if (const ProjectPtr project = ProjectOf(record)) return project->ToString();
  return {};
}

RecordListModel::RecordListModel(std::function<std::vector<QVariant>()> read, QObject* parent)
    : QAbstractListModel(parent), m_read(std::move(read)) {
  // Calls `read` during construction, so whatever it captures must be ready by then.
  Sync();
}

void RecordListModel::Sync() {
  std::vector<QVariant> live = m_read ? m_read() : std::vector<QVariant>();
  std::vector<const void*> keys;
  keys.reserve(live.size());
  for (const QVariant& record : live) keys.push_back(KeyOf(record));
  // Compares identity and order, not the records' contents.
  if (keys == m_keys) return;
  // The size test also protects std::equal, which reads m_keys.size() entries from `keys`. With A,
  // B kept, a live A, B, C inserts row 2, while A, C, B or just A resets.
  const bool appended =
      keys.size() > m_keys.size() && std::equal(m_keys.begin(), m_keys.end(), keys.begin());
  if (appended) {
    // Records the service just created are appended without a refill: the
    // rows shown keep their places (and an open drop-down its highlight).
    beginInsertRows({}, Count(), static_cast<int>(keys.size()) - 1);
    // Both vectors change together, because indexOf finds a place in m_keys that at and data then
    // use in m_records.
    m_records = std::move(live);
    m_keys = std::move(keys);
    endInsertRows();
  } else {
    beginResetModel();
    m_records = std::move(live);
    m_keys = std::move(keys);
    endResetModel();
  }
  emit countChanged();
}

int RecordListModel::indexOf(const QVariant& record) const {
  const void* key = KeyOf(record);
  // Returning early keeps an empty variant from matching an entry whose own key is null.
  if (key == nullptr) return -1;
  const auto found = std::find(m_keys.begin(), m_keys.end(), key);
  return found == m_keys.end() ? -1 : static_cast<int>(found - m_keys.begin());
}

QVariant RecordListModel::at(int index) const {
  return index >= 0 && index < Count() ? m_records[static_cast<std::size_t>(index)] : QVariant();
}

int RecordListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Count(); }

QVariant RecordListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= Count()) return {};
  const QVariant& record = m_records[static_cast<std::size_t>(index.row())];
  switch (role) {
    case RecordRole:
      return record;
    case NameRole:
    case Qt::DisplayRole:
      return RecordText(record);
    case RecordIdRole:
      return IdOf(record);
    default:
      return {};
  }
}

QHash<int, QByteArray> RecordListModel::roleNames() const {
  return {{RecordRole, "record"}, {NameRole, "name"}, {RecordIdRole, "recordId"}};
}

}  // namespace Brannic::App::ViewModels
