/*
 * Swaps the table's rows within one model reset: the old rows are unwatched while m_rows still
 * owns them, the new ones watched once it holds them.
 */
#include "viewmodels/BatchGroupRowsModel.h"

#include <utility>

namespace Brannic::App::ViewModels {

BatchGroupRowsModel::BatchGroupRowsModel(QObject* parent)
    : PropertyRolesModel(BatchGroupRow::staticMetaObject, parent) {}

void BatchGroupRowsModel::Reset(std::vector<BatchGroupRowPtr> rows) {
  beginResetModel();
  for (const BatchGroupRowPtr& row : m_rows) Unwatch(row.get());
  m_rows = std::move(rows);
  for (const BatchGroupRowPtr& row : m_rows) Watch(row.get());
  endResetModel();
  ItemsMoved();
}

}  // namespace Brannic::App::ViewModels
