// The Upload table as a screen reader reads it: each row's tick a check box
// named after its row, with its checked state, whatever else the tick holds;
// the surface's text boxes named, its texts read, the token box focused as
// itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <QAccessible>
#include <QTest>
#include <QtQml/qqml.h>

#include "Views/AccessibleButton.h"
#include "Views/DataGridModel.h"
#include "tests/uploadview/UploadViewFixture.h"
#include "viewmodels/BatchViewModel.h"

namespace Corvane::Test {
namespace {

using Corvane::App::Views::AccessibleAttached;

TEST_F(UploadViewTest, TicksReadAsCheckBoxesNamedAfterTheirRowsWithTheirState) {
  ScanAndShowUpload();
  for (const auto& row : Vm().Batch()->Groups()) {
    SCOPED_TRACE(row->TargetLabel().toStdString());
    QAccessibleInterface* tick = QAccessible::queryAccessibleInterface(CellOf("tick", *row));
    ASSERT_NE(tick, nullptr);
    EXPECT_EQ(tick->role(), QAccessible::CheckBox);
    EXPECT_EQ(tick->text(QAccessible::Name), QStringLiteral("Upload ") + row->TargetLabel());
    EXPECT_EQ(tick->text(QAccessible::Description), QStringLiteral("Ticked rows go up with the Upload button"));
    EXPECT_TRUE(tick->state().checkable);
    EXPECT_EQ(tick->state().checked, row->IsIncluded());
    EXPECT_FALSE(tick->state().disabled);
    // A reader's toggle ticks the row, and the tick reads the new state.
    const bool included = row->IsIncluded();
    tick->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    Settle();
    EXPECT_NE(row->IsIncluded(), included);
    EXPECT_EQ(tick->state().checked, row->IsIncluded());
  }
}

TEST_F(UploadViewTest, ATickReadsQmlsOwnAccessibleObjectNotAStrayOneAheadOfIt) {
  // A check box made while a reader listens (as the Upload ticks are, after
  // a scan) gets a second Accessible object from its constructor, ahead of
  // the one QML's bindings write and Qt gives the role to; that stray one
  // holds no role and no name.
  ScanAndShowUpload();
  const auto row = Vm().Batch()->Groups().front();
  QQuickItem* tick = CellOf("tick", *row);
  QObject* own = AccessibleAttached(tick);
  ASSERT_NE(own, nullptr);
  own->setProperty("role", int(QAccessible::CheckBox));
  QObject* stray = qmlAttachedPropertiesFunction(tick, own->metaObject())(tick);
  ASSERT_NE(stray, own);
  own->setParent(nullptr);
  own->setParent(tick);
  ASSERT_EQ(AccessibleAttached(tick), own);
  QObject* first = nullptr;
  for (QObject* child : tick->children())
    if (first == nullptr && child->inherits("QQuickAccessibleAttached")) first = child;
  ASSERT_EQ(first, stray);

  QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(tick);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->role(), QAccessible::CheckBox);
  EXPECT_EQ(reader->text(QAccessible::Name), QStringLiteral("Upload ") + row->TargetLabel());
  EXPECT_EQ(reader->state().checked, row->IsIncluded());
}

// Scrolls a table back to its first column.
void CallGridToLeft(QQuickItem* grid) {
  auto* body = grid->findChild<QQuickItem*>(QStringLiteral("mainTable"));
  body->setProperty("contentX", 0);
  QTest::qWait(60);
}

// The Upload table reads as a table: its column headers, its rows and
// cells answered from the rows (shown or not), the row controls inside
// their cells under their row's name, the current cell as focused, the
// selected rows as selected; a reader's move to a cell out of view brings it
// into view.
TEST_F(UploadViewTest, TheUploadTableReadsAsATableWithCellsOutOfViewReachable) {
  ScanAndShowUpload(false);
  m_view->resize(1000, 800);
  Settle();
  QQuickItem* grid = Named("BatchGrid");
  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(grid);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->role(), QAccessible::Table);
  QAccessibleTableInterface* cells = table->tableInterface();
  ASSERT_NE(cells, nullptr);
  const auto& groups = Vm().Batch()->Groups();
  ASSERT_EQ(cells->rowCount(), int(groups.size()));
  const QStringList titles = {"Upload", "Target", "Project", "Frames", "Gear", "Location", "Equipment", "Status"};
  ASSERT_EQ(cells->columnCount(), titles.size());
  // Headers and cells, then the scroll bars.
  const int cellChildren = int(titles.size() * (groups.size() + 1));
  ASSERT_GE(table->childCount(), cellChildren);
  for (int i = cellChildren; i < table->childCount(); ++i) {
    EXPECT_EQ(table->child(i)->role(), QAccessible::ScrollBar);
    EXPECT_EQ(table->indexOfChild(table->child(i)), i);
  }
  for (int column = 0; column < titles.size(); ++column) {
    SCOPED_TRACE(titles[column].toStdString());
    EXPECT_EQ(cells->columnDescription(column), titles[column]);
    QAccessibleInterface* cell = cells->cellAt(0, column);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->role(), QAccessible::Cell);
    EXPECT_EQ(cell->parent(), table);
    EXPECT_EQ(table->indexOfChild(cell), titles.size() + column);
    EXPECT_EQ(table->child(titles.size() + column), cell);
    const QList<QAccessibleInterface*> headers = cell->tableCellInterface()->columnHeaderCells();
    ASSERT_EQ(headers.size(), 1);
    EXPECT_EQ(headers[0]->role(), QAccessible::ColumnHeader);
    EXPECT_EQ(headers[0]->text(QAccessible::Name), titles[column]);
    EXPECT_EQ(table->child(column), headers[0]);
  }

  auto* model = qvariant_cast<Corvane::App::Views::DataGridModel*>(grid->property("model"));
  ASSERT_NE(model, nullptr);
  for (int row = 0; row < cells->rowCount(); ++row) {
    const auto& group = *groups[model->sourceRow(row)];
    SCOPED_TRACE(group.TargetLabel().toStdString());
    EXPECT_EQ(cells->cellAt(row, 3)->text(QAccessible::Name), QString::number(group.FrameCount()));
    // The row controls inside their cells, named after their row (a
    // control's parent is its cell).
    const struct {
      int column;
      QString name;
    } controls[] = {{0, "Upload " + group.TargetLabel()},
                    {1, "Target for " + group.TargetLabel()},
                    {5, "Location for " + group.TargetLabel()},
                    {6, "Equipment for " + group.TargetLabel()}};
    for (const auto& control : controls) {
      QAccessibleInterface* cell = cells->cellAt(row, control.column);
      // (The table makes the controls of the cells it shows: a reader
      // moves to a cell out of view first.)
      if (cell->state().offscreen) {
        cell->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
        EXPECT_TRUE(WaitUntil([cell] { return !cell->state().offscreen && cell->childCount() > 0; }));
      }
      ASSERT_GE(cell->childCount(), 1) << "column " << control.column;
      QAccessibleInterface* inside = cell->child(0);
      ASSERT_NE(inside, nullptr);
      EXPECT_EQ(inside->text(QAccessible::Name), control.name);
      // A drop-down still tells what it shows beside its name.
      if (inside->role() == QAccessible::ComboBox) {
        EXPECT_FALSE(inside->text(QAccessible::Value).isEmpty());
        EXPECT_EQ(inside->text(QAccessible::Value), inside->object()->property("shownText").toString());
      }
      EXPECT_EQ(cell->indexOfChild(inside), 0);
      if (control.column != 1) EXPECT_EQ(inside->parent(), cell);
    }
  }

  // Equipment (and Status) lie beyond the window: out of view, yet read.
  CallGridToLeft(grid);
  QAccessibleInterface* far = cells->cellAt(2, 7);
  ASSERT_NE(far, nullptr);
  EXPECT_TRUE(far->state().offscreen);
  EXPECT_FALSE(far->state().focused);
  // A reader moving there makes it the current cell, in view, focused, its
  // row selected.
  ASSERT_NE(far->actionInterface(), nullptr);
  far->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
  EXPECT_TRUE(WaitUntil([far] { return !far->state().offscreen; }));
  EXPECT_TRUE(far->state().focused);
  EXPECT_TRUE(far->state().selected);
  EXPECT_TRUE(grid->hasActiveFocus());
  EXPECT_TRUE(table->state().focused);
  EXPECT_EQ(cells->selectedRows(), QList<int>{2});
  EXPECT_FALSE(cells->cellAt(2, 6)->state().focused);
  EXPECT_TRUE(cells->cellAt(2, 6)->state().selected);
  // The arrows move the focused cell.
  QTest::keyClick(m_view.get(), Qt::Key_Left);
  Settle();
  EXPECT_FALSE(far->state().focused);
  EXPECT_TRUE(cells->cellAt(2, 6)->state().focused);
  // A reader's selection adds and takes away rows.
  EXPECT_TRUE(cells->selectRow(0));
  EXPECT_EQ(cells->selectedRows(), (QList<int>{0, 2}));
  EXPECT_TRUE(cells->cellAt(0, 1)->state().selected);
  EXPECT_TRUE(cells->unselectRow(2));
  EXPECT_EQ(cells->selectedRows(), QList<int>{0});
  EXPECT_EQ(cells->selectedCellCount(), titles.size());
}

TEST_F(UploadViewTest, TheSurfacesBoxesAreNamedItsTextsReadAndTheTokenBoxHoldsItsOwnFocus) {
  ScanAndShowUpload();
  Click(Named("troubleButton"));
  Settle();
  // Every showing node a reader reaches from the window.
  std::vector<QAccessibleInterface*> tree;
  std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
    for (int i = 0; i < node->childCount(); ++i) {
      QAccessibleInterface* child = node->child(i);
      if (child == nullptr || child->state().invisible) continue;
      tree.push_back(child);
      walk(child);
    }
  };
  walk(QAccessible::queryAccessibleInterface(m_view.get()));
  auto read = [&tree](const QObject* object) -> QAccessibleInterface* {
    for (QAccessibleInterface* node : tree)
      if (node->object() == object) return node;
    return nullptr;
  };
  // Boxes by their caption, or their placeholder without one.
  const std::pair<const char*, const char*> boxes[] = {
      {"labelsBox", "Tags for every upload"},
      {"callbackUrlBox", "Paste the corvane://auth?token=\u2026 link from the browser"},
      {"tokenBox", "Or paste an API token"},
  };
  for (const auto& [box, name] : boxes) {
    SCOPED_TRACE(box);
    QAccessibleInterface* node = read(Named(box));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->role(), QAccessible::EditableText);
    EXPECT_EQ(node->text(QAccessible::Name), QString::fromUtf8(name));
  }
  // The account card's texts, as shown.
  for (const char* said : {"Only needed if the browser cannot hand the sign-in back to this app.",
                           "Tags for every upload"}) {
    EXPECT_TRUE(std::any_of(tree.begin(), tree.end(), [said](QAccessibleInterface* node) {
      return node->role() == QAccessible::StaticText && node->text(QAccessible::Name) == QString::fromUtf8(said);
    })) << said;
  }
  QAccessibleInterface* status = read(Named("accountStatus"));
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->text(QAccessible::Name), Vm().Publish()->AccountStatus());

  // In the token box, the box is focused (a password box, its token unread),
  // not the card around it; its input stays out of the tree.
  Click(Named("tokenInput"));
  Type(QStringLiteral("secret"));
  Settle();
  ASSERT_TRUE(Named("tokenInput")->hasActiveFocus());
  QAccessibleInterface* token = QAccessible::queryAccessibleInterface(Named("tokenBox"));
  EXPECT_TRUE(token->state().focused);
  EXPECT_TRUE(token->state().passwordEdit);
  EXPECT_FALSE(token->text(QAccessible::Value).contains(QStringLiteral("secret")));
  EXPECT_FALSE(QAccessible::queryAccessibleInterface(Named("AccountCard"))->state().focused);
  EXPECT_FALSE(AccessibleAttached(Named("tokenInput")) != nullptr &&
               !AccessibleAttached(Named("tokenInput"))->property("ignored").toBool());
}

}  // namespace
}  // namespace Corvane::Test
