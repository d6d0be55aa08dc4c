// The keyboard in the real main view: keys kept in the top card of an
// overlay (Tab wrapping there), Enter pressing the focused button, Esc and
// the recent-folders flyout, and the focus outline that shows where the
// keyboard is.

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>
#include <tuple>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QTest>

#include "Views/MainViewController.h"
#include "overlays/OverlayFixture.h"
#include "storage/SyncPaths.h"
#include "support/TestSupport.h"

namespace Corvane::Test {
namespace {

namespace fs = std::filesystem;
using Corvane::App::Views::MainViewController;

class KeysTest : public OverlayTest {
 protected:
  ~KeysTest() override { Release(); }

  // One real frame scanned into the tables.
  void StartWithAScan() {
    Start();
    fs::copy_file(fs::path(CORVANE_FIXTURE_DIR) / "bitpix16.fits", m_frames.Path() / "light.fits");
    m_vm->SetFolderPath(QString::fromStdString(m_frames.Path().string()));
    m_vm->ScanCommand()->execute();
    ASSERT_TRUE(OverlayView::WaitFor([this] { return !m_vm->IsRunning() && m_vm->Rows()->Items().size() == 1; }));
    m_view->Settle();
  }
  // A scan of one frame that keeps running until Release.
  void StartAHeldScan() {
    fs::copy_file(fs::path(CORVANE_FIXTURE_DIR) / "bitpix16.fits", m_frames.Path() / "light.fits");
    m_vm->BeforeFrameHandedOver = [this](const std::string&) {
      while (!m_release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    m_vm->SetFolderPath(QString::fromStdString(m_frames.Path().string()));
    m_vm->ScanCommand()->execute();
    ASSERT_TRUE(OverlayView::WaitFor([this] { return m_vm->IsRunning(); }));
    m_view->Settle();
  }
  void Release() {
    m_release = true;
    if (m_vm) OverlayView::WaitFor([this] { return !m_vm->IsRunning(); });
  }

  // What a key beneath an overlay could change.
  using Beneath = std::tuple<bool, QByteArray, int, bool, QString, bool>;
  Beneath Look() const {
    QFile settings(QDir(Brannic::App::Sync::SyncPaths::Directory()).filePath(QStringLiteral("uploader.json")));
    settings.open(QIODevice::ReadOnly);
    auto* sessions = Item("SessionsGrid")->property("model").value<QObject*>();
    return {m_vm->ScanSubfolders(), settings.readAll(), sessions->property("selectedCount").toInt(),
            m_vm->GuideVisible(), m_vm->FolderPath(), m_vm->IsUploadSurface()};
  }

  QQuickItem* FocusItem() const { return m_view->Window()->activeFocusItem(); }
  // The card of an overlay: the child that is a focus scope.
  QQuickItem* Card(const char* overlay) const {
    for (QQuickItem* child : Item(overlay)->childItems())
      if (child->flags().testFlag(QQuickItem::ItemIsFocusScope)) return child;
    ADD_FAILURE() << overlay << " has no card that is a focus scope";
    return nullptr;
  }
  bool FocusIn(const char* name) const {
    QQuickItem* focus = FocusItem();
    return focus != nullptr && Item(name)->isAncestorOf(focus);
  }
  MainViewController* Controller() const {
    return Item("Scaler")->childItems().at(0)->property("controller").value<MainViewController*>();
  }
  // The focus outline a control carries, or null.
  static QQuickItem* Outline(QQuickItem* control) {
    for (QQuickItem* child : control->childItems())
      if (QString::fromLatin1(child->metaObject()->className()).startsWith(QLatin1String("FocusOutline")))
        return child;
    return nullptr;
  }
  void FocusByTab(const char* name) {
    Item(name)->forceActiveFocus(Qt::TabFocusReason);
    m_view->Settle();
  }

  TempDir m_frames;
  std::atomic<bool> m_release{false};
};

TEST_F(KeysTest, UnderEachOverlayKeysStayInItsTopCardAndTabWrapsThere) {
  StartWithAScan();
  Click("SessionsGrid");
  const std::vector<std::pair<const char*, std::function<void()>>> overlays = {
      {"UploadPreviewOverlay", [this] { ShowPreview(); }},    {"SettingsOverlay", [this] { ShowSettings(); }},
      {"ConfirmOverlay", [this] { ShowConfirm(); }},          {"NewLocationOverlay", [this] { ShowNewLocation(); }},
      {"FolderPickerOverlay", [this] { ShowFolderPicker(); }}, {"CrashOverlay", [this] { ShowCrash(); }},
  };
  // Each overlay shows over the earlier ones, so each case's card is the top one.
  for (const auto& [overlay, show] : overlays) {
    SCOPED_TRACE(overlay);
    FocusByTab("SubfoldersToggle");
    const Beneath before = Look();
    show();
    ASSERT_TRUE(Shown(overlay));
    // The card takes the focus, not one of its controls; a focus move to the
    // toggle beneath is taken back, and keys change nothing beneath.
    EXPECT_EQ(FocusItem(), Card(overlay));
    Item("SubfoldersToggle")->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_EQ(FocusItem(), Card(overlay));
    for (const int key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Down, Qt::Key_End}) {
      m_view->Key(key);
      EXPECT_EQ(Look(), before) << "key " << key;
    }
    // Tab enters the card and runs through its controls, back to the first.
    std::vector<QQuickItem*> order;
    for (int i = 0; i < 40; ++i) {
      m_view->Key(Qt::Key_Tab);
      ASSERT_TRUE(FocusIn(overlay)) << "Tab " << i << " left the card";
      if (!order.empty() && FocusItem() == order.front()) break;
      order.push_back(FocusItem());
    }
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(FocusItem(), order.front()) << "Tab did not wrap within the card";
    // Shift+Tab runs through them the other way.
    for (std::size_t i = order.size(); i-- > 0;) {
      m_view->Key(Qt::Key_Tab, Qt::ShiftModifier);
      EXPECT_EQ(FocusItem(), order[i]);
    }
    EXPECT_EQ(Look(), before);
  }
}

TEST_F(KeysTest, TheWelcomeKeepsTabAndEnterInItsCardAndLetsTheShortcutsThrough) {
  Start(true);
  ASSERT_TRUE(Shown("WelcomeOverlay"));
  int asked = 0;
  Controller()->PickFoldersAsync = [&asked](QString, bool) -> QCoro::Task<QStringList> {
    ++asked;
    co_return QStringList{};
  };
  // The card takes the focus; a move beneath is taken back, so Enter on
  // "Add multiple folders" beneath does nothing.
  EXPECT_EQ(FocusItem(), Card("WelcomeOverlay"));
  Item("AddMultipleButton")->forceActiveFocus(Qt::TabFocusReason);
  EXPECT_EQ(FocusItem(), Card("WelcomeOverlay"));
  m_view->Key(Qt::Key_Return);
  EXPECT_FALSE(Shown("FolderPickerOverlay"));
  EXPECT_EQ(asked, 0);
  // Tab and Shift+Tab run through its check box and button only, wrapping.
  const std::vector<std::pair<int, const char*>> steps = {
      {Qt::Key_Tab, "ShowOnStartupCheck"}, {Qt::Key_Tab, "GetStartedButton"},
      {Qt::Key_Tab, "ShowOnStartupCheck"}, {Qt::Key_Backtab, "GetStartedButton"},
      {Qt::Key_Backtab, "ShowOnStartupCheck"}};
  for (const auto& [key, control] : steps) {
    m_view->Key(key == Qt::Key_Backtab ? Qt::Key_Tab : key,
                key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
    EXPECT_EQ(FocusItem(), Item(control)) << control;
    EXPECT_TRUE(Item(control)->property("visualFocus").toBool()) << control;
  }
  // The window's shortcuts still work over it.
  const bool guide = m_vm->GuideVisible();
  m_view->Key(Qt::Key_F1);
  EXPECT_NE(m_vm->GuideVisible(), guide);
  m_view->Key(Qt::Key_F1);
  m_view->Key(Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(asked, 1);
  const QString status = m_vm->StatusText();
  m_view->Key(Qt::Key_Return, Qt::ControlModifier);
  EXPECT_NE(m_vm->StatusText(), status);  // no folder to scan, and it says so
  EXPECT_TRUE(Shown("WelcomeOverlay"));
  // "Get started" by Enter: the guide it opened takes the focus, outlined.
  FocusByTab("GetStartedButton");
  m_view->Key(Qt::Key_Return);
  EXPECT_FALSE(Shown("WelcomeOverlay"));
  EXPECT_TRUE(Item("GuidePanel")->isVisible());
  EXPECT_EQ(FocusItem(), Item("foldGuideButton"));
  EXPECT_TRUE(Item("foldGuideButton")->property("visualFocus").toBool());
}

// Shown at start, the welcome has no control to give the focus back to:
// dismissed by Esc it hands it to the folder box, as the keyboard does.
TEST_F(KeysTest, EscOnTheWelcomeAtStartPutsTheFocusOnTheFolderBox) {
  Start(true);
  ASSERT_TRUE(Shown("WelcomeOverlay"));
  m_view->Key(Qt::Key_Escape);
  m_view->Settle();
  EXPECT_FALSE(Shown("WelcomeOverlay"));
  EXPECT_EQ(FocusItem(), Item("FolderBox"));
  EXPECT_EQ(Item("FolderBox")->property("focusReason").toInt(), int(Qt::TabFocusReason));
}

TEST_F(KeysTest, AfterEachActionTheFocusGoesOnToAVisibleControlWithItsOutline) {
  StartWithAScan();
  auto* flyout = m_view->Window()->findChild<QObject*>(QStringLiteral("RecentFlyout"));
  ASSERT_NE(flyout, nullptr);
  const auto outlined = [this](const char* control) {
    return FocusItem() == Item(control) && Item(control)->property("visualFocus").toBool();
  };
  const auto openRecent = [&] {
    FocusByTab("RecentButton");
    m_view->Key(Qt::Key_Return);
    return flyout->property("opened").toBool();
  };
  const auto inFlyout = [&] {
    auto* content = flyout->property("contentItem").value<QQuickItem*>();
    QQuickItem* popup = content != nullptr ? content->parentItem() : nullptr;
    return FocusItem() != nullptr && popup != nullptr && (FocusItem() == popup || popup->isAncestorOf(FocusItem()));
  };
  struct Case {
    const char* what;
    std::function<void()> act;
    std::function<bool()> focused;
  };
  const Case cases[] = {
      {"Esc on the recent flyout",
       [&] {
         ASSERT_TRUE(openRecent());
         m_view->Key(Qt::Key_Escape);
       },
       [&] { return !flyout->property("visible").toBool() && outlined("RecentButton"); }},
      {"a recent entry picked",
       [&] {
         ASSERT_TRUE(openRecent());
         ASSERT_TRUE(inFlyout());
         m_view->Key(Qt::Key_Return);
       },
       [&] { return !flyout->property("visible").toBool() && outlined("RecentButton"); }},
      {"a recent entry removed",
       [&] {
         ASSERT_TRUE(openRecent());
         m_view->Key(Qt::Key_Tab);  // its remove button
         m_view->Key(Qt::Key_Return);
       },
       [&] { return flyout->property("opened").toBool() && inFlyout(); }},
      {"Esc on the emptied flyout", [&] { m_view->Key(Qt::Key_Escape); },
       [&] { return outlined("RecentButton"); }},
      {"the table cleared",
       [&] {
         FocusByTab("ClearButton");
         m_view->Key(Qt::Key_Return);
       },
       [&] { return m_vm->Rows()->Items().empty() && outlined("ScanButton"); }},
      {"the guide minimised",
       [&] {
         if (!m_vm->GuideVisible()) m_view->Key(Qt::Key_F1);
         m_view->Settle();
         FocusByTab("foldGuideButton");
         m_view->Key(Qt::Key_Return);
       },
       [&] { return outlined("GuidePill"); }},
      {"the guide pill", [&] { m_view->Key(Qt::Key_Return); },
       [&] { return Item("GuidePanel")->isVisible() && outlined("foldGuideButton"); }},
      {"the guide closed",
       [&] {
         FocusByTab("closeGuideButton");
         m_view->Key(Qt::Key_Return);
       },
       [&] { return !m_vm->GuideVisible() && outlined("GuideButton"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.act();
    m_view->Settle();
    EXPECT_TRUE(c.focused()) << "focus on "
                             << (FocusItem() != nullptr ? FocusItem()->objectName().toStdString() + " (" +
                                                              FocusItem()->metaObject()->className() + ")"
                                                        : std::string("nothing"));
  }
}

TEST_F(KeysTest, TheScaleChangesByKeysOnTheDropDownAndInItsList) {
  Start();
  QQuickItem* choice = Item("ScaleChoice");
  auto* popup = choice->property("popup").value<QObject*>();
  ASSERT_NE(popup, nullptr);
  const double start = m_vm->UiScale();
  FocusByTab("ScaleChoice");
  // Closed: Down takes the next step, Up the one before.
  m_view->Key(Qt::Key_Down);
  const double next = m_vm->UiScale();
  EXPECT_GT(next, start);
  EXPECT_EQ(choice->property("displayText").toString(), QString::number(std::lround(next * 100)) + " %");
  m_view->Key(Qt::Key_Up);
  EXPECT_DOUBLE_EQ(m_vm->UiScale(), start);
  EXPECT_TRUE(choice->hasActiveFocus());
  // Open: Down moves the highlight (the list's current step), not the
  // scale; Enter picks the highlighted step and closes the list.
  m_view->Key(Qt::Key_Space);
  ASSERT_TRUE(popup->property("visible").toBool());
  auto* list = popup->property("contentItem").value<QObject*>();
  const int shown = list->property("currentIndex").toInt();
  m_view->Key(Qt::Key_Down);
  m_view->Key(Qt::Key_Down);
  EXPECT_EQ(list->property("currentIndex").toInt(), shown + 2);
  EXPECT_DOUBLE_EQ(m_vm->UiScale(), start);
  m_view->Key(Qt::Key_Return);
  EXPECT_FALSE(popup->property("visible").toBool());
  EXPECT_GT(m_vm->UiScale(), next);
  EXPECT_EQ(choice->property("currentIndex").toInt(), shown + 2);
  // Esc in the open list closes it and keeps the scale.
  const double picked = m_vm->UiScale();
  m_view->Key(Qt::Key_Space);
  m_view->Key(Qt::Key_Up);
  m_view->Key(Qt::Key_Escape);
  EXPECT_FALSE(popup->property("visible").toBool());
  EXPECT_DOUBLE_EQ(m_vm->UiScale(), picked);
  m_vm->SetUiScale(start);
}

TEST_F(KeysTest, TheUploadRecordIsATabStopThatScrollsBothWaysAndCopies) {
  Start();
  ShowPreview();
  ASSERT_TRUE(Shown("UploadPreviewOverlay"));
  QQuickItem* record = Item("PreviewRecord");
  QQuickItem* scroller = Item("PreviewRecordScroller");
  // Tab reaches the record, then "Close", and wraps.
  m_view->Key(Qt::Key_Tab);
  EXPECT_EQ(FocusItem(), record);
  m_view->Key(Qt::Key_Tab);
  EXPECT_EQ(FocusItem(), Item("ClosePreviewButton"));
  m_view->Key(Qt::Key_Tab);
  ASSERT_EQ(FocusItem(), record);
  // A record with a long file path, wider than its box, and higher.
  const QString text = QString(m_vm->PreviewJson()).replace(
      QStringLiteral("\"FilePath\": \""),
      QStringLiteral("\"FilePath\": \"/home/ann/Astro/Remote observatory/2025-09-14 M31 Andromeda galaxy/LIGHT/"));
  record->setProperty("text", text);
  m_view->Settle();
  ASSERT_GT(scroller->property("contentHeight").toDouble(), scroller->height());
  ASSERT_GT(scroller->property("contentWidth").toDouble(), scroller->width());
  const auto at = [scroller] {
    return QPointF(scroller->property("contentX").toDouble(), scroller->property("contentY").toDouble());
  };
  m_view->Key(Qt::Key_Down);
  EXPECT_GT(at().y(), 0);
  m_view->Key(Qt::Key_End);
  EXPECT_DOUBLE_EQ(at().x(), scroller->property("contentWidth").toDouble() - scroller->width());
  m_view->Key(Qt::Key_Home);
  EXPECT_EQ(at().x(), 0);
  m_view->Key(Qt::Key_Right);
  EXPECT_GT(at().x(), 0);
  m_view->Shoot(QStringLiteral("focus-upload-record"));
  m_view->Key(Qt::Key_PageDown);
  m_view->Key(Qt::Key_End, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(at().y(), scroller->property("contentHeight").toDouble() - scroller->height());
  m_view->Key(Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(at(), QPointF(0, 0));
  // Ctrl+A and Ctrl+C copy the whole record.
  QGuiApplication::clipboard()->clear();
  m_view->Key(Qt::Key_A, Qt::ControlModifier);
  m_view->Key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
}

TEST_F(KeysTest, AtTwiceTheScaleInASmallWindowTheFolderPickerFitsAndItsButtonsAreReached) {
  m_scale = 2;
  Start();
  const QSize sizes[] = {{1280, 800}, {900, 560}};
  for (const QSize size : sizes) {
    SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
    m_view->Window()->resize(size);
    m_view->Settle();
    // The folder box keeps a usable width (in the view's own units).
    EXPECT_GE(Item("FolderBox")->width(), 200);
    m_view->Shoot(QStringLiteral("window-200-%1x%2").arg(size.width()).arg(size.height()));
    ShowFolderPicker();
    ASSERT_TRUE(Shown("FolderPickerOverlay"));
    const QRectF window(QPointF(0, 0), QSizeF(size));
    const auto inWindow = [&](const char* name) {
      QQuickItem* item = Item(name);
      return window.contains(item->mapRectToScene(QRectF(0, 0, item->width(), item->height())));
    };
    EXPECT_TRUE(inWindow("FolderPickerCard"));
    m_view->Shoot(QStringLiteral("folder-picker-200-%1x%2").arg(size.width()).arg(size.height()));
    // Tab reaches Cancel and "Add folders", each shown whole inside the
    // card's visible part (the card scrolls to it when it must).
    QQuickItem* scroller = Item("FolderPickerScroller");
    const QRectF shown = scroller->mapRectToScene(QRectF(0, 0, scroller->width(), scroller->height()));
    bool cancel = false;
    for (int i = 0; i < 12 && !cancel; ++i) {
      m_view->Key(Qt::Key_Tab);
      cancel = FocusItem() == Item("CancelFolderPickerButton");
    }
    ASSERT_TRUE(cancel);
    QQuickItem* button = Item("CancelFolderPickerButton");
    EXPECT_TRUE(shown.contains(button->mapRectToScene(QRectF(0, 0, button->width(), button->height()))));
    EXPECT_TRUE(inWindow("CancelFolderPickerButton"));
    EXPECT_TRUE(inWindow("AddFoldersButton"));
    m_view->Key(Qt::Key_Escape);
    EXPECT_FALSE(Shown("FolderPickerOverlay"));
  }
}

TEST_F(KeysTest, EnterPressesTheFocusedButtonToggleOrCheckBox) {
  Start();
  struct Case {
    const char* control;
    int key;
    Qt::KeyboardModifiers modifiers;
    std::function<void()> show;
    std::function<QString()> state;
    bool changes;
  };
  const Case cases[] = {
      {"SubfoldersToggle", Qt::Key_Return, Qt::NoModifier, [] {},
       [this] { return QString::number(m_vm->ScanSubfolders()); }, true},
      {"GuideButton", Qt::Key_Enter, Qt::KeypadModifier, [] {},
       [this] { return QString::number(m_vm->GuideVisible()); }, true},
      // Ctrl+Enter keeps its meaning: a scan, not a press of the button.
      {"GuideButton", Qt::Key_Return, Qt::ControlModifier, [] {},
       [this] { return QString::number(m_vm->GuideVisible()); }, false},
      {"MeasureStarsCheck", Qt::Key_Return, Qt::NoModifier, [this] { ShowSettings(); },
       [this] { return QString::fromStdString(StoredSetting("MeasureStars")); }, true},
      {"CancelFolderPickerButton", Qt::Key_Return, Qt::NoModifier, [this] { ShowFolderPicker(); },
       [this] { return QString::number(Shown("FolderPickerOverlay")); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.control) + (c.modifiers == Qt::ControlModifier ? " with Ctrl" : ""));
    c.show();
    FocusByTab(c.control);
    ASSERT_EQ(FocusItem(), Item(c.control));
    const QString before = c.state();
    m_view->Key(c.key, c.modifiers);
    EXPECT_EQ(c.state() != before, c.changes) << before.toStdString();
    m_vm->CloseSettings();
    m_vm->FolderPicker()->CancelCommand()->execute();
    m_view->Settle();
  }
}

TEST_F(KeysTest, TheRecentFlyoutTakesTheFocusAndEscClosesItBeforeItStopsAScan) {
  Start();
  StartAHeldScan();
  auto* flyout = m_view->Window()->findChild<QObject*>(QStringLiteral("RecentFlyout"));
  ASSERT_NE(flyout, nullptr);
  Click("RecentButton");
  ASSERT_TRUE(flyout->property("opened").toBool());
  EXPECT_FALSE(Item("Scaler")->isAncestorOf(FocusItem()) && FocusItem() == Item("RecentButton"));
  m_view->Key(Qt::Key_Escape);
  EXPECT_FALSE(flyout->property("visible").toBool());
  EXPECT_TRUE(m_vm->IsRunning());
  EXPECT_FALSE(m_vm->IsCancelling());
  m_view->Key(Qt::Key_Escape);
  EXPECT_TRUE(m_vm->IsCancelling() || !m_vm->IsRunning());
  Release();
}

TEST_F(KeysTest, TheFocusOutlineShowsForTheKeyboardAndNotForAClick) {
  StartWithAScan();
  struct Case {
    const char* control;
    std::function<void()> show;
  };
  // Each is focused by Tab, then by a click after the focus was elsewhere.
  const Case cases[] = {{"SubfoldersToggle", [] {}},
                        {"SessionsSwitch", [] {}},
                        {"GuideButton", [] {}},
                        {"ScaleChoice", [] {}},
                        {"MeasureStarsCheck", [this] { ShowSettings(); }},
                        {"DeleteStoredScansButton", [this] { ShowSettings(); }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    c.show();
    QQuickItem* control = Item(c.control);
    QQuickItem* outline = Outline(control);
    ASSERT_NE(outline, nullptr);
    EXPECT_FALSE(outline->isVisible());
    FocusByTab(c.control);
    EXPECT_TRUE(outline->isVisible());
    // Just outside the control, all the way round.
    EXPECT_LT(outline->x(), 0);
    EXPECT_LT(outline->y(), 0);
    EXPECT_GT(outline->x() + outline->width(), control->width());
    EXPECT_GT(outline->y() + outline->height(), control->height());
    Item("FolderBox")->forceActiveFocus(Qt::MouseFocusReason);
    m_view->Click(control);
    // (A click on "Delete stored scans…" asks first; the focus comes back
    // from the confirmation's card as it closes.)
    m_vm->CancelConfirm();
    m_view->Settle();
    EXPECT_TRUE(control->hasActiveFocus());
    EXPECT_FALSE(outline->isVisible());
    m_view->Key(Qt::Key_Escape);  // a drop-down the click opened
    m_vm->CloseSettings();
    m_vm->CancelConfirm();
    m_view->Settle();
  }
  // The table's current row: outlined after Tab and the arrows, not after a click.
  QQuickItem* row = Item("focusedRowClip");
  FocusByTab("SessionsGrid");
  EXPECT_TRUE(row->isVisible());
  m_view->Click(OverlayView::At(Item("SessionsGrid"), {200, 34 + 14}));
  EXPECT_TRUE(Item("SessionsGrid")->hasActiveFocus());
  EXPECT_FALSE(row->isVisible());
  m_view->Key(Qt::Key_Down);
  EXPECT_TRUE(row->isVisible());
}

TEST_F(KeysTest, TheFolderDialogBelongsToTheWindowIsDarkAndGoesWhenTheWindowCloses) {
  Start();
  QStringList chosen{QStringLiteral("not answered")};
  bool done = false;
  auto pick = [&]() -> QCoro::Task<> {
    chosen = co_await App::Views::PickFoldersWithDialog(QStringLiteral("Choose"), true, m_view->Window(),
                                                        App::Views::DialogPalette(Item("Scaler")->childItems().at(0)));
    done = true;
  };
  auto running = pick();
  QFileDialog* dialog = nullptr;
  ASSERT_TRUE(OverlayView::WaitFor([&dialog] {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* found = qobject_cast<QFileDialog*>(widget); found != nullptr && found->isVisible()) dialog = found;
    return dialog != nullptr;
  }));
  EXPECT_EQ(dialog->windowHandle()->transientParent(), m_view->Window());
  EXPECT_EQ(dialog->palette().color(QPalette::Window), QColor(QStringLiteral("#11151D")));
  EXPECT_EQ(dialog->palette().color(QPalette::Text), QColor(QStringLiteral("#E6EDF3")));
  EXPECT_EQ(dialog->palette().color(QPalette::Highlight), QColor(QStringLiteral("#7C5CBF")));
  const QPoint centre = m_view->Window()->frameGeometry().center();
  EXPECT_LT((dialog->frameGeometry().center() - centre).manhattanLength(), 40);
  // The window's close cancels the dialog: nothing chosen, nothing left open.
  m_view->Window()->close();
  ASSERT_TRUE(OverlayView::WaitFor([&done] { return done; }));
  EXPECT_TRUE(chosen.isEmpty());
  for (QWidget* widget : QApplication::topLevelWidgets())
    EXPECT_FALSE(qobject_cast<QFileDialog*>(widget) != nullptr && widget->isVisible());
}

TEST_F(KeysTest, ScreenshotsOfFocusedControls) {
  // Saved only when CORVANE_SCREENSHOT_DIR is set (tools/screenshots/overlays.sh):
  // the part of the window around each focused control.
  StartWithAScan();
  const auto shoot = [this](const char* name, const char* control) {
    FocusByTab(control);
    if (qEnvironmentVariableIsEmpty("CORVANE_SCREENSHOT_DIR")) return;
    QQuickItem* item = Item(control);
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const double dpr = m_view->Window()->effectiveDevicePixelRatio();
    const QRectF around = box.adjusted(-160 * m_scale, -60 * m_scale, 160 * m_scale, 60 * m_scale);
    QTest::qWait(300);
    const QImage shot = m_view->Grab().copy(
        QRectF(around.topLeft() * dpr, around.size() * dpr).toAlignedRect().intersected(QRect(QPoint(), m_view->Grab().size())));
    shot.save(QDir(qEnvironmentVariable("CORVANE_SCREENSHOT_DIR")).filePath(QString::fromLatin1(name) + ".png"));
  };
  shoot("focus-toggle", "SubfoldersToggle");
  shoot("focus-button", "BrowseButton");
  shoot("focus-table-row", "SessionsGrid");
  ShowSettings();
  shoot("focus-check-box", "MeasureStarsCheck");
}

}  // namespace
}  // namespace Corvane::Test
