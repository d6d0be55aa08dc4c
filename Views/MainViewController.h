#pragma once

#include <functional>
#include <memory>

#include <QHash>
#include <QList>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "Views/KeyRouter.h"
#include "viewmodels/MainViewModel.h"

class QQuickWindow;

namespace Corvane::App::Views {

// The main view's own logic, declared in MainView.qml next to the markup it
// serves: the keyboard routing of the whole window (a filter on the window,
// so it sees every key before the focused control), the callbacks the main
// view model needs of a view (the folder pickers), the folder pickers
// themselves, the handlers the view's controls raise, the focus moves of the
// Add-multiple list, the crash report's copy button, and the focus under
// the overlays: while an overlay is shown, nothing beneath it holds the
// active focus (the top card takes it, as a focus scope, so keys and text an
// input method commits go nowhere beneath), and the focus returns where it
// was when the overlay closes; nothing beneath it is offered to assistive
// tools either (SetModalItem). A control that hides or disables itself by
// what it does hands the focus on to its `focusAfter` (declared on it or an
// ancestor), so the focus is never left on the bare view.
//
// Named controls are found by objectName under `view` when needed:
// "FramesGrid", "BatchGrid", "FolderPickerFilter", "FolderPickerList" (a list
// whose `model` is a DataGridModel over the picker's folders, holding the
// selection, with positionViewAtIndex and itemAtIndex) and "CopyCrashButton"
// (a button with `text`). A handler whose
// control does not exist (yet) does nothing; so does every handler without a
// view model. Errors of the awaiting handlers go to the UI thread's error
// hook. UI thread only.
class MainViewController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(Brannic::App::ViewModels::MainViewModel* viewModel READ ViewModel WRITE SetViewModel NOTIFY
                 viewModelChanged)
  Q_PROPERTY(QQuickItem* view READ View WRITE SetView NOTIFY viewChanged)

 public:
  using MainViewModel = Brannic::App::ViewModels::MainViewModel;

  explicit MainViewController(QObject* parent = nullptr);
  ~MainViewController() override;

  MainViewModel* ViewModel() const { return m_viewModel; }
  // Hands the view model its view callbacks (BrowseFolders, PickFolders).
  void SetViewModel(MainViewModel* viewModel);
  QQuickItem* View() const { return m_view; }
  void SetView(QQuickItem* view);

  // The folder picker: the chosen folders' local paths in the picker's
  // order, empty when cancelled. A non-native dialog, since Qt's folder
  // dialog takes one folder. Replaceable for tests.
  std::function<QCoro::Task<QStringList>(QString title, bool allowMultiple)> PickFoldersAsync;
  QCoro::Task<QString> PickFolderAsync(QString title);
  // Picks frame folders into the folder text.
  QCoro::Task<> BrowseAsync();
  QCoro::Task<> ChooseMultiRootAsync();
  // Selects the Add-multiple list's first item when none is, scrolls to it
  // and focuses it (after the list made its item); focuses the filter box
  // when the list is empty.
  void FocusFolderList();
  // The key routing the window filter applies.
  bool RouteKey(int key, Qt::KeyboardModifiers modifiers, const QObject* source);
  // Return or Enter (no modifier but the keypad's) on a focused, enabled
  // button of any kind presses it as Space does; false when the focus is
  // on something else.
  bool PressFocusedButton(int key, Qt::KeyboardModifiers modifiers);

  // Handlers of the view's controls.
  Q_INVOKABLE void onBrowse();
  Q_INVOKABLE void onRecentOpening();
  Q_INVOKABLE void onRecentPicked(int index);
  Q_INVOKABLE void onRecentForget(int index);
  Q_INVOKABLE void onAddMultiple();
  Q_INVOKABLE void onChooseMultiRoot();
  // Hands the frames table's selected rows to the view model.
  Q_INVOKABLE void onFrameSelectionChanged();
  // Hands the Upload table's selected rows to the view model.
  Q_INVOKABLE void onBatchSelectionChanged();
  // Selects `row` alone in the Upload table, scrolls it into view and gives
  // the table the keyboard focus; a row not in the table does nothing.
  void RevealBatchRow(const Brannic::App::ViewModels::BatchGroupRow& row);
  Q_INVOKABLE void onWelcomeBackdropPressed();
  // After a flyout or list the focus was in has closed: when nothing has
  // taken the focus meanwhile (it fell to the view, or stays in the closed
  // flyout), `target` takes it, with its outline when `byKeyboard`.
  Q_INVOKABLE void focusIfLost(QQuickItem* target, bool byKeyboard);
  Q_INVOKABLE void onCopyCrashReport();

  static constexpr char kBrowseTitle[] = "Choose one or more folders of FITS or XISF frames";
  static constexpr char kRootTitle[] = "Choose the folder that holds your sessions";
  static constexpr char kCopied[] = "Copied";
  static constexpr char kCopyReport[] = "Copy report";
  static constexpr int kCopiedMs = 1500;

  // The view's overlays exist once its markup is complete.
  void classBegin() override {}
  void componentComplete() override;

 signals:
  void viewModelChanged();
  void viewChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void AttachWindow(QQuickWindow* window);
  QQuickItem* Named(const char* name) const;
  // The topmost shown overlay of the view, or null; and whether an overlay
  // is shown (keys are then kept in the top card).
  QQuickItem* TopOverlay() const;
  bool KeysKeptInCard() const;
  void TabInCard(bool forward);
  // A drop-down or flyout of the view is open.
  bool PopupOpen() const;
  // Follows the overlays' showing and hiding (and the window's focus moves)
  // to keep the focus out from beneath the top card and bring it back.
  void WatchOverlays();
  void OnOverlayShown(QQuickItem* overlay);
  void OnOverlayHidden(QQuickItem* overlay);
  void KeepFocusInCard();
  // `item` lies inside one of the overlays.
  bool InOverlay(const QQuickItem* item) const;
  QCoro::Task<> AddMultipleAsync();
  QCoro::Task<> CopyCrashReportAsync();

  QPointer<MainViewModel> m_viewModel;
  QPointer<QQuickItem> m_view;
  QPointer<QQuickWindow> m_window;
  std::unique_ptr<KeyRouter> m_router;
  // Where the focus was as each overlay showed (a control, with the reason
  // it got the focus by, so a keyboard outline comes back with it).
  struct FocusReturn {
    QPointer<QQuickItem> item;
    Qt::FocusReason reason = Qt::OtherFocusReason;
  };
  QHash<QQuickItem*, FocusReturn> m_returnTo;
  // The focus fell to the view from `from`, hidden or disabled by what it
  // did: posted, so the views settle first, it goes on to `from`'s
  // `focusAfter` (or its nearest ancestor's that declares one), unless
  // something took it meanwhile.
  void FocusAfter(const FocusReturn& from);
  void FocusFirstControlIfLost();
  // Nothing holds the focus but the view (or its window's root), or what
  // holds it is hidden.
  bool FocusLost() const;
  // Follows the focused control: hidden (which leaves it the focus) or
  // disabled, it hands the focus on.
  void WatchFocusedControl(QQuickItem* focus);
  QPointer<QQuickItem> m_watched;
  QList<QMetaObject::Connection> m_watchConnections;
  // The control beneath the overlays that held the focus last, and the one
  // inside an overlay's card.
  FocusReturn m_lastControl;
  FocusReturn m_lastInCard;
  QList<QMetaObject::Connection> m_overlayConnections;
  bool m_movingFocus = false;
  // Whether the window's last press was a key rather than a pointer.
  bool m_lastInputByKey = false;
};

// The system folder picker: a non-native QFileDialog for folders, its lists
// in extended selection when `allowMultiple`, opened without blocking and
// awaited. With an `owner` it is transient for that window (kept above it,
// centred on it) and cancelled when the window closes, so it never outlives
// the main window; it is drawn in `palette`.
QCoro::Task<QStringList> PickFoldersWithDialog(QString title, bool allowMultiple, QPointer<QQuickWindow> owner = {},
                                               QPalette palette = {});

// The dark palette of the program's dialogs of Qt Widgets, from the theme's
// brushes (the main view's `theme`, Theme.qml). Qt's own palette when the
// view has no theme.
QPalette DialogPalette(const QQuickItem* view);

}  // namespace Corvane::App::Views
