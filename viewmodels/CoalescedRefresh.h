#pragma once

#include <functional>

#include <QObject>

namespace Brannic::App::ViewModels {

// One refresh that bursts of changes ask for many times and that runs once
// per burst: Queue marks it as queued and posts one event at low priority to
// this object's (the UI) thread; when the event is handled the mark is
// cleared and the refresh runs, after the work that was already queued. While
// queued, further Queue calls do nothing.
//
// A child of its owner, so a posted event dies with the owner. UI thread only.
class CoalescedRefresh final : public QObject {
 public:
  CoalescedRefresh(std::function<void()> refresh, QObject* parent);

  void Queue();
  // A refresh is posted and has not run yet.
  bool IsQueued() const { return m_queued; }

 protected:
  bool event(QEvent* event) override;

 private:
  std::function<void()> m_refresh;
  bool m_queued = false;
};

}  // namespace Brannic::App::ViewModels
