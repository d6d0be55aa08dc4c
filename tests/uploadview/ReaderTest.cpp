// The Upload table as a screen reader reads it: each row's tick a check box
// named after its row, with its checked state, whatever else the tick holds;
// the surface's text boxes named, its texts read, the token box focused as
// itself.

#include <gtest/gtest.h>

#include <functional>

#include <QAccessible>

#include <algorithm>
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
