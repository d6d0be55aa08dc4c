/*
 * Checks how DataGridModel sorts, selects, reorders columns and tracks a current cell over a
 * source model, using five frames and, in the last test, imaging sessions. Clicks and cell reads
 * go by the row shown, while the selection is reported as source rows, so tests that sort must
 * translate between the two. Cells are likewise read by visual column, which differs from the
 * logical one once a column has moved. Sort, selection and current cell carry over from call to
 * call, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include <functional>

#include <memory>
#include <string>
#include <vector>

#include <QSignalSpy>

#include "Views/DataGridModel.h"
#include "engine/FrameResult.h"
#include "sessions/FrameRow.h"
#include "viewmodels/FrameRowsModel.h"
#include "viewmodels/SessionRow.h"
#include "viewmodels/SessionsModel.h"

namespace Corvane::Test {
namespace {

using Brannic::App::FrameRow;
using Brannic::App::ViewModels::FrameRowsModel;
using Brannic::App::ViewModels::SessionRow;
using Brannic::App::ViewModels::SessionsModel;
using Brannic::Engine::FrameResult;
using Corvane::App::Views::DataGridModel;

// Object and Filter come last with defaults, so most rows need only the first four values.
struct Frame {
  const char* Name;
  const char* ExpTime;  // "" for none
  double Hfr;           // 0 for none
  const char* DateObs;
  const char* Object = "M 31";
  const char* Filter = "L";
};

// The object name goes in twice, into the result and as the row's separate second argument. The
// folder put before the name does not show in the "name" column, which gives "a.fits" alone.
std::shared_ptr<FrameRow> MakeRow(const Frame& f) {
  FrameResult result;
  result.Path = std::string("/data/") + f.Name;
  result.ExpTime = f.ExpTime;
  result.MedianHfr = f.Hfr;
  result.DateObs = f.DateObs;
  result.Object = f.Object;
  result.Filter = f.Filter;
  result.ImageType = "LIGHT";
  return std::make_shared<FrameRow>(std::move(result), QString::fromLatin1(f.Object));
}

// The frames table's columns as the view declares the ones used here.
std::vector<DataGridModel::Column> FrameColumns() {
  // Each entry names the value shown and, separately, the value sorted by; then come the decimals
  // (-1 leaves the value as it is) and, last, the header title. "stars" has an empty sort key,
  // which is what makes column 4 unsortable.
  return {{"name", "name", -1, {}, "Frame"},
          {"exposureText", "exposure", -1, {}, "Exposure"},
          {"effectiveHfr", "effectiveHfr", 2, {}, "HFR"},
          {"ninaMark", "hasNinaData", -1, {}, "NINA"},
          {"stars", "", 0, {}, "Stars"}};
}

class DataGridModelTest : public testing::Test {
 protected:
  void SetUp() override {
    // Exposure texts sort differently from their seconds ("60 s" after "300 s").
    m_rows.Reset({MakeRow({"a.fits", "300", 2.5, "2024-09-14T21:00:00"}),
                  MakeRow({"b.fits", "60", 0, "2024-09-14T22:00:00"}),
                  MakeRow({"c.fits", "", 1.25, "2024-09-15T21:00:00"}),
                  MakeRow({"d.fits", "1200", 0, "2024-09-15T22:00:00"}),
                  MakeRow({"e.fits", "90", 3.75, "2024-09-16T21:00:00"})});
    // Source rows are 0 to 4 for a to e; the numbers expected from Selected() are these, whatever
    // the sort.
    m_grid.SetColumns(FrameColumns());
    m_grid.SetSource(&m_rows);
  }

  // The "Frame" column's texts from top to bottom.
  std::vector<std::string> Names() const { return Column(0); }
  // Takes the visual column, so after a reorder the same number reads another column.
  std::vector<std::string> Column(int visual) const {
    std::vector<std::string> texts;
    for (int r = 0; r < m_grid.rowCount(); ++r)
      texts.push_back(m_grid.data(m_grid.index(r, visual)).toString().toStdString());
    return texts;
  }
  // The order is that of the rows on screen from top to bottom, not that of the clicks or of the
  // source.
  std::vector<int> Selected() const {
    const QList<int> rows = m_grid.selectedSourceRows();
    return {rows.begin(), rows.end()};
  }

  // Declared before m_grid so that it is destroyed after it: the grid is given a pointer to this
  // model.
  FrameRowsModel m_rows;
  DataGridModel m_grid;
};

// Clicks on one column alternate between ascending and descending. An HFR of 0 counts as no value,
// so b and d stay together after c (1.25), a (2.50) and e (3.75).
TEST_F(DataGridModelTest, SortsByRawKeyWithEmptyValuesTogether) {
  struct Case {
    const char* Name;
    int Column;
    int Clicks;
    std::vector<std::string> Expected;
  };
  const Case cases[] = {
      {"exposure ascending: seconds, not text; none last", 1, 1, {"b.fits", "e.fits", "a.fits", "d.fits", "c.fits"}},
      {"exposure descending: none together at the top", 1, 2, {"c.fits", "d.fits", "a.fits", "e.fits", "b.fits"}},
      {"HFR ascending: frames without one together", 2, 1, {"c.fits", "a.fits", "e.fits", "b.fits", "d.fits"}},
      {"a third click sorts ascending again", 1, 3, {"b.fits", "e.fits", "a.fits", "d.fits", "c.fits"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Without this the clicks would continue from the previous case's direction, and a first click
    // could sort descending.
    m_grid.clearSort();
    for (int i = 0; i < c.Clicks; ++i) m_grid.sortBy(c.Column);
    EXPECT_EQ(Names(), c.Expected);
  }
}

// A sort column of -1 means no sort, and the rows stay in source order.
TEST_F(DataGridModelTest, ColumnWithoutSortKeyIgnoresClicks) {
  m_grid.sortBy(4);
  EXPECT_EQ(m_grid.SortColumn(), -1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.fits", "b.fits", "c.fits", "d.fits", "e.fits"}));
}

TEST_F(DataGridModelTest, CellsFormatNumbersAndLeaveAbsentValuesEmpty) {
  EXPECT_EQ(Column(2), (std::vector<std::string>{"2.50", "", "1.25", "", "3.75"}));
  EXPECT_EQ(Column(1), (std::vector<std::string>{"300 s", "60 s", "", "1200 s", "90 s"}));
  struct Case {
    QVariant Value;
    int Decimals;
    const char* Suffix;
    const char* Expected;
  };
  // Rounding shows in 41.26 at one decimal, which gives 41.3; 1234 gets no digit grouping, and an
  // invalid variant gives an empty text instead of a zero.
  const Case cases[] = {{41.26, 1, "°", "41.3°"},  {0.12345, 3, "", "0.123"}, {1234.0, 0, "", "1234"},
                        {QVariant(), 2, "", ""},   {QString("x"), -1, "", "x"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Expected);
    // The suffix must be decoded as UTF-8, since the degree sign takes more than one byte there.
    EXPECT_EQ(DataGridModel::FormatCell(c.Value, c.Decimals, QString::fromUtf8(c.Suffix)).toStdString(), c.Expected);
  }
}

// A Ctrl+click toggles one row and moves the anchor to it. The Shift+click then selects shown rows
// 2 to 4 (a, d, c) and drops b, which lies outside that range.
TEST_F(DataGridModelTest, CtrlAndShiftClicksSelectSourceRowsAcrossSorts) {
  m_grid.sortBy(1);  // b e a d c
  m_grid.clickRow(0, Qt::NoModifier);        // b
  m_grid.clickRow(2, Qt::ControlModifier);   // + a
  EXPECT_EQ(Selected(), (std::vector<int>{1, 0}));  // table order: b, a
  m_grid.clickRow(4, Qt::ShiftModifier);     // a..c from the anchor a
  EXPECT_EQ(Selected(), (std::vector<int>{0, 3, 2}));
  m_grid.clickRow(3, Qt::ControlModifier);   // - d
  EXPECT_EQ(Selected(), (std::vector<int>{0, 2}));
  // Another sort keeps the rows, now in its order.
  m_grid.sortBy(1);  // c d a e b
  EXPECT_EQ(Selected(), (std::vector<int>{2, 0}));
  EXPECT_TRUE(m_grid.data(m_grid.index(0, 0), DataGridModel::RowSelectedRole).toBool());
}

// The anchor stays at row 1 through both Shift steps, giving 1 to 3; were it to follow the current
// row, only 2 and 3 would be left. A step of -10 from row 3 stops at row 0 and, without Shift,
// selects that row alone.
TEST_F(DataGridModelTest, ArrowsMoveAndShiftExtendsFromTheAnchor) {
  m_grid.clickRow(1, Qt::NoModifier);
  m_grid.stepCurrent(1, Qt::ShiftModifier);
  m_grid.stepCurrent(1, Qt::ShiftModifier);
  EXPECT_EQ(Selected(), (std::vector<int>{1, 2, 3}));
  m_grid.stepCurrent(-10, Qt::NoModifier);
  EXPECT_EQ(Selected(), (std::vector<int>{0}));
}

TEST_F(DataGridModelTest, ResetDropsSortAndHandsOverAnEmptySelection) {
  m_grid.sortBy(1);
  m_grid.clickRow(0, Qt::NoModifier);
  // The spies start after the sort and the click, so they count only what the reset emits.
  QSignalSpy selection(&m_grid, &DataGridModel::selectionChanged);
  QSignalSpy sort(&m_grid, &DataGridModel::sortChanged);
  // z (10 s) precedes y (5 s) on purpose: a surviving ascending sort would swap them.
  m_rows.Reset({MakeRow({"z.fits", "10", 0, ""}), MakeRow({"y.fits", "5", 0, ""})});
  EXPECT_EQ(selection.count(), 1);
  EXPECT_TRUE(Selected().empty());
  EXPECT_EQ(sort.count(), 1);
  EXPECT_EQ(m_grid.SortColumn(), -1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"z.fits", "y.fits"}));  // the collection's own order
}

// The new frames become source rows 5 and 6 but show where their seconds belong: f (30) above b
// (60), g (600) between a (300) and d (1200). b moves from shown row 0 to 1, yet its source row,
// and so the selection, stays 1.
TEST_F(DataGridModelTest, AppendedRowsJoinALiveSortInPlace) {
  m_grid.sortBy(1);
  m_grid.clickRow(0, Qt::NoModifier);  // b
  m_rows.Append({MakeRow({"f.fits", "30", 0, ""}), MakeRow({"g.fits", "600", 0, ""})});
  EXPECT_EQ(Names(), (std::vector<std::string>{"f.fits", "b.fits", "e.fits", "a.fits", "g.fits", "d.fits", "c.fits"}));
  EXPECT_EQ(Selected(), (std::vector<int>{1}));
  EXPECT_EQ(m_grid.SortColumn(), 1);
}

// Only rows that reach an empty table make a view build all its cells.
TEST_F(DataGridModelTest, SaysWhenRowsFillAnEmptyTable) {
  QSignalSpy filled(&m_grid, &DataGridModel::filledFromEmpty);
  m_rows.Append({MakeRow({"f.fits", "30", 0, ""})});  // to five rows
  m_rows.Reset({});                                   // to none
  EXPECT_EQ(filled.count(), 0);
  m_grid.sortBy(1);
  // Two rows arrive in one append and out of exposure order, 60 before 30; the fill is still
  // announced once, not per row.
  m_rows.Append({MakeRow({"g.fits", "60", 0, ""}), MakeRow({"h.fits", "30", 0, ""})});
  EXPECT_EQ(filled.count(), 1);
  EXPECT_EQ(m_grid.rowCount(), 2);  // the rows are in when it is said
  m_rows.Append({MakeRow({"i.fits", "10", 0, ""})});
  EXPECT_EQ(filled.count(), 1);
  m_rows.Reset({MakeRow({"z.fits", "10", 0, ""})});  // rows in place of rows
  EXPECT_EQ(filled.count(), 1);
  m_rows.Reset({});
  m_rows.Reset({MakeRow({"y.fits", "10", 0, ""})});  // rows in place of none
  EXPECT_EQ(filled.count(), 2);
}

// The third argument is the number of pinned columns at the left. Moving visual column 3 to 1
// gives the order 0, 3, 1, 2, 4, so visual column 3 then holds logical column 2. A move is refused
// when either its start or its target lies among the pinned ones.
TEST_F(DataGridModelTest, ReorderKeepsPinnedColumnsFirst) {
  m_grid.moveColumn(3, 1, 1);
  EXPECT_EQ(m_grid.ColumnOrder(), (QList<int>{0, 3, 1, 2, 4}));
  EXPECT_EQ(m_grid.data(m_grid.index(0, 1)).toString(), m_rows.Items()[0]->NinaMark());
  m_grid.moveColumn(2, 0, 1);  // before "Frame": refused
  m_grid.moveColumn(0, 3, 1);  // "Frame" itself: refused
  EXPECT_EQ(m_grid.ColumnOrder(), (QList<int>{0, 3, 1, 2, 4}));
  EXPECT_EQ(m_grid.data(m_grid.index(0, 3), DataGridModel::LogicalColumnRole).toInt(), 2);
}

// The current cell: Left and Right move its column within the table, the
// row keys and the selection leave it, a reordered column takes it along,
// and a reader's move to a cell selects its row as a click would.
TEST_F(DataGridModelTest, CurrentCellMovesSidewaysAndFollowsItsColumn) {
  // The row, visual column and selected count expected after the step. A row of -1 means there is
  // no current row yet.
  struct Step {
    const char* what;
    std::function<void(DataGridModel&)> act;
    int row;
    int column;
    int selected;
  };
  // The steps all act on one grid, each starting where the one before ended, so they cannot be
  // reordered or dropped singly. For example, moving column 0 to 2 takes the current cell from 0
  // to 2, and moving column 4 to 1, in front of it, then pushes it to 3. With two arguments
  // moveColumn pins nothing, so even the first column may move.
  const std::vector<Step> steps = {
      {"starts at the first column", [](DataGridModel&) {}, -1, 0, 0},
      {"Right", [](DataGridModel& m) { m.stepColumn(1); }, -1, 1, 0},
      {"Down keeps the column", [](DataGridModel& m) { m.stepCurrent(1, Qt::NoModifier); }, 0, 1, 1},
      {"Right past the last stops there", [](DataGridModel& m) { m.stepColumn(10); }, 0, 4, 1},
      {"End keeps the column", [](DataGridModel& m) { m.stepCurrent(5, Qt::NoModifier); }, 4, 4, 1},
      {"Shift+Up extends, keeps the column", [](DataGridModel& m) { m.stepCurrent(-1, Qt::ShiftModifier); }, 3, 4, 2},
      {"Left past the first stops there", [](DataGridModel& m) { m.stepColumn(-10); }, 3, 0, 2},
      {"the column moved away takes the cell", [](DataGridModel& m) { m.moveColumn(0, 2); }, 3, 2, 2},
      {"a column moved before it shifts it", [](DataGridModel& m) { m.moveColumn(4, 1); }, 3, 3, 2},
      {"a reader's cell", [](DataGridModel& m) { m.setCurrentCell(1, 4); }, 1, 4, 1},
      {"a reader's selection adds a row", [](DataGridModel& m) { m.selectRow(2, true); }, 1, 4, 2},
      {"and takes it away", [](DataGridModel& m) { m.selectRow(1, false); }, 1, 4, 1},
      {"new columns start at the first", [](DataGridModel& m) { m.SetColumns(FrameColumns()); }, 1, 0, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act(m_grid);
    EXPECT_EQ(m_grid.CurrentRow(), step.row);
    EXPECT_EQ(m_grid.CurrentColumn(), step.column);
    EXPECT_EQ(m_grid.SelectedCount(), step.selected);
  }
}

// What a reader's table reads: header texts by logical column, cell texts by
// visual column (after a reorder too), whether a row is selected.
TEST_F(DataGridModelTest, ReadsHeadersAndCellsByTheirShownColumn) {
  EXPECT_EQ(m_grid.ColumnTitle(2), QStringLiteral("HFR"));
  // Column 9 and row 5 below lie just outside or well outside the table; both give an empty text,
  // as a reader may ask for cells that are not there.
  EXPECT_EQ(m_grid.ColumnTitle(9), QString());
  EXPECT_EQ(m_grid.CellText(0, 2), QStringLiteral("2.50"));
  EXPECT_EQ(m_grid.CellText(5, 0), QString());
  m_grid.moveColumn(2, 0);
  // logicalColumn turns the shown position into the logical index ColumnTitle expects; passing 0
  // directly would still give "Frame".
  EXPECT_EQ(m_grid.ColumnTitle(m_grid.logicalColumn(0)), QStringLiteral("HFR"));
  EXPECT_EQ(m_grid.CellText(0, 0), QStringLiteral("2.50"));
  EXPECT_EQ(m_grid.CellText(0, 1), QStringLiteral("a.fits"));
  m_grid.clickRow(3, Qt::NoModifier);
  EXPECT_TRUE(m_grid.IsRowSelected(3));
  EXPECT_FALSE(m_grid.IsRowSelected(2));
  EXPECT_FALSE(m_grid.IsRowSelected(7));
}

TEST(SessionsGridTest, NightFramesAndIntegrationSortByRawValues) {
  std::vector<std::shared_ptr<FrameRow>> rows;
  // Night 14 Sep: 3 frames of 300 s; 16 Sep: 2 of 60 s; 15 Sep: 12 of 10 s;
  // one frame without a date (no night).
  for (int i = 0; i < 3; ++i) rows.push_back(MakeRow({"a", "300", 0, "2024-09-14T22:00:00", "M 31", "L"}));
  for (int i = 0; i < 2; ++i) rows.push_back(MakeRow({"b", "60", 0, "2024-09-16T22:00:00", "M 31", "L"}));
  for (int i = 0; i < 12; ++i) rows.push_back(MakeRow({"c", "10", 0, "2024-09-15T22:00:00", "M 31", "L"}));
  rows.push_back(MakeRow({"d", "30", 0, "", "M 31", "L"}));
  // Comes before the grid so that it outlives it, as in the fixture.
  SessionsModel sessions;
  sessions.Reset(SessionRow::Build(rows));
  DataGridModel grid;
  grid.SetColumns({{"nightText", "night", -1, {}, "Night"},
                   {"exposureText", "frameCount", -1, {}, "Frames"},
                   {"integrationText", "integrationSeconds", -1, {}, "Integration"}});
  grid.SetSource(&sessions);
  auto firstColumn = [&grid] {
    std::vector<std::string> texts;
    for (int r = 0; r < grid.rowCount(); ++r) texts.push_back(grid.data(grid.index(r, 0)).toString().toStdString());
    return texts;
  };
  grid.sortBy(0);
  EXPECT_EQ(firstColumn(), (std::vector<std::string>{"14 Sep 2024", "15 Sep 2024", "16 Sep 2024", "date unknown"}));
  // As numbers 12 comes after 3; compared as text it would come before 2.
  grid.sortBy(1);  // frames: 1, 2, 3, 12
  EXPECT_EQ(firstColumn(), (std::vector<std::string>{"date unknown", "16 Sep 2024", "14 Sep 2024", "15 Sep 2024"}));
  // The 15 and 16 Sep sessions tie at 120 seconds, so only the first and last rows are checked and
  // their mutual order is left open.
  grid.sortBy(2);  // seconds: 30, 120, 120, 900
  EXPECT_EQ(firstColumn().front(), "date unknown");
  EXPECT_EQ(firstColumn().back(), "14 Sep 2024");
}

}  // namespace
}  // namespace Corvane::Test
