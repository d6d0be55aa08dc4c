// What a screen reader and an input method meet in the real main view: every
// control a user can press named, the focus and committed text kept out from
// beneath an open overlay and brought back as it closes, and nothing beneath
// it offered to assistive tools.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QAccessible>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QMetaType>
#include <QtQml/qqml.h>

#include "overlays/OverlayFixture.h"
#include "support/TestSupport.h"

namespace Corvane::Test {
namespace {

namespace fs = std::filesystem;

class ReadersTest : public OverlayTest {
 protected:
  void StartWithAScan() {
    Start();
    fs::copy_file(fs::path(CORVANE_FIXTURE_DIR) / "bitpix16.fits", m_frames.Path() / "light.fits");
    m_vm->SetFolderPath(QString::fromStdString(m_frames.Path().string()));
    m_vm->ScanCommand()->execute();
    ASSERT_TRUE(OverlayView::WaitFor([this] { return !m_vm->IsRunning() && m_vm->Rows()->Items().size() == 1; }));
    m_view->Settle();
  }

  QQuickItem* FocusItem() const { return m_view->Window()->activeFocusItem(); }
  // Text an input method commits (a dead key, a compose sequence, a CJK
  // candidate), sent where the platform sends it: the focus object.
  void Commit(const QString& text) {
    QObject* target = QGuiApplication::focusObject();
    ASSERT_NE(target, nullptr);
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(target, &event);
    m_view->Settle();
  }
  // The item named `name` in the visual tree under `under` (popups are not
  // the window's children), or null.
  static QQuickItem* Find(QQuickItem* under, const QString& name) {
    if (under->objectName() == name) return under;
    for (QQuickItem* child : under->childItems())
      if (QQuickItem* found = Find(child, name)) return found;
    return nullptr;
  }
  static QAccessibleInterface* Reader(QQuickItem* item) { return QAccessible::queryAccessibleInterface(item); }
  // Every item under `item` (itself first) that holds an Accessible object
  // and is a button, toggle, check box or drop-down.
  static void Pressables(QQuickItem* item, std::vector<QQuickItem*>& found) {
    if (item->inherits("QQuickAbstractButton") || item->inherits("QQuickComboBox")) found.push_back(item);
    for (QQuickItem* child : item->childItems()) Pressables(child, found);
  }

  TempDir m_frames;
};

struct OverlayCase {
  const char* overlay;
  std::function<void(ReadersTest&)> show;
  std::function<void(ReadersTest&)> close;
};

TEST_F(ReadersTest, UnderEachOverlayCommittedTextChangesNothingBeneathAndTheFocusComesBack) {
  Start();
  m_vm->SetFolderPath(QStringLiteral("/data/night"));
  m_view->Settle();
  const std::vector<std::pair<const char*, std::function<void()>>> overlays = {
      {"UploadPreviewOverlay", [this] { m_vm->ClosePreviewCommand()->execute(); }},
      {"SettingsOverlay", [this] { m_vm->CloseSettings(); }},
      {"ConfirmOverlay", [this] { m_vm->CancelConfirm(); }},
      {"NewLocationOverlay", [this] { m_batch->CancelNewLocationCommand()->execute(); }},
      {"FolderPickerOverlay", [this] { m_vm->FolderPicker()->CancelCommand()->execute(); }},
      {"CrashOverlay", [this] { m_vm->CloseCrashCommand()->execute(); }},
  };
  const std::vector<std::function<void()>> shows = {[this] { ShowPreview(); },    [this] { ShowSettings(); },
                                                    [this] { ShowConfirm(); },    [this] { ShowNewLocation(); },
                                                    [this] { ShowFolderPicker(); }, [this] { ShowCrash(); }};
  for (std::size_t i = 0; i < overlays.size(); ++i) {
    const auto& [overlay, close] = overlays[i];
    SCOPED_TRACE(overlay);
    QQuickItem* box = Item("FolderBox");
    box->forceActiveFocus(Qt::TabFocusReason);
    m_view->Settle();
    ASSERT_EQ(FocusItem(), box);
    shows[i]();
    ASSERT_TRUE(Shown(overlay));
    Commit(QStringLiteral("é"));
    EXPECT_EQ(m_vm->FolderPath(), QStringLiteral("/data/night"));
    EXPECT_FALSE(box->hasActiveFocus());
    close();
    m_view->Settle();
    ASSERT_FALSE(Shown(overlay));
    // Back in the folder box, as the keyboard had put it there (outlined).
    EXPECT_EQ(FocusItem(), box);
    EXPECT_EQ(box->property("focusReason").toInt(), int(Qt::TabFocusReason));
    // And the same text now reaches it.
    Commit(QStringLiteral("é"));
    EXPECT_EQ(m_vm->FolderPath(), QStringLiteral("/data/nighté"));
    m_vm->SetFolderPath(QStringLiteral("/data/night"));
    m_view->Settle();
  }
}

TEST_F(ReadersTest, EscGivesTheFocusBackToTheButtonThatOpenedTheCard) {
  // The settings button's command runs while the card opens, so the button
  // is disabled just then and the focus falls from it; Esc still brings the
  // focus back to it, outlined, and nothing inside the hidden card keeps it.
  Start();
  QQuickItem* button = Item("SettingsButton");
  button->forceActiveFocus(Qt::TabFocusReason);
  m_view->Settle();
  m_view->Key(Qt::Key_Return);
  m_view->Settle();
  ASSERT_TRUE(Shown("SettingsOverlay"));
  EXPECT_TRUE(Item("SettingsOverlay")->isAncestorOf(FocusItem()));
  // Its command ends once the stored scans are counted.
  ASSERT_TRUE(OverlayView::WaitFor([button] { return button->isEnabled(); }));
  m_view->Key(Qt::Key_Escape);
  m_view->Settle();
  ASSERT_FALSE(Shown("SettingsOverlay"));
  EXPECT_EQ(FocusItem(), button);
  EXPECT_EQ(button->property("focusReason").toInt(), int(Qt::TabFocusReason));
  // Space presses it again.
  m_view->Key(Qt::Key_Space);
  m_view->Settle();
  EXPECT_TRUE(Shown("SettingsOverlay"));
}

TEST_F(ReadersTest, TheFocusComesBackThroughStackedOverlaysAndFromAMoveBeneath) {
  Start();
  QQuickItem* toggle = Item("SubfoldersToggle");
  toggle->forceActiveFocus(Qt::TabFocusReason);
  ShowSettings();
  QQuickItem* remove = Item("DeleteStoredScansButton");
  remove->forceActiveFocus(Qt::TabFocusReason);
  m_view->Settle();
  // The confirmation over the settings takes the focus, then gives it back
  // to the settings card's button; closing the settings gives it back to the
  // toggle.
  ShowConfirm();
  EXPECT_TRUE(Item("ConfirmOverlay")->isAncestorOf(FocusItem()));
  m_vm->CancelConfirm();
  m_view->Settle();
  EXPECT_EQ(FocusItem(), remove);
  m_vm->CloseSettings();
  m_view->Settle();
  EXPECT_EQ(FocusItem(), toggle);

  // A focus move beneath while a card is up (the Upload table revealing a
  // row, say) lands in the card, and beneath once the overlay closes.
  ShowSettings();
  Item("FolderBox")->forceActiveFocus(Qt::OtherFocusReason);
  m_view->Settle();
  EXPECT_TRUE(Item("SettingsOverlay")->isAncestorOf(FocusItem()));
  m_vm->CloseSettings();
  m_view->Settle();
  EXPECT_EQ(FocusItem(), Item("FolderBox"));
}

TEST_F(ReadersTest, BeneathAnOpenOverlayNoControlIsOfferedToReadersAndItsCardsAre) {
  StartWithAScan();
  const char* beneath[] = {"SubfoldersToggle", "BrowseButton", "ClearButton", "GuideButton", "ScaleChoice"};
  auto reads = [](QQuickItem* item) {
    QAccessibleInterface* reader = Reader(item);
    return reader != nullptr && !reader->state().invisible && reader->actionInterface() != nullptr &&
           !reader->actionInterface()->actionNames().isEmpty();
  };
  for (const char* name : beneath) EXPECT_TRUE(reads(Item(name))) << name;
  // The folder box as a listening reader has it: with its Accessible object.
  QQuickItem* box = Item("FolderBox");
  QObject* boxReader = qmlAttachedPropertiesObject(
      box, qmlAttachedPropertiesFunction(box, QMetaType::fromName("QQuickAccessibleAttached*").metaObject()), true);
  ASSERT_NE(boxReader, nullptr);
  ASSERT_FALSE(boxReader->property("ignored").toBool());
  ShowSettings();
  // Text boxes beneath leave the tree.
  EXPECT_TRUE(boxReader->property("ignored").toBool());
  for (const char* name : beneath) {
    SCOPED_TRACE(name);
    QAccessibleInterface* reader = Reader(Item(name));
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(reader->state().invisible);
    EXPECT_TRUE(reader->actionInterface()->actionNames().isEmpty());
  }
  // A reader's toggle beneath is refused; the card's own check box takes it.
  const bool subfolders = m_vm->ScanSubfolders();
  Reader(Item("SubfoldersToggle"))->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  m_view->Settle();
  EXPECT_EQ(m_vm->ScanSubfolders(), subfolders);
  EXPECT_TRUE(reads(Item("MeasureStarsCheck")));
  EXPECT_TRUE(reads(Item("CloseSettingsButton")));
  const bool measure = m_vm->MeasureStars();
  Reader(Item("MeasureStarsCheck"))->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  m_view->Settle();
  EXPECT_NE(m_vm->MeasureStars(), measure);
  // Closed, the controls beneath are offered again.
  m_vm->CloseSettings();
  m_view->Settle();
  EXPECT_FALSE(boxReader->property("ignored").toBool());
  for (const char* name : beneath) EXPECT_TRUE(reads(Item(name))) << name;
}

TEST_F(ReadersTest, EveryShownPressableControlHasANameAndItsTooltipAsDescription) {
  StartWithAScan();
  if (!m_vm->GuideVisible()) m_vm->ToggleGuideCommand()->execute();
  m_view->Settle();
  struct Named {
    const char* control;
    const char* name;
    const char* description;
  };
  const Named named[] = {
      {"BrowseButton", "Choose a folder", "Choose a folder (Ctrl+O)"},
      {"RecentButton", "Recent folders", "Recent: the folders you scanned last"},
      {"AddMultipleButton", "Add multiple folders", "Add multiple folders: pick a root and tick the sessions under it"},
      {"SubfoldersToggle", "Subfolders", "Subfolders: also scan the folders inside the chosen ones (on when highlighted)"},
      {"ScanButton", "Scan", "Scan the folders and measure the frames (Ctrl+Enter)"},
      {"ClearButton", "Clear the table", "Clear the table - scans add up until you do"},
      {"SettingsButton", "Settings", "Settings"},
      {"GuideButton", "Getting started", "Getting started: the steps from a folder of frames to an upload (F1)"},
      {"foldGuideButton", "Minimise the guide", "Fold into the status bar"},
      {"closeGuideButton", "Close the guide", "Close - the ? button (or F1) brings it back"},
      {"SessionsSwitch", "Sessions", "What the scan found: each target's nights and filters, or every frame"},
  };
  for (const Named& n : named) {
    SCOPED_TRACE(n.control);
    QAccessibleInterface* reader = Reader(Item(n.control));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->text(QAccessible::Name), QString::fromUtf8(n.name));
    EXPECT_EQ(reader->text(QAccessible::Description), QString::fromUtf8(n.description));
  }
  // The scale choice reads the scale it shows (and still shows it).
  EXPECT_EQ(Item("ScaleChoice")->property("displayText").toString(), QStringLiteral("100 %"));
  EXPECT_EQ(Reader(Item("ScaleChoice"))->text(QAccessible::Name), QStringLiteral("100 %"));
  // The toolbar's toggle reads as one, with its state.
  QAccessibleInterface* toggle = Reader(Item("SubfoldersToggle"));
  EXPECT_EQ(toggle->role(), QAccessible::CheckBox);
  EXPECT_EQ(toggle->state().checked, m_vm->ScanSubfolders());

  // The recent-folders flyout: each entry by its title, its remove button after it.
  Click("RecentButton");
  auto* flyout = m_view->Window()->findChild<QObject*>(QStringLiteral("RecentFlyout"));
  ASSERT_TRUE(flyout->property("opened").toBool());
  QQuickItem* pick = Find(m_view->Window()->contentItem(), QStringLiteral("recentPick"));
  QQuickItem* forget = Find(m_view->Window()->contentItem(), QStringLiteral("recentForget"));
  ASSERT_NE(pick, nullptr);
  ASSERT_NE(forget, nullptr);
  const QString title = pick->parentItem()->parentItem()->property("title").toString();
  ASSERT_FALSE(title.isEmpty());
  EXPECT_EQ(Reader(pick)->text(QAccessible::Name), title);
  EXPECT_EQ(Reader(forget)->text(QAccessible::Name), QStringLiteral("Remove %1 from the list").arg(title));
  EXPECT_EQ(Reader(forget)->text(QAccessible::Description),
            QStringLiteral("Remove from this list (the folder is not touched)"));

  // Everything shown that a user can press, flyout included, has a name.
  std::vector<QQuickItem*> pressables;
  Pressables(m_view->Window()->contentItem(), pressables);
  int shown = 0;
  for (QQuickItem* control : pressables) {
    if (!control->isVisible()) continue;
    ++shown;
    QAccessibleInterface* reader = Reader(control);
    ASSERT_NE(reader, nullptr);
    EXPECT_FALSE(reader->text(QAccessible::Name).isEmpty())
        << control->metaObject()->className() << " " << control->objectName().toStdString();
  }
  EXPECT_GT(shown, 15);
}

}  // namespace
}  // namespace Corvane::Test
