#pragma once

#include <memory>
#include <vector>

#include "viewmodels/PropertyRolesModel.h"
#include "viewmodels/SessionRow.h"

namespace Brannic::App::ViewModels {

// The sessions table as QML binds it: one item per SessionRow line, in the
// order Build gave. Roles: "rowObject" (the line itself) and one role per
// property of SessionRow under the property's name ("nightText",
// "frameCount", ...), read from the line on each request; the raw members
// ("night", "frameCount", "integrationSeconds", "ninaCount", the medians) are
// what a sort proxy sorts by.
//
// Lines never change, so the model only ever holds a whole new table: one
// reset per rebuild. Lines are held by shared ownership. UI thread only.
class SessionsModel final : public PropertyRolesModel {
  Q_OBJECT

 public:
  using Line = SessionRow::Line;

  explicit SessionsModel(QObject* parent = nullptr);

  const std::vector<Line>& Items() const { return m_lines; }
  int Count() const { return static_cast<int>(m_lines.size()); }

  // Holds exactly `lines` from now on, as one reset.
  void Reset(std::vector<Line> lines);

 protected:
  int ItemCount() const override { return Count(); }
  QObject* ItemAt(int row) const override { return m_lines[static_cast<std::size_t>(row)].get(); }

 private:
  std::vector<Line> m_lines;
};

}  // namespace Brannic::App::ViewModels
