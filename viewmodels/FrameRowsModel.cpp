/*
 * Keeps the list of frame rows and the model's notices in step. A change of the list sits between
 * the matching begin and end calls, and rows are watched from joining the list until they leave
 * it.
 */
#include "viewmodels/FrameRowsModel.h"

namespace Brannic::App::ViewModels {

FrameRowsModel::FrameRowsModel(QObject* parent) : PropertyRolesModel(FrameRow::staticMetaObject, parent) {}

void FrameRowsModel::Append(const std::vector<RowPtr>& rows) {
  if (rows.empty()) return;
  const int first = static_cast<int>(m_rows.size());
  // Qt takes an inclusive range: 3 rows joining 10 are 10 to 12.
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(rows.size()) - 1);
  for (const RowPtr& row : rows) {
    m_rows.push_back(row);
    Watch(row.get());
  }
  endInsertRows();
  ItemsMoved();
}

void FrameRowsModel::RemoveAll(const std::unordered_set<const FrameRow*>& rows) {
  // From the end, so that earlier indices stay valid.
  int last = static_cast<int>(m_rows.size()) - 1;
  while (last >= 0) {
    if (!rows.contains(m_rows[static_cast<std::size_t>(last)].get())) {
      --last;
      continue;
    }
    // Extends the run downwards: with items 2, 3 and 5 to go, 5 leaves first, then 2 to 3.
    int first = last;
    while (first > 0 && rows.contains(m_rows[static_cast<std::size_t>(first - 1)].get())) --first;
    beginRemoveRows(QModelIndex(), first, last);
    for (int i = first; i <= last; ++i) Unwatch(m_rows[static_cast<std::size_t>(i)].get());
    m_rows.erase(m_rows.begin() + first, m_rows.begin() + last + 1);
    endRemoveRows();
    ItemsMoved();
    last = first - 1;
  }
}

void FrameRowsModel::Reset(std::vector<RowPtr> rows) {
  beginResetModel();
  // Unwatching comes first, so a row present in both lists ends up watched.
  for (const RowPtr& row : m_rows) Unwatch(row.get());
  m_rows = std::move(rows);
  for (const RowPtr& row : m_rows) Watch(row.get());
  endResetModel();
  ItemsMoved();
}

}  // namespace Brannic::App::ViewModels
