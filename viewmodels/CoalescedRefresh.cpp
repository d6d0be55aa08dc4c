/*
 * Turns many requests for a refresh into one by letting a flag stand for the single event in the
 * queue.
 */
#include "viewmodels/CoalescedRefresh.h"

#include <QCoreApplication>
#include <QEvent>

namespace Brannic::App::ViewModels {

namespace {

QEvent::Type RefreshEventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

}  // namespace

CoalescedRefresh::CoalescedRefresh(std::function<void()> refresh, QObject* parent)
    : QObject(parent), m_refresh(std::move(refresh)) {}

void CoalescedRefresh::Queue() {
  if (m_queued) return;
  m_queued = true;
  QCoreApplication::postEvent(this, new QEvent(RefreshEventType()), Qt::LowEventPriority);
}

bool CoalescedRefresh::event(QEvent* event) {
  if (event->type() != RefreshEventType()) return QObject::event(event);
  // Cleared before the callback, so a Queue call made inside m_refresh posts a new event instead
  // of being dropped.
  m_queued = false;
  m_refresh();
  return true;
}

}  // namespace Brannic::App::ViewModels
