// The Upload table by keyboard: Tab and Shift+Tab go through the row
// controls row by row, left to right, each scrolled into view, in a window
// too narrow for the table's last columns, the same after a full cycle.

#include <gtest/gtest.h>

#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <utility>
#include <vector>

#include "tests/uploadview/UploadViewFixture.h"
#include "viewmodels/BatchViewModel.h"

namespace Corvane::Test {
namespace {

using Place = std::pair<int, int>;  // table row, visual column

// The table cell (row, visual column) that holds `item`, or (-1, -1).
Place CellPlace(const QQuickItem* item) {
  for (const QQuickItem* up = item; up != nullptr; up = up->parentItem())
    if (up->property("rowSelected").isValid() && up->property("column").isValid())
      return {up->property("row").toInt(), up->property("column").toInt()};
  return {-1, -1};
}

class TableKeysTest : public UploadViewTest {
 protected:
  QQuickItem* Focused() { return m_view->activeFocusItem(); }
  bool InGrid(const QQuickItem* item) { return item != nullptr && (item == m_grid || m_grid->isAncestorOf(item)); }

  // Whether the whole of `item` shows inside the table's body.
  ::testing::AssertionResult InView(const QQuickItem* item) {
    const QRectF box = item->mapRectToItem(m_grid, QRectF(0, 0, item->width(), item->height()));
    const auto* body = m_grid->findChild<QQuickItem*>(QStringLiteral("mainTable"));
    const qreal right = body->x() + body->width() - body->property("rightMargin").toReal();
    if (box.left() >= -0.5 && box.right() <= right + 0.5 && box.top() >= body->y() - 0.5 &&
        box.bottom() <= m_grid->height() + 0.5)
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "at " << box.x() << "," << box.y() << " " << box.width() << "x"
                                         << box.height() << " in a body ending at " << right << "," << m_grid->height();
  }

  // Presses `key` until the focus leaves the table (or `stopAtGrid` and it
  // reaches the table itself); the cells the row controls met lie in.
  std::vector<Place> Walk(int key, Qt::KeyboardModifiers modifiers, bool stopAtGrid) {
    std::vector<Place> places;
    for (int i = 0; i < 200; ++i) {
      const QQuickItem* before = Focused();
      QTest::keyClick(m_view.get(), Qt::Key(key), modifiers);
      // (A control whose cell the table has yet to make takes the focus
      // once the table laid it out.)
      QQuickItem* focused = nullptr;
      for (int wait = 0; wait < 50; ++wait) {
        QTest::qWait(20);
        focused = Focused();
        if (focused != nullptr && focused != before && !focused->inherits("QQuickTableView") &&
            focused->objectName() != QLatin1String("tabEnd"))
          break;
      }
      if (!InGrid(focused) || (stopAtGrid && focused == m_grid)) break;
      const Place place = CellPlace(focused);
      EXPECT_NE(place.first, -1) << "focus inside the table but in no cell: " << focused->metaObject()->className();
      EXPECT_TRUE(InView(focused)) << "row " << place.first << " column " << place.second << " out of view";
      places.push_back(place);
    }
    return places;
  }

  QQuickItem* m_grid = nullptr;
};

TEST_F(TableKeysTest, TabReachesEveryRowControlInReadingOrderAndScrollsItIntoView) {
  ScanAndShowUpload(false);
  m_view->resize(1000, 800);
  Settle();
  m_grid = Named("BatchGrid");
  const int rows = int(Vm().Batch()->Groups().size());
  ASSERT_EQ(rows, 3);

  // From the table itself forward to the control after the last one.
  m_grid->forceActiveFocus(Qt::TabFocusReason);
  const std::vector<Place> forward = Walk(Qt::Key_Tab, Qt::NoModifier, false);
  ASSERT_FALSE(forward.empty());
  const QQuickItem* after = Focused();
  EXPECT_FALSE(InGrid(after));
  // Row by row, left to right, every row met; the Location and Equipment
  // drop-downs (columns 5 and 6, the latter beyond the window) in each row.
  for (std::size_t i = 1; i < forward.size(); ++i)
    EXPECT_LE(forward[i - 1], forward[i]) << "stop " << i;
  for (int row = 0; row < rows; ++row)
    for (int column : {0, 1, 5, 6})
      EXPECT_NE(std::find(forward.begin(), forward.end(), Place{row, column}), forward.end())
          << "row " << row << " column " << column << " never reached";

  // Shift+Tab from below comes in at the last control and goes back the same
  // way to the table itself.
  std::vector<Place> backward = Walk(Qt::Key_Backtab, Qt::ShiftModifier, true);
  EXPECT_EQ(Focused(), m_grid);
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(backward, forward);

  // A second full cycle (the cells now made in another order) meets the same
  // controls in the same order.
  EXPECT_EQ(Walk(Qt::Key_Tab, Qt::NoModifier, false), forward);
  EXPECT_EQ(Focused(), after);
}

}  // namespace
}  // namespace Corvane::Test
