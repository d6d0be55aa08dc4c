/*
 * Hands SessionRow's meta-object to the base model and swaps whole tables.
 */
#include "viewmodels/SessionsModel.h"

#include <utility>

namespace Brannic::App::ViewModels {

SessionsModel::SessionsModel(QObject* parent) : PropertyRolesModel(SessionRow::staticMetaObject, parent) {}

void SessionsModel::Reset(std::vector<Line> lines) {
  beginResetModel();
  // May free the old lines, so the reset must already have begun.
  m_lines = std::move(lines);
  endResetModel();
}

}  // namespace Brannic::App::ViewModels
