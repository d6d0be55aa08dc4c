#pragma once

#include <memory>
#include <vector>

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QRect>

#include "Views/WindowPlacement.h"
#include "sessions/ObservableObject.h"
#include "storage/AppSettings.h"

class QQuickWindow;
class QScreen;

namespace Brannic::App::ViewModels {
class MainViewModel;
}

namespace Corvane::App::Views {

// The program's only window (MainWindow.qml: the main view inside the
// scaler). This object owns the QML engine and the window, restores the
// window's size, position and maximised state from the settings, follows the
// view model's interface scale, sizes and centres the window on a first run,
// and at closing stores the placement and closes the scan cache.
//
// Positions in the settings are physical pixels; Qt's window geometry is in
// device-independent units, converted through each screen's pixel ratio.
// UI thread only.
class MainWindow final : public QObject {
  Q_OBJECT

 public:
  // Takes AppSettings::Current() (the first read of the settings in a run),
  // creates the window hidden and places it. Throws std::runtime_error when
  // the window's QML does not load.
  MainWindow();
  ~MainWindow() override;

  // Hands the view model to the view and follows its "UiScale". The view
  // model must outlive the window's use of it (the program keeps both).
  void SetDataContext(Brannic::App::ViewModels::MainViewModel* viewModel);
  // Shows the window (maximised when the settings say so).
  void Show();
  // Brings the user back from the browser after a sign-in: a minimised
  // window is restored to normal, then shown and brought to the front.
  void Activate();

  QQuickWindow* Window() const { return m_window; }
  QQmlEngine& Engine() { return m_engine; }

  // The working areas of the current screens in platform order, in pixels.
  static std::vector<QRect> WorkingAreas();

  // The window's interface scale (the scaler's factor).
  void ApplyScale(double scale);
  // The automatic interface scale and the first-run size and centring: on
  // the first exposure and whenever the window's screen or its scaling
  // changes.
  void ApplyAutoScale();
  // Remembers the size and position while the window is in the normal state.
  void RememberNormalBounds();
  // Stores the placement, saves the settings, closes the scan cache (waiting
  // up to 5 s for its writer). Runs once, at the window's first close.
  void OnClosing();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnViewModelPropertyChanged(Brannic::App::ObservableObject* sender,
                                  const Brannic::App::PropertyChangedNotice& notice);
  void FollowScreen(QScreen* screen);
  bool IsNormalState() const;
  QPoint PhysicalPosition() const;
  void MoveToPhysical(const QPoint& position);

  Brannic::App::AppSettings& m_settings;
  QQmlEngine m_engine;
  QQuickWindow* m_window = nullptr;  // owned (deleted with this object)
  QPointer<Brannic::App::ViewModels::MainViewModel> m_viewModel;
  NormalBounds m_bounds;
  bool m_opened = false;
  bool m_closed = false;
  QMetaObject::Connection m_screenDpi;
};

}  // namespace Corvane::App::Views
