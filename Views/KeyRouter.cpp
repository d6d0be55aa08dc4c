#include "Views/KeyRouter.h"

#include "viewmodels/MainViewModel.h"

namespace Corvane::App::Views {

namespace {

bool IsEnter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

// Any kind of button: push, tool, check box, toggle, radio.
bool IsButton(const QObject* source) { return source != nullptr && source->inherits("QQuickAbstractButton"); }

bool IsCheckBox(const QObject* source) { return source != nullptr && source->inherits("QQuickCheckBox"); }

}  // namespace

KeyPlatform CurrentKeyPlatform() {
#ifdef Q_OS_MACOS
  return KeyPlatform::MacOS;
#else
  return KeyPlatform::Other;
#endif
}

bool HasShortcutModifier(Qt::KeyboardModifiers modifiers, KeyPlatform platform) {
  return modifiers.testFlag(platform == KeyPlatform::MacOS ? Qt::MetaModifier : Qt::ControlModifier);
}

KeyRouter::KeyRouter(Brannic::App::ViewModels::MainViewModel& viewModel, KeyPlatform platform, Hooks hooks)
    : m_viewModel(viewModel), m_platform(platform), m_hooks(std::move(hooks)) {}

bool KeyRouter::Route(int key, Qt::KeyboardModifiers modifiers, const QObject* source) {
  auto& vm = m_viewModel;
  const bool esc = key == Qt::Key_Escape;
  // An open drop-down or flyout lies over everything and closes on Esc
  // first; a running scan goes on.
  if (esc && m_hooks.PopupOpen && m_hooks.PopupOpen()) return false;
  // Under a shown overlay only its top card takes keys: a key aimed beneath
  // is dropped, Tab stays in the card.
  if (!esc && m_hooks.KeysKeptInCard && m_hooks.KeysKeptInCard()) {
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
      if (m_hooks.TabInCard) m_hooks.TabInCard(key == Qt::Key_Tab && !modifiers.testFlag(Qt::ShiftModifier));
      return true;
    }
    // Over the welcome alone the window's shortcuts still work wherever
    // the focus is.
    const bool shortcut = key == Qt::Key_F1 || (HasShortcutModifier(modifiers, m_platform) &&
                                                (key == Qt::Key_O || IsEnter(key)));
    const bool welcomeOnTop = vm.WelcomeVisible() && !vm.CrashVisible();
    if ((!m_hooks.InTopCard || !m_hooks.InTopCard(source)) && !(welcomeOnTop && shortcut)) return true;
  }
  // 1, 1a. The crash overlay takes Esc and swallows nothing else.
  if (vm.CrashVisible()) {
    if (!esc) return false;
    vm.CloseCrashCommand()->execute();
    return true;
  }
  // 2. Welcome: Esc closes it; other keys go on.
  if (vm.WelcomeVisible() && esc) {
    vm.DismissWelcomeCommand()->execute();
    return true;
  }
  // 3. Add multiple folders.
  if (vm.FolderPicker()->IsVisible()) return RouteFolderPicker(key, source);
  // 4.-7. The other overlays: Esc closes, other keys reach their controls.
  std::function<void()> close;
  bool overlay = true;
  if (vm.IsConfirmVisible()) {
    close = [&vm] { vm.CancelConfirmCommand()->execute(); };
  } else if (m_hooks.PreviewVisible && m_hooks.PreviewVisible()) {
    close = m_hooks.ClosePreview;
  } else if (vm.IsSettingsVisible()) {
    close = [&vm] { vm.CloseSettingsCommand()->execute(); };
  } else if (m_hooks.NewLocationVisible && m_hooks.NewLocationVisible()) {
    close = m_hooks.CancelNewLocation;
  } else {
    overlay = false;
  }
  if (overlay) {
    if (!esc) return false;
    if (close) close();
    return true;
  }
  // 8. F1, with or without modifiers.
  if (key == Qt::Key_F1) {
    vm.ToggleGuideCommand()->execute();
    return true;
  }
  if (HasShortcutModifier(modifiers, m_platform)) {
    // 9. Ctrl+O.
    if (key == Qt::Key_O) {
      if (m_hooks.Browse) m_hooks.Browse();
      return true;
    }
    // 10. Ctrl+Enter.
    if (IsEnter(key)) {
      vm.ScanCommand()->execute();
      return true;
    }
  }
  // 11. Esc stops a running scan.
  if (esc && vm.IsRunning()) {
    vm.CancelCommand()->execute();
    return true;
  }
  return false;
}

bool KeyRouter::RouteFolderPicker(int key, const QObject* source) {
  auto* picker = m_viewModel.FolderPicker();
  if (IsEnter(key)) {
    // A button takes its own Enter; elsewhere Enter accepts a selection.
    if (IsButton(source) || !picker->HasSelection()) return false;
    picker->AcceptCommand()->execute();
    return true;
  }
  if (key == Qt::Key_Escape) {
    picker->CancelCommand()->execute();
    return true;
  }
  if (key == Qt::Key_Space) {
    // Space ticks the list's selected folders; a check box ticks itself and
    // the filter box types a blank.
    if (!m_hooks.InFolderList || !m_hooks.InFolderList(source) || IsCheckBox(source)) return false;
    picker->ToggleChecked(m_hooks.FolderListSelection ? m_hooks.FolderListSelection() : QList<QObject*>{});
    return true;
  }
  if (key == Qt::Key_Down && m_hooks.IsFolderFilter && m_hooks.IsFolderFilter(source)) {
    if (m_hooks.FocusFolderList) m_hooks.FocusFolderList();
    return true;
  }
  return false;
}

}  // namespace Corvane::App::Views
