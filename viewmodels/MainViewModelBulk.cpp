// The bulk card above the Upload table: one location or equipment record set
// on the selected rows, or, with none selected, on every row still without
// one. Its texts follow every change of the Upload tab through one coalesced
// refresh per burst of changes.

#include <algorithm>
#include <utility>

#include "viewmodels/MainViewModel.h"

namespace Brannic::App::ViewModels {

namespace {

// The rows of the table without the record `chosen` reads, in table order.
template <class Chosen>
BatchViewModel::RowList RowsWithout(const BatchViewModel::RowList& rows, Chosen chosen) {
  BatchViewModel::RowList without;
  // Keeps table order and copies the row pointers, so the result stays valid when the table's own
  // list changes later.
  for (const BatchGroupRowPtr& row : rows) {
    if (chosen(*row) == nullptr) without.push_back(row);
  }
  return without;
}

// A selection wins over the fallback: with 2 selected the text is "Apply to 2 rows" whatever
// `targets` is. With none selected and 3 targets, `lacking` is added, as in "Apply to 3 rows with
// no location". With neither, the bare "Apply" remains.
QString ApplyText(qsizetype selected, qsizetype targets, const char* lacking) {
  if (selected > 0) return QStringLiteral("Apply to ") + MainViewModel::RowCount(selected);
  if (targets > 0) return QStringLiteral("Apply to ") + MainViewModel::RowCount(targets) + QLatin1String(lacking);
  return QStringLiteral("Apply");
}

}  // namespace

// Must run before QueueRefreshBulk or BulkRefreshQueued, which use m_bulkRefresh without a null
// test. For the same reason the refresh object is made before the signal is connected.
void MainViewModel::StartBulkCard() {
  m_bulkRefresh = new CoalescedRefresh([this] { RefreshBulk(); }, this);
  connect(m_batch, &ObservableObject::propertyChanged, this, [this] { QueueRefreshBulk(); });
}

void MainViewModel::SetBatchSelection(BatchViewModel::RowList rows) {
  // Copied first, because the next line moves `rows` away and both this view model and the Upload
  // tab need the list.
  m_batchSelection = rows;
  m_batch->SetSelection(std::move(rows));
  RefreshBulk();
}

// Returned by value, so ApplyLocation walks a fixed list even though its setters change which rows
// lack a location.
BatchViewModel::RowList MainViewModel::LocationTargets() const {
  if (!m_batchSelection.empty()) return m_batchSelection;
  return RowsWithout(m_batch->Groups(), [](const BatchGroupRow& row) { return row.SelectedLocation(); });
}

BatchViewModel::RowList MainViewModel::EquipmentTargets() const {
  if (!m_batchSelection.empty()) return m_batchSelection;
  return RowsWithout(m_batch->Groups(), [](const BatchGroupRow& row) { return row.SelectedEquipment(); });
}

QString MainViewModel::RowCount(qsizetype n) {
  return QString::number(n) + QStringLiteral(" row") + (n == 1 ? QString() : QStringLiteral("s"));
}

QString MainViewModel::BulkHint() const {
  if (!m_batchSelection.empty()) {
    return RowCount(static_cast<qsizetype>(m_batchSelection.size())) +
           QStringLiteral(" selected - Apply sets just these");
  }
  return QStringLiteral("Apply fills in the rows that have none · Ctrl/Shift-click rows to set them instead");
}

QString MainViewModel::ApplyLocationText() const {
  return ApplyText(static_cast<qsizetype>(m_batchSelection.size()),
                   static_cast<qsizetype>(LocationTargets().size()), " with no location");
}

QString MainViewModel::ApplyEquipmentText() const {
  return ApplyText(static_cast<qsizetype>(m_batchSelection.size()),
                   static_cast<qsizetype>(EquipmentTargets().size()), " with no equipment");
}

void MainViewModel::ApplyLocation() {
  // Held for the whole loop, so a change of the card's choice set off by a setter cannot split the
  // rows between two records.
  const LocationPtr chosen = m_batch->BulkLocation();
  if (chosen == nullptr) return;
  // Through each row's setter, so its group, readiness and the counts follow.
  for (const BatchGroupRowPtr& row : LocationTargets()) row->SetSelectedLocation(chosen);
  RefreshBulk();
}

void MainViewModel::ApplyEquipment() {
  const EquipmentPtr chosen = m_batch->BulkEquipment();
  if (chosen == nullptr) return;
  // The setter also spreads the record to rows of the same rig without one.
  for (const BatchGroupRowPtr& row : EquipmentTargets()) row->SetSelectedEquipment(chosen);
  RefreshBulk();
}

void MainViewModel::QueueRefreshBulk() { m_bulkRefresh->Queue(); }

bool MainViewModel::BulkRefreshQueued() const { return m_bulkRefresh->IsQueued(); }

void MainViewModel::RefreshBulk() {
  // A listener to the changes raised below may end up here again; that nested call returns at once
  // instead of recursing.
  if (m_refreshingBulk) return;
  m_refreshingBulk = true;
  try {
    if (!m_batchSelection.empty()) {
      const BatchViewModel::RowList& groups = m_batch->Groups();
      // Rows that have left the table must not stay selected, or Apply would set records on rows
      // nobody sees. If this empties the selection, the targets fall back to the rows without a
      // record, so it comes before the texts are announced.
      std::erase_if(m_batchSelection, [&](const BatchGroupRowPtr& row) {
        return std::find(groups.begin(), groups.end(), row) == groups.end();
      });
    }
    RaisePropertyChanged(QStringLiteral("BulkHint"));
    RaisePropertyChanged(QStringLiteral("ApplyLocationText"));
    RaisePropertyChanged(QStringLiteral("ApplyEquipmentText"));
    // The command pointers stay null until the command is first asked for.
    if (m_applyLocationCommand != nullptr) m_applyLocationCommand->RaiseCanExecuteChanged();
    if (m_applyEquipmentCommand != nullptr) m_applyEquipmentCommand->RaiseCanExecuteChanged();
  } catch (...) {
    // Without this reset one exception would leave the flag on, and every later refresh would
    // return at its first line.
    m_refreshingBulk = false;
    throw;
  }
  m_refreshingBulk = false;
}

Command* MainViewModel::ApplyLocationCommand() {
  return CommandOnce(m_applyLocationCommand, [this] {
    return new Command([this] { ApplyLocation(); },
                       [this] { return m_batch->BulkLocation() != nullptr && !LocationTargets().empty(); }, this);
  });
}

Command* MainViewModel::ApplyEquipmentCommand() {
  return CommandOnce(m_applyEquipmentCommand, [this] {
    return new Command([this] { ApplyEquipment(); },
                       [this] { return m_batch->BulkEquipment() != nullptr && !EquipmentTargets().empty(); }, this);
  });
}

}  // namespace Brannic::App::ViewModels
