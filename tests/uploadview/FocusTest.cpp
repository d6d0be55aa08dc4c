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

const json kHill = {{{"id", 7}, {"name", "Hill"}, {"latitude", 52.2297}, {"longitude", 21.0122}, {"altitude", 110}}};

class UploadFocusTest : public UploadViewTest {
 protected:
  QQuickItem* FocusItem() { return m_view->activeFocusItem(); }
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(m_view.get(), Qt::Key(key), modifiers);
    Settle();
  }
  void FocusByTab(QQuickItem* item) {
    item->forceActiveFocus(Qt::TabFocusReason);
    Settle();
  }
  // `control` holds the focus with its keyboard outline.
  ::testing::AssertionResult Outlined(QQuickItem* control) {
    if (FocusItem() != control)
      return ::testing::AssertionFailure()
             << "the focus is on " << (FocusItem() != nullptr ? FocusItem()->objectName().toStdString() : "nothing");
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
  AnswerLists(kHill);
  Key(Qt::Key_Tab);
  ASSERT_TRUE(Outlined(Named("useTokenButton")));
  Key(Qt::Key_Return);
  ASSERT_TRUE(WaitUntil([this] { return Vm().Publish()->IsSignedIn() && !Vm().Publish()->Locations().empty(); }));
  Settle();
  EXPECT_TRUE(Outlined(Named("signOutButton")));
}

TEST_F(UploadFocusTest, WhileAnUploadRunsTheFocusGoesFromItsButtonToTheTable) {
  ScanAndShowUpload();
  AnswerLists(kHill);
  SignInThroughTokenBox();
  QQuickItem* upload = Named("uploadButton");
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

TEST_F(UploadFocusTest, TheSignInAddressIsATabStopReadAndCopiedByKeys) {
  ScanAndShowUpload();
  Click(Named("signInButton"));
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
  Key(Qt::Key_Home, Qt::ControlModifier);
  for (int i = 0; i < 5; ++i) Key(Qt::Key_Right);
  Key(Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
  Key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), Vm().Publish()->SignInUrl().mid(5));
  Vm().Publish()->SignOutCommand()->execute();
}

}  // namespace
}  // namespace Corvane::Test
