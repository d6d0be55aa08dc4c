#include "Views/MainViewController.h"

#include <algorithm>
#include <exception>

#include <QAbstractItemView>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QQuickWindow>
#include <QWindow>
#include <QTimer>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include "Views/AccessibleButton.h"
#include "Views/DataGridModel.h"
#include "sessions/Commands.h"
#include "viewmodels/BatchViewModel.h"
#include "viewmodels/FolderPickerViewModel.h"

namespace Corvane::App::Views {

namespace {

using Brannic::App::ViewModels::MainViewModel;

// Lets a handler's task run on; an error escaping it reaches the UI thread's
// error hook, which reports it and keeps the program running.
QCoro::Task<> Guard(QCoro::Task<> task) {
  try {
    co_await std::move(task);
  } catch (...) {
    Brannic::App::RaiseOnUiThread(std::current_exception());
  }
}

void Detach(QCoro::Task<> task) { (void)Guard(std::move(task)); }

// The seven overlays of the view, bottom to top as they are drawn.
constexpr const char* kOverlays[] = {"UploadPreviewOverlay", "SettingsOverlay",     "ConfirmOverlay", "NewLocationOverlay",
                                     "FolderPickerOverlay",  "WelcomeOverlay",      "CrashOverlay"};

bool Within(const QQuickItem* outer, const QQuickItem* item) {
  return outer != nullptr && item != nullptr && (item == outer || outer->isAncestorOf(item));
}

// Drop-down lists and flyouts lie over the whole window, above any overlay.
bool InPopup(const QQuickItem* item) {
  for (const QQuickItem* up = item; up != nullptr; up = up->parentItem())
    if (up->inherits("QQuickOverlay") || up->inherits("QQuickPopupItem")) return true;
  return false;
}

// The reason `item` got the focus by, as a control keeps it (a keyboard
// reason shows its focus outline).
Qt::FocusReason FocusReasonOf(const QQuickItem* item) {
  const QVariant reason = item != nullptr ? item->property("focusReason") : QVariant();
  return reason.isValid() ? Qt::FocusReason(reason.toInt()) : Qt::OtherFocusReason;
}

// The card of an overlay: its child that is a focus scope (the overlay
// itself when it has none).
QQuickItem* CardOf(QQuickItem* overlay) {
  for (QQuickItem* child : overlay->childItems())
    if (child->flags().testFlag(QQuickItem::ItemIsFocusScope)) return child;
  return overlay;
}

// A control that can take the focus now.
bool Usable(const QQuickItem* item) { return item != nullptr && item->isVisible() && item->isEnabled(); }

// Whether a reason shows the keyboard outline; the reason a follow-up focus
// move takes so it shows (or not) as the one before did.
bool ByKeyboard(Qt::FocusReason reason) {
  return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}
Qt::FocusReason FollowUpReason(bool byKeyboard) { return byKeyboard ? Qt::TabFocusReason : Qt::OtherFocusReason; }

// Where the focus goes once `item` can no longer hold it: the `focusAfter`
// item that it, or its nearest ancestor declaring one, names, when that can
// take the focus.
QQuickItem* FocusAfterOf(const QQuickItem* item) {
  for (const QQuickItem* up = item; up != nullptr; up = up->parentItem()) {
    const QVariant after = up->property("focusAfter");
    if (!after.isValid()) continue;
    auto* target = after.value<QQuickItem*>();
    return Usable(target) ? target : nullptr;
  }
  return nullptr;
}

bool DeclaresFocusAfter(const QQuickItem* item) {
  for (const QQuickItem* up = item; up != nullptr; up = up->parentItem())
    if (up->property("focusAfter").isValid()) return true;
  return false;
}

void ClearFocusWithin(QQuickItem* item) {
  for (QQuickItem* child : item->childItems()) {
    if (child->hasFocus()) child->setFocus(false);
    ClearFocusWithin(child);
  }
}

}  // namespace

QCoro::Task<QStringList> PickFoldersWithDialog(QString title, bool allowMultiple, QPointer<QQuickWindow> owner,
                                               QPalette palette) {
  // Deleted once its `finished` has been seen: the wait for that signal is
  // delivered queued to the dialog, and a dialog deleted on close would take
  // the queued delivery with it, leaving this wait suspended for good.
  QPointer<QFileDialog> dialog = new QFileDialog(nullptr, title);
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  dialog->setOption(QFileDialog::ShowDirsOnly, true);
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setPalette(palette);
  if (allowMultiple) {
    for (QAbstractItemView* list : dialog->findChildren<QAbstractItemView*>())
      list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  }
  if (owner) {
    // Transient for the main window: above it, centred on it, no window of
    // its own in the task bar. Not window-modal: Qt drops the window
    // manager's close of a window a modal dialog blocks, and closing the
    // main window must end the program even while the dialog is open.
    dialog->setWindowModality(Qt::NonModal);
    dialog->winId();
    dialog->windowHandle()->setTransientParent(owner);
    dialog->adjustSize();
    const QRect frame = owner->frameGeometry();
    dialog->move(frame.center() - QPoint(dialog->width() / 2, dialog->height() / 2));
    // Cancelled as the window closes, before it is gone, so the dialog
    // leaves with it and the application ends with its last window.
    // (By name: the signal's event type is not complete in Qt's headers.)
    QObject::connect(owner.data(), SIGNAL(closing(QQuickCloseEvent*)), dialog.data(), SLOT(reject()));
  }
  QStringList chosen;
  QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [&chosen](const QStringList& files) { chosen = files; });
  dialog->show();
  co_await qCoro(dialog.data(), &QDialog::finished);
  if (dialog) dialog->deleteLater();
  QStringList local;
  for (const QString& path : std::as_const(chosen))
    if (!path.isEmpty()) local << QDir::toNativeSeparators(path);
  co_return local;
}

QPalette DialogPalette(const QQuickItem* view) {
  QObject* brushes = view != nullptr ? view->property("theme").value<QObject*>() : nullptr;
  if (brushes == nullptr) return {};
  auto colour = [brushes](const char* name) { return brushes->property(name).value<QColor>(); };
  const QColor window = colour("panelBg");
  const QColor text = colour("textPrimary");
  const QColor muted = colour("textMuted");
  const QColor base = colour("textBoxBg");
  const QColor border = colour("controlBorder");
  const QColor accent = colour("accent");
  QPalette palette(text, window, border.lighter(130), colour("appBg"), border, text, text, base, window);
  palette.setColor(QPalette::AlternateBase, colour("appBg"));
  palette.setColor(QPalette::Button, QColor(0x1A, 0x20, 0x29));
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::Highlight, accent);
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::PlaceholderText, muted);
  palette.setColor(QPalette::ToolTipBase, window);
  palette.setColor(QPalette::ToolTipText, text);
  palette.setColor(QPalette::Link, colour("accentHover"));
  for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    palette.setColor(QPalette::Disabled, role, QColor(0x5A, 0x63, 0x70));
  return palette;
}

MainViewController::MainViewController(QObject* parent) : QObject(parent) {
  PickFoldersAsync = [this](QString title, bool allowMultiple) {
    return PickFoldersWithDialog(std::move(title), allowMultiple, m_window, DialogPalette(m_view));
  };
}

MainViewController::~MainViewController() {
  if (m_window) {
    m_window->removeEventFilter(this);
    if (m_view && ModalItem(m_window) != nullptr && m_view->isAncestorOf(ModalItem(m_window)))
      SetModalItem(m_window, nullptr);
  }
}

void MainViewController::componentComplete() { WatchOverlays(); }

void MainViewController::SetViewModel(MainViewModel* viewModel) {
  if (viewModel == m_viewModel) return;
  m_viewModel = viewModel;
  m_router.reset();
  if (viewModel != nullptr) {
    // The view's callbacks stay set for the run.
    viewModel->BrowseFolders = [this]() { return BrowseAsync(); };
    viewModel->PickFolders = [this](const QString& title) { return PickFoldersAsync(title, true); };
    viewModel->RevealBatchRow = [this](const Brannic::App::ViewModels::BatchGroupRowPtr& row) {
      if (row != nullptr) RevealBatchRow(*row);
    };
    KeyRouter::Hooks hooks;
    hooks.Browse = [this] { onBrowse(); };
    hooks.FocusFolderList = [this] { FocusFolderList(); };
    hooks.FolderListSelection = [this] {
      // The list's selection lives in its DataGridModel, as source rows of
      // the picker's folders.
      QList<QObject*> items;
      QQuickItem* list = Named("FolderPickerList");
      auto* model = list != nullptr ? list->property("model").value<DataGridModel*>() : nullptr;
      if (model == nullptr || !m_viewModel) return items;
      const auto& folders = m_viewModel->FolderPicker()->Folders()->Items();
      for (const int row : model->selectedSourceRows())
        if (row >= 0 && row < int(folders.size())) items.append(folders[std::size_t(row)].get());
      return items;
    };
    hooks.InFolderList = [this](const QObject* source) {
      QQuickItem* list = Named("FolderPickerList");
      auto* item = qobject_cast<const QQuickItem*>(source);
      return list != nullptr && item != nullptr && (item == list || list->isAncestorOf(item));
    };
    hooks.IsFolderFilter = [this](const QObject* source) {
      return source != nullptr && source == Named("FolderPickerFilter");
    };
    hooks.PreviewVisible = [viewModel] { return viewModel->IsPreviewVisible(); };
    hooks.ClosePreview = [viewModel] { viewModel->ClosePreviewCommand()->execute(); };
    hooks.NewLocationVisible = [viewModel] { return viewModel->Batch() != nullptr && viewModel->Batch()->IsNewLocationVisible(); };
    hooks.CancelNewLocation = [viewModel] {
      if (viewModel->Batch() != nullptr) viewModel->Batch()->CancelNewLocationCommand()->execute();
    };
    hooks.KeysKeptInCard = [this] { return KeysKeptInCard(); };
    hooks.InTopCard = [this](const QObject* source) {
      QQuickItem* top = TopOverlay();
      auto* item = qobject_cast<const QQuickItem*>(source);
      return top != nullptr && item != nullptr && (item == top || top->isAncestorOf(item));
    };
    hooks.TabInCard = [this](bool forward) { TabInCard(forward); };
    hooks.PopupOpen = [this] { return PopupOpen(); };
    m_router = std::make_unique<KeyRouter>(*viewModel, CurrentKeyPlatform(), std::move(hooks));
  }
  emit viewModelChanged();
}

void MainViewController::SetView(QQuickItem* view) {
  if (view == m_view) return;
  if (m_view) disconnect(m_view, nullptr, this, nullptr);
  m_view = view;
  if (view != nullptr) {
    connect(view, &QQuickItem::windowChanged, this, &MainViewController::AttachWindow);
    AttachWindow(view->window());
  }
  WatchOverlays();
  emit viewChanged();
}

void MainViewController::AttachWindow(QQuickWindow* window) {
  if (m_window == window) return;
  if (m_window) {
    m_window->removeEventFilter(this);
    disconnect(m_window, &QQuickWindow::activeFocusItemChanged, this, &MainViewController::KeepFocusInCard);
  }
  m_window = window;
  if (window != nullptr) {
    window->installEventFilter(this);
    connect(window, &QQuickWindow::activeFocusItemChanged, this, &MainViewController::KeepFocusInCard);
    SetModalItem(window, KeysKeptInCard() ? TopOverlay() : nullptr);
    // Overlays shown before the window came (the welcome, a crash report).
    for (const char* name : kOverlays)
      if (QQuickItem* overlay = Named(name); overlay != nullptr && overlay->isVisible() && !m_returnTo.contains(overlay))
        OnOverlayShown(overlay);
    // Keys reach the window before the user has clicked anything.
    if (m_view) m_view->forceActiveFocus();
  }
}

bool MainViewController::eventFilter(QObject* watched, QEvent* event) {
  // What the last press closes hands the focus on with the keyboard's
  // outline when it was a key.
  if (watched == m_window && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::TouchBegin))
    m_lastInputByKey = false;
  if (watched == m_window && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    m_lastInputByKey = true;
    if (RouteKey(key->key(), key->modifiers(), m_window->activeFocusItem()) ||
        PressFocusedButton(key->key(), key->modifiers())) {
      key->accept();
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

bool MainViewController::RouteKey(int key, Qt::KeyboardModifiers modifiers, const QObject* source) {
  return m_router != nullptr && m_router->Route(key, modifiers, source);
}

QQuickItem* MainViewController::Named(const char* name) const {
  return m_view ? m_view->findChild<QQuickItem*>(QLatin1String(name)) : nullptr;
}

bool MainViewController::PressFocusedButton(int key, Qt::KeyboardModifiers modifiers) {
  if ((key != Qt::Key_Return && key != Qt::Key_Enter) || (modifiers & ~Qt::KeypadModifier) != Qt::NoModifier ||
      !m_window)
    return false;
  QPointer<QQuickItem> button = m_window->activeFocusItem();
  if (!button || !button->inherits("QQuickAbstractButton") || !button->isEnabled()) return false;
  // Qt Quick's buttons take Space; Enter gives them the same press and
  // release, so they show pressed and click (or toggle) as with Space. The
  // click may take the button away (a picked recent folder).
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
  QCoreApplication::sendEvent(button, &press);
  if (button) {
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(button, &release);
  }
  return true;
}

QQuickItem* MainViewController::TopOverlay() const {
  QQuickItem* top = nullptr;
  for (const char* name : kOverlays)
    if (QQuickItem* overlay = Named(name); overlay != nullptr && overlay->isVisible()) top = overlay;
  return top;
}

bool MainViewController::KeysKeptInCard() const {
  return TopOverlay() != nullptr;
}

void MainViewController::TabInCard(bool forward) {
  QQuickItem* card = TopOverlay();
  if (card == nullptr || !m_window) return;
  // Qt's own focus chain runs through the whole window and wraps at its
  // ends; following it to the next item inside the card gives the card's
  // order, entering it from outside at its first (or, backwards, last)
  // control and wrapping within it.
  QQuickItem* from = m_window->activeFocusItem() != nullptr ? m_window->activeFocusItem() : card;
  QQuickItem* next = from;
  constexpr int kMostSteps = 100000;  // a chain never runs this long; a guard against a cycle without the card
  for (int step = 0; step < kMostSteps; ++step) {
    next = next->nextItemInFocusChain(forward);
    if (next == nullptr || next == from) return;
    if (next != card && card->isAncestorOf(next)) {
      next->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return;
    }
  }
}

bool MainViewController::PopupOpen() const {
  if (!m_view) return false;
  // Tooltips close by themselves and do not count.
  const QList<QObject*> objects = m_view->findChildren<QObject*>();
  for (QObject* object : objects) {
    QObject* popup = object->inherits("QQuickComboBox") ? object->property("popup").value<QObject*>() : object;
    if (popup != nullptr && popup->inherits("QQuickPopup") && !popup->inherits("QQuickToolTip") &&
        popup->property("opened").toBool())
      return true;
  }
  return false;
}

// --- Focus under the overlays ---------------------------------------------------------------------

void MainViewController::WatchOverlays() {
  for (const QMetaObject::Connection& connection : std::as_const(m_overlayConnections)) disconnect(connection);
  m_overlayConnections.clear();
  m_returnTo.clear();
  if (!m_view) return;
  for (const char* name : kOverlays) {
    QQuickItem* overlay = Named(name);
    if (overlay == nullptr) continue;
    m_overlayConnections << connect(overlay, &QQuickItem::visibleChanged, this, [this, overlay] {
      if (overlay->isVisible())
        OnOverlayShown(overlay);
      else
        OnOverlayHidden(overlay);
    });
    // Shown from the start: the welcome, a crash report.
    if (overlay->isVisible()) OnOverlayShown(overlay);
  }
}

void MainViewController::OnOverlayShown(QQuickItem* overlay) {
  if (!m_window) return;
  SetModalItem(m_window, KeysKeptInCard() ? TopOverlay() : nullptr);
  QQuickItem* focus = m_window->activeFocusItem();
  FocusReturn back{focus, FocusReasonOf(focus)};
  // A button whose command runs while it opens the overlay (the settings
  // button, say) is disabled for that while, and the focus fell from it to
  // the view: it is where the focus comes back to.
  if ((focus == nullptr || focus == m_view) && m_lastControl.item && !m_lastControl.item->isEnabled())
    back = m_lastControl;
  m_returnTo.insert(overlay, back);
  KeepFocusInCard();
}

void MainViewController::OnOverlayHidden(QQuickItem* overlay) {
  if (!m_window) return;
  SetModalItem(m_window, KeysKeptInCard() ? TopOverlay() : nullptr);
  const auto found = m_returnTo.find(overlay);
  if (found != m_returnTo.end()) {
    const FocusReturn back = found.value();
    m_returnTo.erase(found);
    // What was to come back into the closing overlay comes back where the
    // focus was before that overlay showed.
    for (FocusReturn& other : m_returnTo)
      if (Within(overlay, other.item)) other = back;
    // Hidden, the overlay lost the focus to the view (or it never had it).
    QQuickItem* focus = m_window->activeFocusItem();
    // Nothing inside the hidden overlay keeps the focus within its scopes:
    // a focus given back to a scope around it (the view itself) would
    // otherwise go on down into the hidden card.
    m_movingFocus = true;
    ClearFocusWithin(overlay);
    overlay->setFocus(false);
    m_movingFocus = false;
    const bool lost = focus == nullptr || focus == m_view || focus == m_window->contentItem() || !focus->isVisible() ||
                      Within(overlay, focus);
    QQuickItem* top = KeysKeptInCard() ? TopOverlay() : nullptr;
    // The card's control that closed it may name where the focus goes next
    // (what it opened); else it comes back where it was, or where that
    // control, hidden or disabled meanwhile, names.
    const FocusReturn inside = Within(overlay, m_lastInCard.item) ? m_lastInCard : FocusReturn{};
    m_lastInCard = {};
    if (lost && top == nullptr && DeclaresFocusAfter(inside.item)) {
      if (m_view) m_view->forceActiveFocus();
      FocusAfter(inside);
    } else if (lost && top == nullptr && !Usable(back.item) && DeclaresFocusAfter(back.item)) {
      if (m_view) m_view->forceActiveFocus();
      FocusAfter(back);
    } else if (lost && back.item && back.item != m_view && back.item->isVisible() && back.item->isEnabled() &&
        (top == nullptr || Within(top, back.item))) {
      m_movingFocus = true;
      back.item->forceActiveFocus(back.reason);
      m_movingFocus = false;
    } else if (lost && top == nullptr && m_view) {
      m_view->forceActiveFocus();
      FocusFirstControlIfLost();
    }
  }
  KeepFocusInCard();
}

bool MainViewController::InOverlay(const QQuickItem* item) const {
  return std::any_of(std::begin(kOverlays), std::end(kOverlays),
                     [&](const char* name) { return Within(Named(name), item); });
}

void MainViewController::KeepFocusInCard() {
  if (!m_window || !m_view) return;
  QQuickItem* focus = m_window->activeFocusItem();
  const bool beneath = !FocusLost() && m_view->isAncestorOf(focus) && !InOverlay(focus);
  if (beneath) m_lastControl = {focus, FocusReasonOf(focus)};
  if (focus != nullptr && InOverlay(focus)) m_lastInCard = {focus, FocusReasonOf(focus)};
  WatchFocusedControl(beneath ? focus : nullptr);
  // A control that hid or disabled itself (or was hidden by what it did)
  // leaves the focus on the view: it goes on where the control names.
  if (!m_movingFocus && !KeysKeptInCard() && FocusLost() && m_lastControl.item && !Usable(m_lastControl.item))
    FocusAfter(m_lastControl);
  if (m_movingFocus || !KeysKeptInCard()) return;
  QQuickItem* top = TopOverlay();
  if (top == nullptr || Within(top, focus) || (focus != nullptr && InPopup(focus))) return;
  // A focus move beneath every overlay (a table revealing a row, say) is
  // where the focus goes once the overlays have closed.
  if (beneath) {
    for (FocusReturn& back : m_returnTo)
      if (!InOverlay(back.item)) back = {focus, FocusReasonOf(focus)};
  }
  // The card itself takes the focus, as a focus scope: not the control that
  // last held it inside the card, so Enter presses nothing by surprise.
  QQuickItem* card = CardOf(top);
  m_movingFocus = true;
  ClearFocusWithin(card);
  card->forceActiveFocus(Qt::OtherFocusReason);
  m_movingFocus = false;
}

bool MainViewController::FocusLost() const {
  if (!m_window) return false;
  QQuickItem* focus = m_window->activeFocusItem();
  // A scope the focus fell back to (a panel around the control that had
  // it) is no place for it either: Tab does not stop there.
  const bool bareScope =
      focus != nullptr && focus->flags().testFlag(QQuickItem::ItemIsFocusScope) && !focus->activeFocusOnTab();
  return focus == nullptr || focus == m_view || focus == m_window->contentItem() || !focus->isVisible() || bareScope;
}

void MainViewController::WatchFocusedControl(QQuickItem* focus) {
  if (focus == m_watched) return;
  for (const QMetaObject::Connection& connection : std::as_const(m_watchConnections)) disconnect(connection);
  m_watchConnections.clear();
  m_watched = focus;
  if (focus == nullptr) return;
  const auto changed = [this] {
    if (!m_watched || Usable(m_watched) || m_movingFocus || KeysKeptInCard()) return;
    FocusAfter({m_watched, FocusReasonOf(m_watched)});
  };
  m_watchConnections << connect(focus, &QQuickItem::visibleChanged, this, changed)
                     << connect(focus, &QQuickItem::enabledChanged, this, changed);
}

void MainViewController::FocusAfter(const FocusReturn& from) {
  QPointer<QQuickItem> item = from.item;
  const Qt::FocusReason reason = FollowUpReason(ByKeyboard(from.reason));
  QTimer::singleShot(0, this, [this, item, reason] {
    if (!item || !FocusLost() || KeysKeptInCard()) return;
    QQuickItem* target = FocusAfterOf(item);
    if (target == nullptr) {
      FocusFirstControlIfLost();
      return;
    }
    // A hidden control keeps the focus in its scopes: a scope around it
    // (the table it sits in, say) would hand the focus straight back.
    if (QQuickItem* focus = m_window->activeFocusItem(); focus != nullptr && !focus->isVisible()) {
      m_movingFocus = true;
      focus->setFocus(false);
      m_movingFocus = false;
    }
    target->forceActiveFocus(reason);
  });
}

// Nothing to come back to (the welcome or a crash report shown at start, a
// control whose follow-up is gone too): the folder box, where the window's
// work begins, outlined when a key led here.
void MainViewController::FocusFirstControlIfLost() {
  QQuickItem* first = Named("FolderBox");
  if (!m_window || !FocusLost() || KeysKeptInCard() || !Usable(first)) return;
  m_movingFocus = true;
  first->forceActiveFocus(FollowUpReason(m_lastInputByKey));
  m_movingFocus = false;
}

void MainViewController::focusIfLost(QQuickItem* target, bool byKeyboard) {
  QPointer<QQuickItem> guard(target);
  const Qt::FocusReason reason = FollowUpReason(byKeyboard);
  QTimer::singleShot(0, this, [this, guard, reason] {
    if (!guard || !m_window || !Usable(guard)) return;
    QQuickItem* focus = m_window->activeFocusItem();
    // A closed flyout's items are hidden; one still open keeps its own focus.
    const bool lost = FocusLost() || !focus->isVisible();
    if (lost && (!KeysKeptInCard() || Within(TopOverlay(), guard))) guard->forceActiveFocus(reason);
  });
}

// --- Pickers --------------------------------------------------------------------------------------

QCoro::Task<QString> MainViewController::PickFolderAsync(QString title) {
  const QStringList folders = co_await PickFoldersAsync(std::move(title), false);
  co_return folders.isEmpty() ? QString() : folders.first();
}

QCoro::Task<> MainViewController::BrowseAsync() {
  if (!m_viewModel) co_return;
  QPointer<MainViewController> self(this);
  const QStringList folders = co_await PickFoldersAsync(QString::fromLatin1(kBrowseTitle), true);
  if (!self || !m_viewModel) co_return;
  // Folders the folder text cannot hold are left out with an error status.
  m_viewModel->ApplyBrowsedFolders(folders);
}

QCoro::Task<> MainViewController::ChooseMultiRootAsync() {
  if (!m_viewModel) co_return;
  QPointer<MainViewController> self(this);
  const QString folder = co_await PickFolderAsync(QString::fromLatin1(kRootTitle));
  if (!self || !m_viewModel || folder.isEmpty()) co_return;
  co_await m_viewModel->FolderPicker()->SetRootAsync(folder);
  if (self) FocusFolderList();
}

void MainViewController::FocusFolderList() {
  QQuickItem* list = Named("FolderPickerList");
  auto* model = list != nullptr ? list->property("model").value<DataGridModel*>() : nullptr;
  if (model == nullptr) return;
  // 1. An empty list leaves the focus in the filter box.
  if (model->rowCount() <= 0) {
    if (QQuickItem* filter = Named("FolderPickerFilter")) filter->forceActiveFocus(Qt::TabFocusReason);
    return;
  }
  // 2.-3. The first item when none is selected, scrolled into view.
  if (model->SelectedCount() == 0) model->clickRow(0, Qt::NoModifier);
  const int index = std::max(0, model->CurrentRow());
  QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 2 /* ListView.Contain */));
  // 4. After the list made the item: focus it as a keyboard move.
  QPointer<QQuickItem> guard(list);
  QTimer::singleShot(0, list, [guard, index] {
    if (!guard) return;
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(guard, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index));
    (item != nullptr ? item : guard.data())->forceActiveFocus(Qt::TabFocusReason);
  });
}

// --- Handlers -------------------------------------------------------------------------------------

void MainViewController::onBrowse() { Detach(BrowseAsync()); }

void MainViewController::onRecentOpening() {
  if (m_viewModel) m_viewModel->RefreshRecentFolders();
}

void MainViewController::onRecentPicked(int index) {
  if (m_viewModel) m_viewModel->OpenRecent(index);
}

void MainViewController::onRecentForget(int index) {
  if (m_viewModel) m_viewModel->ForgetRecent(index);
}

void MainViewController::onAddMultiple() { Detach(AddMultipleAsync()); }

QCoro::Task<> MainViewController::AddMultipleAsync() {
  if (!m_viewModel) co_return;
  QPointer<MainViewController> self(this);
  auto* picker = m_viewModel->FolderPicker();
  co_await picker->OpenAsync();
  if (!self || !m_viewModel) co_return;
  // A first use asks for the root at once.
  if (!picker->RootPath().isEmpty() && QDir(picker->RootPath()).exists()) {
    FocusFolderList();
  } else {
    co_await ChooseMultiRootAsync();
  }
}

void MainViewController::onChooseMultiRoot() { Detach(ChooseMultiRootAsync()); }

void MainViewController::onFrameSelectionChanged() {
  QQuickItem* grid = Named("FramesGrid");
  auto* model = grid != nullptr ? grid->property("model").value<DataGridModel*>() : nullptr;
  if (!m_viewModel || model == nullptr) return;
  const QList<int> sourceRows = model->selectedSourceRows();
  const auto& items = m_viewModel->Rows()->Items();
  MainViewModel::RowList rows;
  rows.reserve(static_cast<std::size_t>(sourceRows.size()));
  for (const int row : sourceRows)
    if (row >= 0 && row < int(items.size())) rows.push_back(items[static_cast<std::size_t>(row)]);
  m_viewModel->SetFrameSelection(std::move(rows));
}

void MainViewController::onBatchSelectionChanged() {
  QQuickItem* grid = Named("BatchGrid");
  auto* model = grid != nullptr ? grid->property("model").value<DataGridModel*>() : nullptr;
  if (!m_viewModel || model == nullptr) return;
  const auto& groups = m_viewModel->Batch()->Groups();
  Brannic::App::ViewModels::BatchViewModel::RowList rows;
  for (const int row : model->selectedSourceRows())
    if (row >= 0 && row < int(groups.size())) rows.push_back(groups[static_cast<std::size_t>(row)]);
  m_viewModel->SetBatchSelection(std::move(rows));
}

void MainViewController::RevealBatchRow(const Brannic::App::ViewModels::BatchGroupRow& row) {
  QQuickItem* grid = Named("BatchGrid");
  auto* model = grid != nullptr ? grid->property("model").value<DataGridModel*>() : nullptr;
  if (!m_viewModel || model == nullptr) return;
  const auto& groups = m_viewModel->Batch()->Groups();
  const auto found = std::find_if(groups.begin(), groups.end(), [&](const auto& held) { return held.get() == &row; });
  if (found == groups.end()) return;
  const int shown = model->selectOnlySource(static_cast<int>(found - groups.begin()));
  QMetaObject::invokeMethod(grid, "positionViewAtRow", Q_ARG(QVariant, shown));
  grid->forceActiveFocus();
}

void MainViewController::onWelcomeBackdropPressed() {
  if (m_viewModel) m_viewModel->DismissWelcomeCommand()->execute();
}

void MainViewController::onCopyCrashReport() { Detach(CopyCrashReportAsync()); }

QCoro::Task<> MainViewController::CopyCrashReportAsync() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!m_viewModel || clipboard == nullptr) co_return;
  // An unreadable report throws here, before the caption changes.
  clipboard->setText(m_viewModel->CrashReportText());
  QPointer<QQuickItem> button = Named("CopyCrashButton");
  if (!button) co_return;
  button->setProperty("text", QString::fromLatin1(kCopied));
  QTimer timer;
  timer.setSingleShot(true);
  // A coarse timer may end up to 5 % early.
  timer.setTimerType(Qt::PreciseTimer);
  timer.start(kCopiedMs);
  co_await timer;
  if (button) button->setProperty("text", QString::fromLatin1(kCopyReport));
}

}  // namespace Corvane::App::Views
