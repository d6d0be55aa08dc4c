#pragma once

#include <functional>
#include <memory>

#include <QImage>
#include <QPointF>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

namespace Brannic::App::ViewModels {
class MainViewModel;
}

namespace Corvane::Test {

// The program's real main window (MainWindow.qml: the main view in its
// scaler) over a given main view model, shown and exposed, at an interface
// scale. Input goes in as the platform would deliver it, at window
// positions; items are found by objectName.
class OverlayView {
 public:
  explicit OverlayView(Brannic::App::ViewModels::MainViewModel& viewModel, double scale = 1.0);
  ~OverlayView();

  QQuickWindow* Window() const { return m_window.get(); }
  // The item named `name` (fails the test and returns null when absent).
  QQuickItem* Item(const QString& name) const;
  // An item's centre (or a point of it, in its own units) in the window.
  static QPointF Centre(const QQuickItem* item);
  static QPointF At(const QQuickItem* item, QPointF local);

  void Click(QPointF position, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  void Click(const QQuickItem* item, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    Click(Centre(item), modifiers);
  }
  void Wheel(QPointF position, int angleY);
  void Hover(QPointF position);
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  void Type(const QString& text);

  // Lets bindings, layouts and posted calls run and a frame be drawn.
  void Settle();
  // Serves the event loop until `done` holds (at most 10 s); false if not.
  static bool WaitFor(const std::function<bool()>& done, int ms = 10000);
  QImage Grab();
  // Saves a grab as <CORVANE_SCREENSHOT_DIR>/<name>.png when that is set.
  void Shoot(const QString& name);

 private:
  QQmlEngine m_engine;
  std::unique_ptr<QQuickWindow> m_window;
};

}  // namespace Corvane::Test
