/*
 * Loads the main window from its QML, shows it over the given view model and drives it with
 * synthetic mouse, wheel and key events. Each input method ends in Settle, so a test can check the
 * result straight after the call. Positions are in window coordinates, which Centre and At work
 * out from an item.
 */
#include "overlays/OverlayView.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QTest>
#include <QWheelEvent>

#include "viewmodels/MainViewModel.h"

namespace Corvane::Test {

OverlayView::OverlayView(Brannic::App::ViewModels::MainViewModel& viewModel, double scale) {
  m_engine.addImportPath(QStringLiteral("qrc:/"));
  QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/Corvane/Views/MainWindow.qml")));
  m_window.reset(qobject_cast<QQuickWindow*>(component.create()));
  if (!m_window) {
    // A constructor can't use the ASSERT macros, which return a value-less failure, so this
    // records one and leaves m_window null.
    ADD_FAILURE() << component.errorString().toStdString();
    return;
  }
  m_window->setProperty("viewModel", QVariant::fromValue(&viewModel));
  m_window->setProperty("uiScale", scale);
  // At a scale of 1.25 the window is 1600 by 1000.
  m_window->resize(int(1280 * scale), int(800 * scale));
  m_window->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
  m_window->requestActivate();
  Settle();
}

OverlayView::~OverlayView() {
  // The window's items go now, deferred deletions included, while the view
  // models they are bound to still live.
  m_window.reset();
  // Destroying the window can leave deleteLater calls pending, and processEvents may queue more,
  // hence the second pass.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QQuickItem* OverlayView::Item(const QString& name) const {
  auto* item = m_window ? m_window->findChild<QQuickItem*>(name) : nullptr;
  EXPECT_NE(item, nullptr) << "no item named " << name.toStdString();
  return item;
}

// For an item 100 by 40, this maps its local point (50, 20), so any scaling above the item is
// included.
QPointF OverlayView::Centre(const QQuickItem* item) { return At(item, QPointF(item->width() / 2, item->height() / 2)); }

QPointF OverlayView::At(const QQuickItem* item, QPointF local) { return item->mapToScene(local); }

void OverlayView::Click(QPointF position, Qt::KeyboardModifiers modifiers) {
  QTest::mouseClick(m_window.get(), Qt::LeftButton, modifiers, position.toPoint());
  Settle();
}

void OverlayView::Wheel(QPointF position, int angleY) {
  const QPointF global = m_window->mapToGlobal(position.toPoint());
  // The pixel delta stays empty; angleY is in eighths of a degree, so 120 is one notch of a common
  // mouse wheel.
  QWheelEvent event(position, global, QPoint(), QPoint(0, angleY), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                    false);
  QGuiApplication::sendEvent(m_window.get(), &event);
  Settle();
}

void OverlayView::Hover(QPointF position) {
  QTest::mouseMove(m_window.get(), position.toPoint());
  Settle();
}

void OverlayView::Key(int key, Qt::KeyboardModifiers modifiers) {
  QTest::keyClick(m_window.get(), Qt::Key(key), modifiers);
  Settle();
}

void OverlayView::Type(const QString& text) {
  for (const QChar c : text) {
    // Key code 0 with only the text set lets a character go in without a matching Qt::Key.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QGuiApplication::sendEvent(m_window.get(), &press);
    QGuiApplication::sendEvent(m_window.get(), &release);
  }
  Settle();
}

void OverlayView::Settle() {
  // Handling one event can post others, so a single round may not be enough.
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
  }
  if (m_window) m_window->contentItem()->polish();
  QCoreApplication::processEvents();
}

bool OverlayView::WaitFor(const std::function<bool()>& done, int ms) {
  QDeadlineTimer deadline(ms);
  // The condition is tested before the deadline, so one that already holds succeeds even with ms
  // at 0.
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

QImage OverlayView::Grab() {
  Settle();
  return m_window->grabWindow();
}

void OverlayView::Shoot(const QString& name) {
  const QString folder = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
  if (folder.isEmpty()) return;
  // Gives running animations time to move on; without a folder set, the early return skips this
  // wait.
  QTest::qWait(300);
  Grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

}  // namespace Corvane::Test
