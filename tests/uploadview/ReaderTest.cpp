// The Upload table as a screen reader reads it: each row's tick a check box
// named after its row, with its checked state, whatever else the tick holds.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QtQml/qqml.h>

#include "Views/AccessibleButton.h"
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

}  // namespace
}  // namespace Corvane::Test
