// The keyboard on the Upload surface of the real main view: where the focus
// goes when the control that held it hides or turns off by what it did, and
// the sign-in address as a Tab stop that copies.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTest>

#include "tests/uploadview/UploadViewFixture.h"
#include "viewmodels/BatchViewModel.h"
#include "viewmodels/PublishViewModel.h"

namespace Corvane::Test {
namespace {

using nlohmann::json;

// Drives the Upload surface with key presses and clicks sent to its window, then checks which item
// holds the active focus and whether it shows a keyboard outline. A test first scans and shows the
// surface, and where it signs in with a token it gives the fake service its replies before the
// token is used, since the sign-in loads lists from them. Actions are followed by a settle or a
// wait, so the checks read the state after the view has reacted. The last test leaves the focus
// aside and measures the action bar at three window sizes.
const json kHill = {{{"id", 7}, {"name", "Hill"}, {"latitude", 52.2297}, {"longitude", 21.0122}, {"altitude", 110}}};

class UploadFocusTest : public UploadViewTest {
 protected:
  // Asked anew at each use because the focus moves between steps. It is null when no item holds
  // the focus, so callers check before reading a name.
  QQuickItem* FocusItem() { return m_view->activeFocusItem(); }
  // The key goes to the window, not to an item, so whatever holds the focus at that moment
  // receives it.
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(m_view.get(), Qt::Key(key), modifiers);
    Settle();
  }
  // No Tab key is pressed here: the focus is forced with the Tab reason, because Qt Quick Controls
  // set visualFocus for keyboard reasons and not for a plain focus change.
  void FocusByTab(QQuickItem* item) {
    item->forceActiveFocus(Qt::TabFocusReason);
    Settle();
  }
  // `control` holds the focus with its keyboard outline.
  ::testing::AssertionResult Outlined(QQuickItem* control) {
    if (FocusItem() != control)
      return ::testing::AssertionFailure()
             << "the focus is on " << (FocusItem() != nullptr ? FocusItem()->objectName().toStdString() : "nothing");
    // An item without a visualFocus property yields an invalid value, which reads as false and is
    // reported as having no outline.
    if (!control->property("visualFocus").toBool()) return ::testing::AssertionFailure() << "no outline";
    return ::testing::AssertionSuccess();
  }
};

TEST_F(UploadFocusTest, AfterASignInByTokenTheFocusIsOnSignOut) {
  ScanAndShowUpload();
  FocusByTab(Named("troubleButton"));
  Key(Qt::Key_Return);
  ASSERT_TRUE(Shown(Named("manualSignIn")));
  FocusByTab(Named("tokenInput"));
  Type(QString::fromStdString(IssueToken()));
  // The replies must be in place before the button is pressed, as the wait below needs a location
  // to arrive.
  AnswerLists(kHill);
  // A real Tab this time, so the step also proves that the token button directly follows the token
  // box in the Tab order.
  Key(Qt::Key_Tab);
  ASSERT_TRUE(Outlined(Named("useTokenButton")));
  Key(Qt::Key_Return);
  // Being signed in is not enough: the lists arrive separately, and the focus has to be right
  // after they have changed the surface too.
  ASSERT_TRUE(WaitUntil([this] { return Vm().Publish()->IsSignedIn() && !Vm().Publish()->Locations().empty(); }));
  Settle();
  EXPECT_TRUE(Outlined(Named("signOutButton")));
}

// The upload is only simulated by setting the view model's flag, so the moment at which the button
// turns off is under the test's control.
TEST_F(UploadFocusTest, WhileAnUploadRunsTheFocusGoesFromItsButtonToTheTable) {
  ScanAndShowUpload();
  AnswerLists(kHill);
  SignInThroughTokenBox();
  QQuickItem* upload = Named("uploadButton");
  // Rows are ticked first so that the upload button can turn on. A disabled button could not take
  // the focus that this test moves away.
  Vm().Batch()->IncludeAllCommand()->execute();
  ASSERT_TRUE(WaitUntil([upload] { return upload->isEnabled(); })) << Vm().Batch()->Summary().toStdString();
  FocusByTab(upload);
  ASSERT_EQ(FocusItem(), upload);
  // The button turns off while the upload runs.
  Vm().Batch()->SetIsUploading(true);
  Settle();
  EXPECT_FALSE(upload->isEnabled());
  QQuickItem* grid = Named("BatchGrid");
  EXPECT_TRUE(grid->hasActiveFocus());
  EXPECT_TRUE(grid->property("showsFocus").toBool());
  Vm().Batch()->SetIsUploading(false);
}

TEST_F(UploadFocusTest, AfterCreateInTheRecordConfirmationTheFocusIsOnTheRowOrItsTable) {
  ScanAndShowUpload();
  // The account has the location but no equipment: the rows there offer "Create…".
  // Making the equipment takes a moment, and the list then holds it.
  const json made = {{"id", 12},        {"name", "made"},         {"telescope", "RedCat 51"},
                     {"camera", "ZWO ASI2600MC Pro"}, {"focalLength", 250}, {"pixelSize", 3.76}};
  // The empty equipment list is given for one request and stands ahead of the list holding the
  // made record, so the first load finds nothing and a later one finds id 12.
  Fake().Answer(json::array({
      {{"path", "/api/v1/list/equipments"},
       {"method", "POST"},
       {"delay", 0.5},
       {"json", {{"success", true}, {"equipment", made}}}},
      {{"path", "/api/v1/list/locations"}, {"method", "GET"}, {"json", {{"success", true}, {"locations", kHill}}}, {"times", 10}},
      {{"path", "/api/v1/list/equipments"},
       {"method", "GET"},
       {"json", {{"success", true}, {"equipments", json::array()}}},
       {"times", 1}},
      {{"path", "/api/v1/list/equipments"},
       {"method", "GET"},
       {"json", {{"success", true}, {"equipments", json::array({made})}}},
       {"times", 10}},
      {{"path", "/api/v1/list/projects"}, {"method", "GET"}, {"json", {{"success", true}, {"projects", json::array()}}}, {"times", 10}},
  }));
  const std::string token = IssueToken();
  Click(Named("troubleButton"));
  Settle();
  Click(Named("tokenInput"));
  Type(QString::fromStdString(token));
  Click(Named("useTokenButton"));
  ASSERT_TRUE(WaitUntil([this] { return !Vm().Publish()->Locations().empty(); }));
  Settle();
  // The loop does not stop at the first match, so the last button that is both shown and enabled
  // is used.
  QQuickItem* create = nullptr;
  for (QQuickItem* button : AllNamed("createButton"))
    if (Shown(button) && button->isEnabled()) create = button;
  ASSERT_NE(create, nullptr);
  FocusByTab(create);
  Key(Qt::Key_Return);
  // Return on the row's button only opens the confirmation. Nothing is made until its own button
  // is pressed.
  ASSERT_TRUE(Vm().IsConfirmVisible());
  FocusByTab(Named("ConfirmButton"));
  ASSERT_EQ(Named("ConfirmButton")->property("text").toString(), QStringLiteral("Create"));
  Key(Qt::Key_Return);
  EXPECT_FALSE(Vm().IsConfirmVisible());
  // While the records are made and after: the row's "Create…" when it is
  // still there to press, else the table at its row, outlined.
  QQuickItem* grid = Named("BatchGrid");
  // Two outcomes are accepted. If the table reports active focus, its showsFocus alone decides;
  // otherwise the focused item must be shown, enabled and outlined.
  const auto focused = [&] {
    QQuickItem* focus = FocusItem();
    if (grid->hasActiveFocus()) return grid->property("showsFocus").toBool();
    return focus != nullptr && Shown(focus) && focus->isEnabled() && focus->property("visualFocus").toBool();
  };
  EXPECT_TRUE(focused()) << (FocusItem() != nullptr ? FocusItem()->objectName().toStdString() : "nothing");
  // The pressed button hiding marks the end of the creation, so the second focus check covers the
  // state in which the focus can no longer stay there.
  ASSERT_TRUE(WaitUntil([&] { return !Shown(create); })) << Vm().StatusText().toStdString();
  Settle();
  EXPECT_TRUE(focused()) << (FocusItem() != nullptr ? FocusItem()->objectName().toStdString() : "nothing");
}

TEST_F(UploadFocusTest, TheSignInAddressIsATabStopReadAndCopiedByKeys) {
  ScanAndShowUpload();
  Click(Named("signInButton"));
  // The address is not there at once after the click, so the test waits for it.
  ASSERT_TRUE(WaitUntil([this] { return !Vm().Publish()->SignInUrl().isEmpty(); }))
      << Vm().Publish()->AccountStatus().toStdString();
  if (!Shown(AllNamed("manualSignIn").at(0))) Click(Named("troubleButton"));
  Settle();
  QQuickItem* address = Named("signInUrl");
  // Tab from the button before it reaches it.
  FocusByTab(Named("troubleButton"));
  Key(Qt::Key_Tab);
  ASSERT_EQ(FocusItem(), address);
  // A reader reads it.
  QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(address);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->text(QAccessible::Name), Vm().Publish()->SignInUrl());
  EXPECT_TRUE(reader->state().focusable);
  // Ctrl+C without a selection copies the whole address; Shift+End selects
  // from the cursor, and Ctrl+C copies just that.
  QGuiApplication::clipboard()->clear();
  Key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), Vm().Publish()->SignInUrl());
  // From the start, five steps right put the cursor at index 5, and the selection runs from there
  // to the end. For "abcdefgh" the copy would be "fgh", which is what mid(5) returns.
  Key(Qt::Key_Home, Qt::ControlModifier);
  for (int i = 0; i < 5; ++i) Key(Qt::Key_Right);
  Key(Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
  Key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), Vm().Publish()->SignInUrl().mid(5));
  Vm().Publish()->SignOutCommand()->execute();
}

TEST_F(UploadFocusTest, BesideTheGuideInASmallWindowTheActionBarShowsWholeWithTheStatusSeen) {
  ScanAndShowUpload(false);
  ASSERT_TRUE(Shown(Named("GuidePanel")));
  Vm().Batch()->SetUploadStatus(QStringLiteral("Uploaded 2 of 3 sessions."));
  const QSize sizes[] = {{1000, 800}, {900, 600}, {1280, 800}};
  for (const QSize size : sizes) {
    SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
    m_view->resize(size);
    Settle();
    QQuickItem* surface = Named("UploadSurface");
    const QRectF room(0, 0, surface->width(), surface->height());
    // An item is whole when its box lies inside the surface and it is not squeezed below its
    // implicit width, give or take half a pixel: at width 80, an implicit width of 80.4 passes and
    // 81 fails.
    const auto whole = [&](QQuickItem* item) {
      const QRectF box = item->mapRectToItem(surface, QRectF(0, 0, item->width(), item->height()));
      return room.contains(box) && item->width() + 0.5 >= item->implicitWidth() && item->height() > 0;
    };
    for (const char* button : {"uploadButton", "tickAllButton", "untickAllButton", "previewButton", "regroupButton"})
      EXPECT_TRUE(whole(Named(button))) << button << " " << Named(button)->width() << " of "
                                        << Named(button)->implicitWidth();
    QQuickItem* status = Named("uploadStatus");
    // The status may be narrower than its text, so it is held to a minimum width and to lying
    // inside the surface, not to its implicit width.
    EXPECT_GE(status->width(), 100);
    EXPECT_TRUE(room.contains(status->mapRectToItem(surface, QRectF(0, 0, status->width(), status->height()))));
    EXPECT_TRUE(whole(Named("batchSummary")));
    // The status and the summary do not overlap.
    EXPECT_LE(status->mapToItem(surface, QPointF(status->width(), 0)).x(),
              Named("batchSummary")->mapToItem(surface, QPointF(0, 0)).x() + 0.5);
    // Pictures are saved only when the variable names a folder, one per size, such as
    // upload-action-bar-900x600.png.
    if (!qEnvironmentVariableIsEmpty("CORVANE_SCREENSHOT_DIR"))
      m_view->grabWindow().save(QStringLiteral("%1/upload-action-bar-%2x%3.png")
                                    .arg(qEnvironmentVariable("CORVANE_SCREENSHOT_DIR"))
                                    .arg(size.width())
                                    .arg(size.height()));
  }
}

}  // namespace
}  // namespace Corvane::Test
