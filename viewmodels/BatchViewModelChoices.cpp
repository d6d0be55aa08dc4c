// The Upload tab's records as QML holds them: the bulk card's two choices and
// the three choice lists of the drop-downs.

#include <QTimer>

#include "viewmodels/BatchViewModel.h"
#include "viewmodels/RecordChoices.h"

namespace Brannic::App::ViewModels {

namespace {

template <class Ptr>
std::vector<QVariant> Records(const std::vector<Ptr>& list) {
  std::vector<QVariant> records;
  records.reserve(list.size());
  for (const Ptr& record : list) {
    if (record != nullptr) records.push_back(RecordVariant(record));
  }
  return records;
}

}  // namespace

QVariant BatchViewModel::BulkLocationRecord() const { return RecordVariant(m_bulkLocation); }

void BatchViewModel::SetBulkLocationRecord(const QVariant& record) {
  if (LocationPtr location = LocationOf(record)) SetBulkLocation(std::move(location));
}

QVariant BatchViewModel::BulkEquipmentRecord() const { return RecordVariant(m_bulkEquipment); }

void BatchViewModel::SetBulkEquipmentRecord(const QVariant& record) {
  if (EquipmentPtr equipment = EquipmentOf(record)) SetBulkEquipment(std::move(equipment));
}

RecordListModel* BatchViewModel::LocationChoices() {
  SyncChoices();
  return m_locationChoices;
}

RecordListModel* BatchViewModel::EquipmentChoices() {
  SyncChoices();
  return m_equipmentChoices;
}

RecordListModel* BatchViewModel::ProjectChoicesModel() {
  SyncChoices();
  return m_projectChoicesModel;
}

void BatchViewModel::SyncChoices() {
  if (m_locationChoices == nullptr) {
    // Made on first read. A refill of the account's lists reaches the lists
    // after this view model's own handler has rebuilt the project choices
    // (it subscribed first). A record created here is appended to the
    // account's list without a word; the rows it lands on announce
    // themselves, and every change of this view model's counts follows, so
    // any announcement here brings the lists in step once the burst is over.
    // Until a new sign-in's lists arrive, the account's lists are the sign-in
    // before's: none of them is offered.
    m_locationChoices = new RecordListModel(
        [this] { return m_listsAwaited ? std::vector<QVariant>{} : Records(m_account.Locations()); }, this);
    m_equipmentChoices = new RecordListModel(
        [this] { return m_listsAwaited ? std::vector<QVariant>{} : Records(m_account.Equipments()); }, this);
    m_projectChoicesModel = new RecordListModel([this] { return Records(*m_projectChoices); }, this);
    m_account.SubscribeListsChanged(this, [this] { SyncChoices(); });
    connect(this, &ObservableObject::propertyChanged, this, [this] { QueueSyncChoices(); });
    return;
  }
  m_locationChoices->Sync();
  m_equipmentChoices->Sync();
  m_projectChoicesModel->Sync();
}

void BatchViewModel::QueueSyncChoices() {
  if (m_choicesSyncQueued) return;
  m_choicesSyncQueued = true;
  QTimer::singleShot(0, this, [this] {
    m_choicesSyncQueued = false;
    SyncChoices();
  });
}

}  // namespace Brannic::App::ViewModels
