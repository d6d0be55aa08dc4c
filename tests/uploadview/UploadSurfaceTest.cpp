// The Upload surface, the guide panel and the status bar of the real main
// view over a real main view model, against the fake service.

#include <optional>

#include <gtest/gtest.h>

#include <QAccessible>
#include <QColor>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "tests/uploadview/UploadViewFixture.h"
#include "viewmodels/BatchViewModel.h"
#include "viewmodels/GuideStep.h"

namespace Corvane::Test {
namespace {

using nlohmann::json;

// Declared columns of the Upload table.
enum Column { kTick, kTarget, kProject, kFrames, kGear, kLocation, kEquipment, kStatus };

// A list of one location, in the form the fake service's replies take. Its entry becomes index 0
// of the view model's locations, so a test that appends another finds that one at index 1.
const json kHill = {{{"id", 7}, {"name", "Hill"}, {"latitude", 52.2297}, {"longitude", 21.0122}, {"altitude", 110}}};

// Every text an accessibility client can read under `node`: names, values,
// descriptions.
void CollectAccessibleTexts(QAccessibleInterface* node, QStringList& texts, int depth = 0) {
  // Children can be null, and the depth limit ends the walk on a tree that loops back: nodes down
  // to depth 60 are read, deeper ones are not.
  if (node == nullptr || depth > 60) return;
  // Empty texts are collected as well, which does no harm to a search for a substring.
  for (const auto kind : {QAccessible::Name, QAccessible::Value, QAccessible::Description})
    texts.append(node->text(kind));
  for (int i = 0; i < node->childCount(); ++i) CollectAccessibleTexts(node->child(i), texts, depth + 1);
}

// Walks one session from signed out, through the manual panel and the token box, to signed in,
// checking at each stage which controls show. The order matters, as each stage starts from the
// state the one before left.
TEST_F(UploadViewTest, SignedOutAgainstSignedIn) {
  ScanAndShowUpload();
  const auto ngc = RowOf(QStringLiteral("NGC 7000"));

  // Signed out: sign-in and "Trouble signing in?", no "Sign out", no
  // "Create…" although rows cannot find a location, the manual panel closed.
  ASSERT_TRUE(ngc->CanCreate());
  EXPECT_TRUE(Shown(Named("signInButton")));
  // Compared with the view model's own text, so a change of wording there does not break the test.
  EXPECT_EQ(Named("signInButton")->property("text").toString(), Vm().Publish()->SignInButtonText());
  EXPECT_FALSE(Shown(AllNamed("signOutButton").at(0)));
  EXPECT_TRUE(Shown(Named("troubleButton")));
  for (QQuickItem* create : AllNamed("createButton")) EXPECT_FALSE(Shown(create));
  EXPECT_FALSE(Shown(AllNamed("manualSignIn").at(0)));
  // Without projects every project cell shows its placeholder.
  for (const auto& row : Vm().Batch()->Groups()) {
    SCOPED_TRACE(row->TargetLabel().toStdString());
    // An empty recordText means that no record is chosen, which is when the placeholder stands in
    // its place.
    EXPECT_EQ(CellOf("projectChoice", *row)->property("recordText").toString(), QString());
  }

  // The manual panel opens with "Trouble signing in?"; no browser sign-in
  // runs, so the address block stays hidden.
  Click(Named("troubleButton"));
  EXPECT_TRUE(Shown(Named("manualSignIn")));
  EXPECT_FALSE(Shown(AllNamed("signInAddress").at(0)));

  // The token box shows bullets only and hands the token to no reader.
  const std::string token = IssueToken();
  Click(Named("tokenInput"));
  Type(QString::fromStdString(token));
  Settle();
  QQuickItem* input = Named("tokenInput");
  // The view model must hold the real token even though the box displays none of it; otherwise the
  // button below would send the wrong text.
  EXPECT_EQ(Vm().Publish()->ApiTokenInput().toStdString(), token);
  // One bullet (U+2022) for each character, so a token of four characters displays as four
  // bullets.
  EXPECT_EQ(input->property("displayText").toString(), QString(qsizetype(token.size()), QChar(0x2022)));
  QStringList readable;
  // The walk starts at the window, so a token leaking through any other control's name, value or
  // description is found too.
  CollectAccessibleTexts(QAccessible::queryAccessibleInterface(m_view.get()), readable);
  for (const QString& text : readable) EXPECT_FALSE(text.contains(QString::fromStdString(token)));
  // The box itself is an empty password field.
  QAccessibleInterface* box = QAccessible::queryAccessibleInterface(Named("tokenBox"));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->role(), QAccessible::EditableText);
  EXPECT_TRUE(box->state().passwordEdit);
  EXPECT_EQ(box->text(QAccessible::Value), QString());

  // Signed in through the box.
  AnswerLists(kHill);
  // The list replies are set before this click because signing in loads the lists, and the wait
  // below ends only when a location has come in.
  Click(Named("useTokenButton"));
  ASSERT_TRUE(WaitUntil([this] { return !Vm().Publish()->Locations().empty(); }));
  Settle();
  // Signing in swaps the controls: the sign-in button, the trouble button and the manual panel go,
  // and the sign-out button comes.
  EXPECT_FALSE(Shown(AllNamed("signInButton").at(0)));
  EXPECT_FALSE(Shown(AllNamed("troubleButton").at(0)));
  EXPECT_TRUE(Shown(Named("signOutButton")));
  EXPECT_FALSE(Shown(AllNamed("manualSignIn").at(0)));
  // "Create…" exactly where the row can create.
  for (const auto& row : Vm().Batch()->Groups()) {
    SCOPED_TRACE(row->TargetLabel().toStdString());
    // Equality checks both directions: a button missing where the row can create fails just as one
    // showing where it cannot.
    EXPECT_EQ(Shown(CellOf("createButton", *row)), row->CanCreate());
  }
  // These two rows pin one case of each kind, so the loop above cannot pass with all rows
  // answering alike.
  EXPECT_TRUE(ngc->CanCreate());
  EXPECT_FALSE(RowOf(QStringLiteral("M31"))->CanCreate());
}

TEST_F(UploadViewTest, DropDownsChooseTheRecordsTheViewModelHolds) {
  ScanAndShowUpload();
  AnswerLists(kHill);
  SignInThroughTokenBox();
  const auto ngc = RowOf(QStringLiteral("NGC 7000"));
  QQuickItem* choice = CellOf("locationChoice", *ngc);
  EXPECT_EQ(choice->property("recordText").toString(), QString());  // "Choose…" shows
  // Raises the drop-down's activated signal for entry 0, as picking the first entry would, without
  // opening its list.
  QMetaObject::invokeMethod(choice, "activated", Q_ARG(int, 0));
  Settle();
  // The pointers are compared, not the names: the row must hold the very record from the view
  // model's list, not an equal copy.
  EXPECT_EQ(ngc->SelectedLocation().get(), Vm().Publish()->Locations().at(0).get());
  EXPECT_EQ(choice->property("recordText").toString(), QStringLiteral("Hill"));
}

TEST_F(UploadViewTest, CtrlAndShiftClicksReachTheSelectionAndTheApplyTexts) {
  ScanAndShowUpload();
  // Kept from before any row is selected, to show later that the text follows the selection.
  const QString before = Vm().ApplyLocationText();
  Click(GridCellAt(0, kFrames));
  EXPECT_EQ(Vm().BatchSelection().size(), 1u);
  // Ctrl adds row 2 to row 0 and leaves row 1 out, so two rows are selected.
  Click(GridCellAt(2, kGear), Qt::ControlModifier);
  EXPECT_EQ(Vm().BatchSelection().size(), 2u);
  EXPECT_NE(Vm().ApplyLocationText(), before);
  EXPECT_TRUE(Named("applyLocationButton")->property("text").toString().contains(QStringLiteral("2 rows")))
      << Named("applyLocationButton")->property("text").toString().toStdString();
  // A plain click drops the earlier selection and makes row 0 the start of the range. Shift then
  // extends it to row 2, so rows 0, 1 and 2 make three.
  Click(GridCellAt(0, kFrames));
  Click(GridCellAt(2, kFrames), Qt::ShiftModifier);
  EXPECT_EQ(Vm().BatchSelection().size(), 3u);
  EXPECT_EQ(Named("bulkHint")->property("text").toString(), Vm().BulkHint());
}

TEST_F(UploadViewTest, OnlyTargetFramesAndGearSort) {
  ScanAndShowUpload();
  QQuickItem* grid = Named("BatchGrid");
  auto* model = grid->property("model").value<QObject*>();
  // Header cells are made again when a click sorts the table: each is found
  // anew by its column, never kept across a click.
  const auto headerOf = [&](int column) -> QQuickItem* {
    // Header cells are recognised by having both a logical and a movable property. Hidden ones are
    // passed over, since a click could not reach them.
    for (QQuickItem* item : Items(grid))
      if (item->property("logical").isValid() && item->property("movable").isValid() && Shown(item) &&
          item->property("logical").toInt() == column)
        return item;
    return nullptr;
  };
  // The column numbers are gathered before the first click, because plain numbers stay good when
  // the header cells are made again.
  std::vector<int> columns;
  for (QQuickItem* item : Items(grid))
    if (item->property("logical").isValid() && item->property("movable").isValid() && Shown(item))
      columns.push_back(item->property("logical").toInt());
  // All eight declared columns must have a header showing, or the loop would silently skip some.
  ASSERT_EQ(columns.size(), 8u);
  for (const int column : columns) {
    SCOPED_TRACE(column);
    QQuickItem* header = headerOf(column);
    ASSERT_NE(header, nullptr);
    ClickAt(header->mapToScene(QPointF(20, header->height() / 2)));
    const bool sorts = column == kTarget || column == kFrames || column == kGear;
    // For a column that sorts, the click must make it the sort column; for another, the sort must
    // not move to it. Clicking Project after Target, for instance, must not turn sortColumn into
    // Project's number.
    EXPECT_EQ(model->property("sortColumn").toInt() == column, sorts);
    // Looked up again because the click may have replaced the cell found before it.
    header = headerOf(column);
    ASSERT_NE(header, nullptr);
    EXPECT_FALSE(header->property("movable").toBool());
  }
}

TEST_F(UploadViewTest, LongStatusIsCutWithTheWholeTextInItsTooltip) {
  ScanAndShowUpload();
  const auto row = RowOf(QStringLiteral("M31"));
  const QString whole = QStringLiteral("Could not prepare frames: ") + QString(40, QLatin1Char('x')) +
                        QStringLiteral(" and a great deal more that no column is wide enough for");
  // Set directly on the row, so no upload has to fail to produce a long status.
  row->SetStatus(whole);
  Settle();
  QQuickItem* text = CellOf("statusText", *row);
  EXPECT_EQ(text->property("text").toString(), whole);
  // The text property still holds everything; only the drawing is cut, which is what truncated
  // tells.
  EXPECT_TRUE(text->property("truncated").toBool());
  // The tooltip, made when shown (on hover), holds the whole text. The
  // offscreen platform delivers no hover, so the test shows it.
  QObject* tip = nullptr;
  // The tooltip has no object name to look for, so it is recognised among the text's children by
  // its shown property.
  for (QObject* child : text->children())
    if (child->property("shown").isValid()) tip = child;
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->property("text").toString(), whole);
  tip->setProperty("shown", true);
  // The item property stays null until the tooltip has been made, so its text can be read only
  // after this wait.
  ASSERT_TRUE(WaitUntil([&] { return tip->property("item").value<QObject*>() != nullptr; }));
  EXPECT_EQ(tip->property("item").value<QObject*>()->property("text").toString(), whole);
}

TEST_F(UploadViewTest, NarrowWindowWrapsTheBulkItemsSixApart) {
  ScanAndShowUpload();
  QQuickItem* flow = Named("bulkItems");
  // Counts lines by distinct top edges: items that share a y are on one line. The tops come in
  // child order, so the first two belong to the first two lines.
  auto lines = [&] {
    std::vector<double> tops;
    for (QQuickItem* item : flow->childItems())
      if (std::find(tops.begin(), tops.end(), item->y()) == tops.end()) tops.push_back(item->y());
    return tops;
  };
  Settle();
  // At the starting width everything fits on one line, so the wrap seen next comes from the
  // narrower window.
  EXPECT_EQ(lines().size(), 1u);
  m_view->resize(700, 820);
  Settle();
  const std::vector<double> tops = lines();
  ASSERT_GE(tops.size(), 2u);
  const QQuickItem* first = flow->childItems().at(0);
  // With a first item 32 high, the second line starts 38 below the first. This relies on no item
  // in the first line being taller than the first one.
  EXPECT_DOUBLE_EQ(tops[1] - tops[0], first->height() + 6);
}

TEST_F(UploadViewTest, TypingATargetKeepsItsRowWhileSortedAndStoresOneCorrection) {
  ScanAndShowUpload();
  QQuickItem* grid = Named("BatchGrid");
  auto* model = grid->property("model").value<QObject*>();
  // Sorted by Target: "<b>M31</b>", "M31", "NGC 7000".
  // The place is taken before the click: the click remakes the header cells.
  std::optional<QPointF> targetHeader;
  for (QQuickItem* item : Items(grid))
    if (item->property("logical").toInt() == kTarget && item->property("movable").isValid() && Shown(item))
      targetHeader = item->mapToScene(QPointF(20, item->height() / 2));
  ASSERT_TRUE(targetHeader);
  ClickAt(*targetHeader);
  ASSERT_EQ(model->property("sortColumn").toInt(), int(kTarget));
  const auto m31 = RowOf(QStringLiteral("M31"));
  const auto ngc = RowOf(QStringLiteral("NGC 7000"));
  QQuickItem* box = CellOf("targetBox", *m31);
  Click(box);
  // Selects the old name, so the first character typed replaces it instead of being added to it.
  QTest::keyClick(m_view.get(), Qt::Key_A, Qt::ControlModifier);
  // From the first keystroke on, the row would sort after "NGC 7000"; each
  // keystroke still lands in it.
  const QString typed = QStringLiteral("Veil Nebula");
  QString expected;
  for (const QChar c : typed) {
    // One character at a time, with the event loop run between them, so that the table gets the
    // chance to sort again after each.
    Type(QString(c));
    QTest::qWait(5);
    expected += c;
    SCOPED_TRACE(expected.toStdString());
    // The label is trimmed while the box is not: after "Veil " with its space the label is still
    // "Veil".
    EXPECT_EQ(m31->TargetLabel(), expected.trimmed());
    // A keystroke landing in the neighbouring row would show up here.
    EXPECT_EQ(ngc->TargetLabel(), QStringLiteral("NGC 7000"));
    // The cell around the box must still belong to the same row object, not have been reused for
    // another row.
    EXPECT_EQ(box->parentItem()->property("rowObject").value<QObject*>(), m31.get());
  }
  // The box itself must be the same item to the end, since a remade one would have lost the focus
  // and the cursor.
  EXPECT_EQ(CellOf("targetBox", *m31), box);

  QFile file(QString::fromStdString((m_folders.Config() / "Corvane" / "uploader.json").string()));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
  const QJsonObject corrections =
      QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("TargetOverrides")).toObject();
  // Eleven keystrokes changed the label, yet one correction is stored, under the name the row had
  // before and not under the stages in between.
  EXPECT_EQ(corrections.size(), 1);
  EXPECT_EQ(corrections.value(QStringLiteral("M31")).toString(), QStringLiteral("Veil Nebula"));
}

TEST_F(UploadViewTest, MarkupFromOutsideReadsLiterallyAndFetchesNothing) {
  ScanAndShowUpload();
  // The image address points at the fake service's own port, so a fetch would appear among its
  // recorded requests.
  const QString probe = QStringLiteral("<img src=\"http://127.0.0.1:%1/probe.png\">").arg(Fake().Port());
  json locations = kHill;
  locations.push_back({{"id", 8}, {"name", probe.toStdString()}, {"latitude", 1}, {"longitude", 2}});
  AnswerLists(locations);
  SignInThroughTokenBox();
  const auto markup = RowOf(QStringLiteral("<b>M31</b>"));
  // The location named as markup, chosen on the row, shows as its text.
  markup->SetSelectedLocation(Vm().Publish()->Locations().at(1));
  // The choice is made in the view model, so the view has to catch up before its texts are read.
  Settle();
  QQuickItem* choice = CellOf("locationChoice", *markup);
  EXPECT_EQ(choice->property("recordText").toString(), probe);
  EXPECT_EQ(CellOf("targetBox", *markup)->property("text").toString(), QStringLiteral("<b>M31</b>"));
  // Every Text under the view is plain.
  for (QQuickItem* item : Items(Root())) {
    if (!item->inherits("QQuickText")) continue;
    const QString text = item->property("text").toString();
    // Only texts containing "<" matter here, as the others hold no tag to interpret.
    if (text.contains(QLatin1Char('<'))) {
      SCOPED_TRACE(text.toStdString());
      EXPECT_EQ(item->property("textFormat").toInt(), 0 /* Text.PlainText */);
    }
  }
  // There is no event to wait for when nothing should happen, so a fetch is given half a second to
  // arrive before the requests are read.
  QTest::qWait(500);
  for (const json& request : Fake().Requests()) EXPECT_NE(request["path"], "/probe.png");
}

TEST_F(UploadViewTest, GuidePanelAndPillNeverShowTogether) {
  QQuickItem* panel = Named("GuidePanel");
  QQuickItem* pill = AllNamed("GuidePill").at(0);
  struct Step {
    const char* action;
    std::function<void()> run;
    bool panelShown, pillShown;
  } steps[] = {
      {"start", [] {}, true, false},
      {"fold", [&] { Click(Named("foldGuideButton")); }, false, true},
      {"pill", [&] { Click(pill); }, true, false},
      {"close", [&] { Click(Named("closeGuideButton")); }, false, false},
      {"collapse while closed", [&] { Vm().CollapseGuideCommand()->execute(); }, false, false},
      {"open", [&] { Vm().ToggleGuideCommand()->execute(); }, !Vm().GuideCollapsed(), Vm().GuideCollapsed()},
  };
  // The steps run in order and each starts from the state the one before left, so moving or
  // removing one changes what the later ones test.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.action);
    step.run();
    Settle();
    // The step's own expectation is combined with the view model's state. After "fold" the step
    // says false, so the panel must be hidden whatever the view model reports.
    EXPECT_EQ(Shown(panel), step.panelShown && Vm().GuideVisible() && !Vm().GuideCollapsed());
    EXPECT_EQ(Shown(pill), Vm().GuideVisible() && Vm().GuideCollapsed());
    EXPECT_FALSE(Shown(panel) && Shown(pill));
  }
  // The closed guide's column takes no room.
  Vm().CloseGuideCommand()->execute();
  Settle();
  EXPECT_DOUBLE_EQ(Named("SessionsSurface")->width(), Root()->width());
}

TEST_F(UploadViewTest, GuideStepsShowTheirActionOnlyWhenCurrent) {
  ScanAndShowUpload(false);
  Settle();
  for (auto* step : Vm().GuideSteps()) {
    SCOPED_TRACE(step->Number());
    // The name is built from the step's number, as in "guideStep1". The temporary string lives
    // until the call returns, so passing its characters is sound.
    QQuickItem* item = Named(("guideStep" + std::to_string(step->Number())).c_str());
    // Searched for inside this step's item only, because the same object names occur in each step.
    QQuickItem* action = AllNamed("actionButton", item).at(0);
    QQuickItem* detail = AllNamed("detail", item).at(0);
    EXPECT_EQ(Shown(action), step->IsCurrent() && step->HasAction());
    // Done and current steps both show their detail; only those still to do hide it.
    EXPECT_EQ(Shown(detail), !step->IsTodo());
    EXPECT_EQ(Shown(AllNamed("doneMarker", item).at(0)), step->IsDone());
    EXPECT_EQ(Shown(AllNamed("currentMarker", item).at(0)), step->IsCurrent());
    EXPECT_EQ(Shown(AllNamed("todoMarker", item).at(0)), step->IsTodo());
  }
  EXPECT_EQ(Shown(AllNamed("guideClosingLine").at(0)), Vm().GuideComplete());
}

TEST_F(UploadViewTest, LowWindowScrollsTheGuide) {
  m_view->resize(1400, 420);
  Settle();
  auto* panel = Named("GuidePanel");
  // The content must be taller than the panel, or there would be nothing for the wheel to scroll.
  EXPECT_GT(panel->property("contentHeight").toDouble(), panel->height());
  QTest::mouseMove(m_view.get(), panel->mapToScene(QPointF(100, 100)).toPoint());
  // Qt counts 120 per wheel notch, so -360 is three notches, and a negative value scrolls down,
  // which raises contentY.
  QWheelEvent wheel(panel->mapToScene(QPointF(100, 100)), m_view->mapToGlobal(QPoint(0, 0)), QPoint(), QPoint(0, -360),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(m_view.get(), &wheel);
  // Scrolling may take a moment after the event is delivered, so the position is polled, not read
  // once.
  EXPECT_TRUE(WaitUntil([&] { return panel->property("contentY").toDouble() > 0; }));
}

TEST_F(UploadViewTest, LowWindowKeepsTheTableRowsAndTheActionBarAndScrollsTheRest) {
  ScanAndShowUpload();
  m_view->resize(1280, 460);
  Settle();
  QQuickItem* grid = Named("BatchGrid");
  QQuickItem* bar = Named("ActionBar");
  // Both rectangles are in scene coordinates, where the window starts at 0,0, so they can be
  // compared directly.
  const QRectF window(0, 0, m_view->width(), m_view->height());
  // The header and four rows, not squeezed to nothing.
  EXPECT_GE(grid->height(), grid->property("rowHeight").toDouble() * 4);
  // The action bar stays whole in the window.
  const QRectF barRect = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
  EXPECT_TRUE(window.contains(barRect)) << barRect.y() << "+" << barRect.height();
  // The wheel over the heading scrolls the table up into view.
  QQuickItem* scroller = grid->parentItem();
  while (scroller && !scroller->inherits("QQuickFlickable")) scroller = scroller->parentItem();
  // The climb ends at the nearest scrolling ancestor of the table, or at null when there is none.
  ASSERT_NE(scroller, nullptr);
  EXPECT_GT(scroller->property("contentHeight").toDouble(), scroller->height());
  const QPointF heading = scroller->mapToScene(QPointF(200, 20));
  // Six notches down, sent at a point near the top of the scrolling area, away from the table, so
  // that the page moves and not the table's own rows.
  QWheelEvent wheel(heading, m_view->mapToGlobal(heading.toPoint()), QPoint(), QPoint(0, -720), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(m_view.get(), &wheel);
  EXPECT_TRUE(WaitUntil([&] {
    // Measured again at each poll because the table moves while the page scrolls. The bar's
    // rectangle from before the scroll serves as the fixed limit.
    const QRectF gridRect = grid->mapRectToScene(QRectF(0, 0, grid->width(), grid->height()));
    return gridRect.bottom() <= barRect.top() + 0.5;
  }));
}

TEST_F(UploadViewTest, StatusLineColoursAndCutsWithTheWholeLineInItsTooltip) {
  const QString longLine = QStringLiteral("Scanning ") + QString(300, QLatin1Char('y'));
  // The 300 added characters make the line too long for the status bar, and the true argument asks
  // for the error colour.
  Vm().SetStatus(longLine, true);
  Settle();
  QQuickItem* status = Named("StatusText");
  EXPECT_EQ(status->property("color").value<QColor>(), QColor(QStringLiteral("#F85149")));
  EXPECT_TRUE(status->property("truncated").toBool());
  // The same item must return to its normal colour, so an earlier error does not tint a later
  // message.
  Vm().SetStatus(QStringLiteral("Fine."), false);
  Settle();
  EXPECT_EQ(status->property("color").value<QColor>(), QColor(QStringLiteral("#A9B4C0")));
  // The account line never grows beyond 420.
  EXPECT_LE(Named("AccountLine")->width(), 420.0);
}

}  // namespace
}  // namespace Corvane::Test
