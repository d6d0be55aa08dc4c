#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

#include "Views/KeyRouter.h"
#include "storage/AppSettings.h"
#include "storage/StorageTestSupport.h"
#include "support/TestSupport.h"
#include "viewmodels/MainViewModel.h"

namespace Corvane::Test {
namespace {

using Brannic::App::AppSettings;
using Brannic::App::ViewModels::MainViewModel;
using Corvane::App::Views::HasShortcutModifier;
using Corvane::App::Views::KeyPlatform;
using Corvane::App::Views::KeyRouter;

constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;

class KeyRouterTest : public testing::Test {
 protected:
  void SetUp() override {
    m_settings.ShowWelcome = false;
    m_vm = std::make_unique<MainViewModel>(m_settings);
    KeyRouter::Hooks hooks;
    hooks.Browse = [this] { ++m_browsed; };
    hooks.FocusFolderList = [this] { ++m_listFocused; };
    hooks.IsFolderFilter = [this](const QObject* source) { return source == &m_filter; };
    hooks.InFolderList = [this](const QObject* source) { return source == &m_list; };
    m_router = std::make_unique<KeyRouter>(*m_vm, KeyPlatform::Other, std::move(hooks));
  }
  void TearDown() override {
    m_vm->JoinWorkers();
    m_vm.reset();
  }

  bool Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QObject* source = nullptr) {
    return m_router->Route(key, modifiers, source);
  }
  // A control of the given Qt Quick Templates type, made by QML.
  QObject* Control(const char* type) {
    QQmlComponent component(&m_engine);
    component.setData(QByteArray("import QtQuick.Templates\n") + type + " {}", QUrl());
    QObject* made = component.create();
    made->setParent(&m_engine);
    return made;
  }

  UserFolders m_folders;
  AppSettings m_settings;
  std::unique_ptr<MainViewModel> m_vm;
  std::unique_ptr<KeyRouter> m_router;
  QQmlEngine m_engine;
  QObject m_filter;
  QObject m_list;
  int m_browsed = 0;
  int m_listFocused = 0;
};

TEST(ShortcutModifierTest, PhysicalControlOnEveryPlatform) {
  // Qt reports Command as Control on macOS, the Control key as Meta.
  EXPECT_TRUE(HasShortcutModifier(Qt::ControlModifier, KeyPlatform::Other));
  EXPECT_FALSE(HasShortcutModifier(Qt::MetaModifier, KeyPlatform::Other));
  EXPECT_TRUE(HasShortcutModifier(Qt::MetaModifier, KeyPlatform::MacOS));
  EXPECT_FALSE(HasShortcutModifier(Qt::ControlModifier, KeyPlatform::MacOS));
}

TEST_F(KeyRouterTest, CrashOverlayTakesEscAndBlocksShortcuts) {
  m_vm->ShowCrash(QStringLiteral("/nowhere/report.txt"), QStringLiteral("Title"), QStringLiteral("Message"));
  const bool guideBefore = m_vm->GuideVisible();
  EXPECT_FALSE(Press(Qt::Key_F1));
  EXPECT_FALSE(Press(Qt::Key_O, Qt::ControlModifier));
  EXPECT_FALSE(Press(Qt::Key_Return, Qt::ControlModifier));
  EXPECT_EQ(m_browsed, 0);
  EXPECT_EQ(m_vm->GuideVisible(), guideBefore);
  EXPECT_TRUE(Press(Qt::Key_Escape));
  EXPECT_FALSE(m_vm->CrashVisible());
}

TEST_F(KeyRouterTest, WelcomeTakesEscAndPassesOtherKeysOn) {
  m_settings.ShowWelcome = true;
  MainViewModel vm(m_settings);
  KeyRouter::Hooks hooks;
  hooks.Browse = [this] { ++m_browsed; };
  KeyRouter router(vm, KeyPlatform::Other, std::move(hooks));
  ASSERT_TRUE(vm.WelcomeVisible());
  EXPECT_TRUE(router.Route(Qt::Key_O, Qt::ControlModifier, nullptr));
  EXPECT_EQ(m_browsed, 1);
  EXPECT_TRUE(vm.WelcomeVisible());
  EXPECT_TRUE(router.Route(Qt::Key_Escape, kNone, nullptr));
  EXPECT_FALSE(vm.WelcomeVisible());
  vm.JoinWorkers();
}

TEST_F(KeyRouterTest, FolderPickerKeys) {
  QObject* button = Control("Button");
  QObject* checkBox = Control("CheckBox");
  m_vm->FolderPicker()->OpenAsync();
  ASSERT_TRUE(m_vm->FolderPicker()->IsVisible());
  struct Case {
    const char* Name;
    int Key;
    const QObject* Source;
    bool Handled;
    int ListFocused;
  };
  const Case cases[] = {
      {"Enter without a ticked folder", Qt::Key_Return, nullptr, false, 0},
      {"Enter on a button is the button's", Qt::Key_Return, button, false, 0},
      {"Down in the filter box focuses the list", Qt::Key_Down, &m_filter, true, 1},
      {"Down elsewhere is the control's", Qt::Key_Down, &m_list, false, 1},
      {"Space in the filter box types a blank", Qt::Key_Space, &m_filter, false, 1},
      {"Space in the list ticks", Qt::Key_Space, &m_list, true, 1},
      {"Space on a check box ticks it", Qt::Key_Space, checkBox, false, 1},
      {"F1 goes no further", Qt::Key_F1, nullptr, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Press(c.Key, kNone, c.Source), c.Handled);
    EXPECT_EQ(m_listFocused, c.ListFocused);
  }
  EXPECT_TRUE(Press(Qt::Key_Escape, kNone, &m_filter));
  EXPECT_FALSE(m_vm->FolderPicker()->IsVisible());
}

TEST_F(KeyRouterTest, ConfirmAndSettingsTakeOnlyEsc) {
  bool confirmed = false;
  m_vm->RequestConfirm(QStringLiteral("T"), QStringLiteral("M"), [&confirmed] { confirmed = true; },
                       QStringLiteral("Do"), false);
  EXPECT_FALSE(Press(Qt::Key_Return, Qt::ControlModifier));
  EXPECT_FALSE(Press(Qt::Key_F1));
  EXPECT_TRUE(Press(Qt::Key_Escape));
  EXPECT_FALSE(m_vm->IsConfirmVisible());
  EXPECT_FALSE(confirmed);
  m_vm->OpenSettingsCommand()->execute();
  ASSERT_TRUE(m_vm->IsSettingsVisible());
  EXPECT_FALSE(Press(Qt::Key_O, Qt::ControlModifier));
  EXPECT_TRUE(Press(Qt::Key_Escape));
  EXPECT_FALSE(m_vm->IsSettingsVisible());
  // The overlay's stored-scans summary is counted on a worker; the view
  // model must outlive that count.
  EXPECT_TRUE(QTest::qWaitFor([this] { return m_vm->OpenSettingsCommand()->CanExecute(); }, 10000));
}

TEST_F(KeyRouterTest, UnderAnOverlayOnlyItsTopCardTakesKeysAndTabStaysThere) {
  QObject card;
  QObject beneath;
  std::vector<bool> tabs;
  bool kept = true;
  bool popup = false;
  KeyRouter::Hooks hooks;
  hooks.KeysKeptInCard = [&kept] { return kept; };
  hooks.InTopCard = [&card](const QObject* source) { return source == &card; };
  hooks.TabInCard = [&tabs](bool forward) { tabs.push_back(forward); };
  hooks.PopupOpen = [&popup] { return popup; };
  KeyRouter router(*m_vm, KeyPlatform::Other, std::move(hooks));
  m_vm->OpenSettingsCommand()->execute();
  struct Case {
    const char* Name;
    int Key;
    Qt::KeyboardModifiers Modifiers;
    const QObject* Source;
    bool Handled;
  };
  const Case cases[] = {
      {"Space aimed beneath is dropped", Qt::Key_Space, kNone, &beneath, true},
      {"Enter aimed beneath is dropped", Qt::Key_Return, kNone, &beneath, true},
      {"a key without a focused control is dropped", Qt::Key_Down, kNone, nullptr, true},
      {"Space in the card is the control's", Qt::Key_Space, kNone, &card, false},
      {"Enter in the card is the control's", Qt::Key_Return, kNone, &card, false},
      {"Tab goes to the card", Qt::Key_Tab, kNone, &beneath, true},
      {"Shift+Tab goes to the card", Qt::Key_Backtab, Qt::ShiftModifier, &card, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(router.Route(c.Key, c.Modifiers, c.Source), c.Handled);
    EXPECT_TRUE(m_vm->IsSettingsVisible());
  }
  EXPECT_EQ(tabs, (std::vector<bool>{true, false}));
  // An open drop-down takes Esc first; then Esc closes the overlay, from anywhere.
  popup = true;
  EXPECT_FALSE(router.Route(Qt::Key_Escape, kNone, &beneath));
  EXPECT_TRUE(m_vm->IsSettingsVisible());
  popup = false;
  EXPECT_TRUE(router.Route(Qt::Key_Escape, kNone, &beneath));
  EXPECT_FALSE(m_vm->IsSettingsVisible());
  // Without an overlay keys are free again.
  kept = false;
  EXPECT_FALSE(router.Route(Qt::Key_Space, kNone, &beneath));
  EXPECT_FALSE(router.Route(Qt::Key_Tab, kNone, &beneath));
  EXPECT_TRUE(QTest::qWaitFor([this] { return m_vm->OpenSettingsCommand()->CanExecute(); }, 10000));
}

TEST_F(KeyRouterTest, OverTheWelcomeKeysStayInItsCardButTheShortcutsWork) {
  m_settings.ShowWelcome = true;
  MainViewModel vm(m_settings);
  QObject card;
  QObject beneath;
  std::vector<bool> tabs;
  KeyRouter::Hooks hooks;
  hooks.Browse = [this] { ++m_browsed; };
  hooks.KeysKeptInCard = [&vm] { return vm.WelcomeVisible(); };
  hooks.InTopCard = [&card](const QObject* source) { return source == &card; };
  hooks.TabInCard = [&tabs](bool forward) { tabs.push_back(forward); };
  KeyRouter router(vm, KeyPlatform::Other, std::move(hooks));
  ASSERT_TRUE(vm.WelcomeVisible());
  // Keys aimed beneath are dropped, Tab stays in the card.
  EXPECT_TRUE(router.Route(Qt::Key_Return, kNone, &beneath));
  EXPECT_TRUE(router.Route(Qt::Key_Space, kNone, &beneath));
  EXPECT_TRUE(router.Route(Qt::Key_Tab, kNone, &beneath));
  EXPECT_TRUE(router.Route(Qt::Key_Backtab, Qt::ShiftModifier, &card));
  EXPECT_EQ(tabs, (std::vector<bool>{true, false}));
  EXPECT_FALSE(router.Route(Qt::Key_Return, kNone, &card));
  // The window's shortcuts work from anywhere.
  const bool guide = vm.GuideVisible();
  EXPECT_TRUE(router.Route(Qt::Key_F1, kNone, &beneath));
  EXPECT_NE(vm.GuideVisible(), guide);
  EXPECT_TRUE(router.Route(Qt::Key_O, Qt::ControlModifier, &beneath));
  EXPECT_EQ(m_browsed, 1);
  const QString status = vm.StatusText();
  EXPECT_TRUE(router.Route(Qt::Key_Return, Qt::ControlModifier, nullptr));
  EXPECT_NE(vm.StatusText(), status);
  EXPECT_TRUE(vm.WelcomeVisible());
  EXPECT_TRUE(router.Route(Qt::Key_Escape, kNone, &beneath));
  EXPECT_FALSE(vm.WelcomeVisible());
  vm.JoinWorkers();
}

TEST_F(KeyRouterTest, ShortcutsWithoutOverlays) {
  QObject* textBox = Control("TextField");
  const bool guide = m_vm->GuideVisible();
  EXPECT_TRUE(Press(Qt::Key_F1, Qt::ShiftModifier));
  EXPECT_NE(m_vm->GuideVisible(), guide);
  EXPECT_TRUE(Press(Qt::Key_O, Qt::ControlModifier));
  EXPECT_EQ(m_browsed, 1);
  EXPECT_FALSE(Press(Qt::Key_O));
  // Ctrl+Enter scans from a text box too: with no folder it says so.
  const QString before = m_vm->StatusText();
  EXPECT_TRUE(Press(Qt::Key_Return, Qt::ControlModifier, textBox));
  EXPECT_NE(m_vm->StatusText(), before);
  // Idle Esc is left to the controls.
  EXPECT_FALSE(Press(Qt::Key_Escape));
}

TEST_F(KeyRouterTest, MacCommandDoesNotScanButControlDoes) {
  KeyRouter mac(*m_vm, KeyPlatform::MacOS, {});
  const QString before = m_vm->StatusText();
  EXPECT_FALSE(mac.Route(Qt::Key_Return, Qt::ControlModifier, nullptr));  // Command+Enter
  EXPECT_EQ(m_vm->StatusText(), before);
  EXPECT_TRUE(mac.Route(Qt::Key_Return, Qt::MetaModifier, nullptr));  // Control+Enter
}

TEST_F(KeyRouterTest, EscStopsARunningScan) {
  m_vm->SetFolderPath(QString::fromLatin1(CORVANE_FIXTURE_DIR));
  m_vm->ScanCommand()->execute();
  if (!m_vm->IsRunning()) GTEST_SKIP() << "the scan ended before Esc";
  EXPECT_TRUE(Press(Qt::Key_Escape, Qt::ControlModifier));
  EXPECT_TRUE(m_vm->IsCancelling() || !m_vm->IsRunning());
  EXPECT_TRUE(QTest::qWaitFor([this] { return !m_vm->IsRunning(); }, 10000));
}

}  // namespace
}  // namespace Corvane::Test
