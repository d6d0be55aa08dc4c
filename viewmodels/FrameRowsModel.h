#pragma once

#include <memory>
#include <unordered_set>
#include <vector>

#include "sessions/FrameRow.h"
#include "viewmodels/PropertyRolesModel.h"

namespace Brannic::App::ViewModels {

// The frames table as QML binds it: one item per FrameRow, in the order the
// view model gives. Roles: "rowObject" (the row itself, for cells that bind
// to it) and one role per property of FrameRow under the property's name
// ("status", "effectiveHfr", ...), read from the row on each request; a
// row's change notice is passed on as dataChanged of its item.
//
// Rows are held by shared ownership, as everywhere else. A batch of new rows
// is one insert; replacing the whole list is one reset. UI thread only.
class FrameRowsModel final : public PropertyRolesModel {
  Q_OBJECT

 public:
  using RowPtr = std::shared_ptr<FrameRow>;

  explicit FrameRowsModel(QObject* parent = nullptr);

  const std::vector<RowPtr>& Items() const { return m_rows; }
  int Count() const { return static_cast<int>(m_rows.size()); }

  // Appends `rows` in order, as one insert (nothing when empty).
  void Append(const std::vector<RowPtr>& rows);
  // Removes the items holding these rows, one removal per run of adjacent
  // items.
  void RemoveAll(const std::unordered_set<const FrameRow*>& rows);
  // Holds exactly `rows` from now on, as one reset.
  void Reset(std::vector<RowPtr> rows);

 protected:
  int ItemCount() const override { return Count(); }
  QObject* ItemAt(int row) const override { return m_rows[static_cast<std::size_t>(row)].get(); }

 private:
  std::vector<RowPtr> m_rows;
};

}  // namespace Brannic::App::ViewModels
