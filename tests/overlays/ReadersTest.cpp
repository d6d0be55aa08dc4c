// What a screen reader and an input method meet in the real main view: every
// control a user can press named, the focus and committed text kept out from
// beneath an open overlay and brought back as it closes, and nothing beneath
// it offered to assistive tools.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QAccessible>
#include <QDir>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QMetaType>
#include <QtQml/qqml.h>

#include "overlays/OverlayFixture.h"
#include "storage/CrashReports.h"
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

  // What a reader reaches from the window, as an AT-SPI reader walks it:
  // each showing node (a node that does not show is not walked into).
  struct Read {
    QObject* object;
    QAccessible::Role role;
    QString name;
  };
  std::vector<Read> Tree() const {
    std::vector<Read> found;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
      for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface* child = node->child(i);
        if (child == nullptr || child->state().invisible) continue;
        found.push_back({child->object(), child->role(), child->text(QAccessible::Name)});
        walk(child);
      }
    };
    walk(QAccessible::queryAccessibleInterface(m_view->Window()));
    return found;
  }
  static bool InTree(const std::vector<Read>& tree, const QObject* object) {
    return std::any_of(tree.begin(), tree.end(), [object](const Read& read) { return read.object == object; });
  }
  // The texts shown under `item` with something to read, but those inside a
  // control or a text box (read as part of it).
  static void ShownTexts(QQuickItem* item, std::vector<QQuickItem*>& found) {
    if (!item->isVisible() || qFuzzyIsNull(item->opacity())) return;
    if (item->inherits("QQuickText") && !item->property("text").toString().isEmpty()) found.push_back(item);
    if (item->inherits("QQuickAbstractButton") || item->inherits("QQuickComboBox") ||
        item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"))
      return;
    // A table reads its headers and cells from its model, not from the
    // texts that draw them.
    if (QAccessibleInterface* node = QAccessible::queryAccessibleInterface(item);
        node != nullptr && node->tableInterface() != nullptr)
      return;
    for (QQuickItem* child : item->childItems()) ShownTexts(child, found);
  }
  // Every shown text under `under` is in the tree, read by its text.
  void ExpectEveryTextRead(QQuickItem* under, const std::vector<Read>& tree) const {
    std::vector<QQuickItem*> texts;
    ShownTexts(under, texts);
    EXPECT_FALSE(texts.empty());
    for (QQuickItem* text : texts) {
      const QString shown = text->property("text").toString();
      SCOPED_TRACE(shown.toStdString());
      const auto read = std::find_if(tree.begin(), tree.end(), [text](const Read& r) { return r.object == text; });
      ASSERT_NE(read, tree.end()) << "not in the tree: " << text->objectName().toStdString();
      EXPECT_EQ(read->name, shown);
    }
  }
  // Nothing showing in the tree lies outside `overlay` (popups aside).
  void ExpectNothingBeneath(QQuickItem* overlay, const std::vector<Read>& tree) const {
    for (const Read& read : tree) {
      auto* item = qobject_cast<QQuickItem*>(read.object);
      if (item == nullptr || item == overlay || overlay->isAncestorOf(item) || item->isAncestorOf(overlay)) continue;
      ADD_FAILURE() << "beneath the card, read as showing: " << read.name.toStdString() << " ("
                    << item->metaObject()->className() << " " << item->objectName().toStdString() << ")";
    }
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


TEST_F(ReadersTest, EachCardTakesTheFocusUnderItsTitleAndReadsItsTextsWithNothingBeneath) {
  StartWithAScan();
  if (!m_vm->GuideVisible()) m_vm->ToggleGuideCommand()->execute();
  m_view->Settle();
  QQuickItem* box = Item("FolderBox");
  // Beneath, with no card up: the window's texts and the folder box, named
  // by its placeholder.
  std::vector<Read> tree = Tree();
  ExpectEveryTextRead(Item("Scaler"), tree);
  const auto folderBox = std::find_if(tree.begin(), tree.end(), [box](const Read& r) { return r.object == box; });
  ASSERT_NE(folderBox, tree.end());
  EXPECT_EQ(folderBox->role, QAccessible::EditableText);
  EXPECT_EQ(folderBox->name, QStringLiteral("Folder of FITS or XISF frames - or several, separated by ;"));

  struct Card {
    const char* overlay;
    const char* card;
    std::function<void()> show;
    std::function<void()> close;
  };
  const Card cards[] = {
      {"UploadPreviewOverlay", "UploadPreviewCard", [this] { ShowPreview(); },
       [this] { m_vm->ClosePreviewCommand()->execute(); }},
      {"SettingsOverlay", "SettingsCard", [this] { ShowSettings(); }, [this] { m_vm->CloseSettings(); }},
      {"ConfirmOverlay", "ConfirmCard", [this] { ShowConfirm(); }, [this] { m_vm->CancelConfirm(); }},
      {"NewLocationOverlay", "NewLocationCard", [this] { ShowNewLocation(); },
       [this] { m_batch->CancelNewLocationCommand()->execute(); }},
      {"FolderPickerOverlay", "FolderPickerCard", [this] { ShowFolderPicker(); },
       [this] { m_vm->FolderPicker()->CancelCommand()->execute(); }},
      {"CrashOverlay", "CrashCard", [this] { ShowCrash(); }, [this] { m_vm->CloseCrashCommand()->execute(); }},
  };
  for (const Card& c : cards) {
    SCOPED_TRACE(c.overlay);
    box->forceActiveFocus(Qt::TabFocusReason);
    c.show();
    ASSERT_TRUE(Shown(c.overlay));
    QQuickItem* card = Item(c.card);
    // The card holds the focus, read as a dialog named by its title.
    EXPECT_EQ(FocusItem(), card);
    std::vector<QQuickItem*> texts;
    ShownTexts(card, texts);
    ASSERT_FALSE(texts.empty());
    QQuickItem* title = texts.front();
    EXPECT_EQ(Reader(title)->role(), QAccessible::Heading);
    EXPECT_FALSE(title->property("text").toString().isEmpty());
    QAccessibleInterface* dialog = Reader(card);
    EXPECT_EQ(dialog->role(), QAccessible::Dialog);
    EXPECT_EQ(dialog->text(QAccessible::Name), title->property("text").toString());
    EXPECT_TRUE(dialog->state().focused);
    // Its texts read with their text; nothing beneath, texts included.
    tree = Tree();
    ExpectEveryTextRead(card, tree);
    ExpectNothingBeneath(Item(c.overlay), tree);
    EXPECT_FALSE(InTree(tree, box));
    c.close();
    m_view->Settle();
    ASSERT_FALSE(Shown(c.overlay));
    // Closed, what is beneath is read again.
    tree = Tree();
    EXPECT_TRUE(InTree(tree, box));
    EXPECT_TRUE(InTree(tree, Item("ScanButton")));
  }
  // The confirmation reads its question and its message, not just its buttons.
  ShowConfirm();
  tree = Tree();
  for (const char* said : {"Delete the stored scans?", "Every stored measurement goes.", "Cancel", "Delete"})
    EXPECT_TRUE(std::any_of(tree.begin(), tree.end(), [said](const Read& r) { return r.name == QString::fromUtf8(said); }))
        << said;
}

TEST_F(ReadersTest, TheCrashCardAtStartKeepsWhatIsBeneathOutOfTheTree) {
  const QString folder = Brannic::App::CrashReports::Folder();
  QDir().mkpath(folder);
  const QString report = QDir(folder).filePath(QStringLiteral("crash-20250914-231500-000.txt"));
  WriteText(report.toStdString(), "Corvane Uploader 1.0\nOutcome: The app closed\n");
  WriteText(QDir(folder).filePath(QStringLiteral("pending")).toStdString(), report.toStdString());
  Start(true);
  ASSERT_TRUE(Shown("CrashOverlay"));
  const std::vector<Read> tree = Tree();
  EXPECT_FALSE(InTree(tree, Item("FolderBox")));
  ExpectNothingBeneath(Item("CrashOverlay"), tree);
  ExpectEveryTextRead(Item("CrashCard"), tree);
  EXPECT_TRUE(InTree(tree, Item("CrashReportPath")));
  EXPECT_EQ(Reader(Item("CrashReportPath"))->text(QAccessible::Name), report);
  // The welcome beneath it: a card named by its title too.
  QAccessibleInterface* welcome = Reader(Item("WelcomeCard"));
  EXPECT_EQ(welcome->role(), QAccessible::Dialog);
  EXPECT_EQ(welcome->text(QAccessible::Name), QStringLiteral("Corvane Uploader"));
  EXPECT_FALSE(InTree(tree, Item("WelcomeCard")));
}

TEST_F(ReadersTest, TextBoxesAreNamedByTheirCaptionsOrPlaceholdersAndGuideButtonsByTheirStep) {
  Start();
  const std::pair<const char*, const char*> beneath[] = {
      {"FolderBox", "Folder of FITS or XISF frames - or several, separated by ;"}};
  for (const auto& [box, name] : beneath) EXPECT_EQ(Reader(Item(box))->text(QAccessible::Name), name) << box;
  ShowNewLocation();
  const std::pair<const char*, const char*> form[] = {{"NewLocationNameBox", "Name"},
                                                      {"NewLocationLatitudeBox", "Latitude"},
                                                      {"NewLocationLongitudeBox", "Longitude"},
                                                      {"NewLocationElevationBox", "Elevation"}};
  for (const auto& [box, name] : form) {
    SCOPED_TRACE(box);
    EXPECT_EQ(Reader(Item(box))->role(), QAccessible::EditableText);
    EXPECT_EQ(Reader(Item(box))->text(QAccessible::Name), QString::fromUtf8(name));
  }
  m_batch->CancelNewLocationCommand()->execute();
  ShowFolderPicker();
  EXPECT_EQ(Reader(Item("FolderPickerFilter"))->text(QAccessible::Name), QStringLiteral("Filter, e.g. M31  or  2026-09"));
  m_vm->FolderPicker()->CancelCommand()->execute();
  m_view->Settle();

  // The guide's step button carries its step, apart from the toolbar's
  // button of the same caption.
  if (!m_vm->GuideVisible()) m_vm->ToggleGuideCommand()->execute();
  m_view->Settle();
  QQuickItem* action = Find(Item("Scaler"), QStringLiteral("actionButton"));
  ASSERT_NE(action, nullptr);
  const QString name = Reader(action)->text(QAccessible::Name);
  EXPECT_TRUE(name.startsWith(action->property("text").toString() + QStringLiteral(" (step 1: "))) << name.toStdString();
  EXPECT_NE(name, Reader(Item("BrowseButton"))->text(QAccessible::Name));
}

TEST_F(ReadersTest, AnErrorThatFollowsCreateJoinsTheTree) {
  Start();
  ShowNewLocation();
  m_batch->SetNewLocationName(QString());
  m_view->Settle();
  QQuickItem* error = Item("NewLocationError");
  EXPECT_FALSE(InTree(Tree(), error));
  Item("CreateLocationButton")->forceActiveFocus(Qt::TabFocusReason);
  m_view->Key(Qt::Key_Space);
  ASSERT_TRUE(OverlayView::WaitFor([error] { return error->isVisible(); }));
  m_view->Settle();
  EXPECT_EQ(error->property("text").toString(), QStringLiteral("Give the location a name."));
  const std::vector<Read> tree = Tree();
  const auto read = std::find_if(tree.begin(), tree.end(), [error](const Read& r) { return r.object == error; });
  ASSERT_NE(read, tree.end());
  EXPECT_EQ(read->role, QAccessible::StaticText);
  EXPECT_EQ(read->name, QStringLiteral("Give the location a name."));
}

}  // namespace
}  // namespace Corvane::Test
