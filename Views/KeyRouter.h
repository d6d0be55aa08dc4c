#pragma once

#include <functional>

#include <QList>
#include <QObject>
#include <Qt>

namespace Brannic::App::ViewModels {
class MainViewModel;
}

namespace Corvane::App::Views {

// The platforms whose shortcut modifier differs.
enum class KeyPlatform { MacOS, Other };

// The platform this program was built for.
KeyPlatform CurrentKeyPlatform();

// Whether the shortcut modifier is held. Shortcuts take the physical Control
// key everywhere; Qt reports Command as Control on macOS and the physical
// Control key as Meta there, so macOS tests Meta.
bool HasShortcutModifier(Qt::KeyboardModifiers modifiers, KeyPlatform platform);

// The keyboard routing of the main window: every key press, before the
// focused control sees it, goes through Route, overlays first. What only the
// view can do (browse, focus moves, the Add-multiple list's selection) comes
// in as hooks; unset hooks do nothing. UI thread only.
class KeyRouter {
 public:
  struct Hooks {
    std::function<void()> Browse;            // Ctrl+O: the frame-folder picker
    std::function<void()> FocusFolderList;   // Down in the Add-multiple filter box
    // The Add-multiple list's selected items, and whether an item is the list
    // or lies inside it, or is its filter box.
    std::function<QList<QObject*>()> FolderListSelection;
    std::function<bool(const QObject* source)> InFolderList;
    std::function<bool(const QObject* source)> IsFolderFilter;
    // The upload preview and the new-location overlay (the Upload tab's):
    // shown, and their close.
    std::function<bool()> PreviewVisible;
    std::function<void()> ClosePreview;
    std::function<bool()> NewLocationVisible;
    std::function<void()> CancelNewLocation;
    // While an overlay is shown: whether `source` lies inside the topmost
    // shown card (the one the pointer can reach). Unset, or false when no
    // overlay is shown: keys are not kept anywhere.
    std::function<bool()> KeysKeptInCard;
    std::function<bool(const QObject* source)> InTopCard;
    // Tab (forward) or Shift+Tab inside the topmost shown card, wrapping.
    std::function<void(bool forward)> TabInCard;
    // A drop-down or flyout is open: Esc is its own.
    std::function<bool()> PopupOpen;
  };

  KeyRouter(Brannic::App::ViewModels::MainViewModel& viewModel, KeyPlatform platform, Hooks hooks);

  // Routes one key press whose source is `source` (the item with the active
  // focus, or null). True when the key is handled: no control may see it.
  // While an overlay is shown, a key (other than Esc) aimed outside the
  // topmost card is handled here, so nothing beneath the overlay acts, and
  // Tab moves only among that card's controls; over the welcome the
  // window's shortcuts (F1, Ctrl+O, Ctrl+Enter) still work.
  bool Route(int key, Qt::KeyboardModifiers modifiers, const QObject* source);

 private:
  bool RouteFolderPicker(int key, const QObject* source);

  Brannic::App::ViewModels::MainViewModel& m_viewModel;
  KeyPlatform m_platform;
  Hooks m_hooks;
};

}  // namespace Corvane::App::Views
