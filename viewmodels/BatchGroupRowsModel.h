#pragma once

#include <vector>

#include "viewmodels/BatchGroupRow.h"
#include "viewmodels/PropertyRolesModel.h"

namespace Brannic::App::ViewModels {

// The Upload table as QML binds it: one item per BatchGroupRow, in table
// order. Roles: "rowObject" (the row itself, for cells that bind to it) and
// one role per property of BatchGroupRow under the property's name
// ("displayStatus", "frameCount", ...), read from the row on each request; a
// row's change notice is passed on as dataChanged of its item. Replacing the
// rows is one reset. UI thread only.
class BatchGroupRowsModel final : public PropertyRolesModel {
  Q_OBJECT

 public:
  explicit BatchGroupRowsModel(QObject* parent = nullptr);

  const std::vector<BatchGroupRowPtr>& Items() const { return m_rows; }
  // Holds exactly `rows` from now on, as one reset.
  void Reset(std::vector<BatchGroupRowPtr> rows);

 protected:
  int ItemCount() const override { return static_cast<int>(m_rows.size()); }
  QObject* ItemAt(int row) const override { return m_rows[static_cast<std::size_t>(row)].get(); }

 private:
  std::vector<BatchGroupRowPtr> m_rows;
};

}  // namespace Brannic::App::ViewModels
