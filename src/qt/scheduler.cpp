/*
 * Runs each delayed action through its own single-shot QTimer, parented to the scheduler. timers_
 * maps live task IDs to their timers so that Cancel can stop one. An entry is erased when its
 * timer fires or is cancelled, and IDs start at 1 and only grow.
 */
#include "qt/scheduler.h"

#include <QTimer>

namespace velmo::qt {

Scheduler::TaskID QtScheduler::After(std::chrono::milliseconds delay,
                                     std::function<void()> action) {
  const TaskID id = ++next_;
  auto* timer = new QTimer(this);
  timer->setSingleShot(true);
  timers_[id] = timer;
  connect(timer, &QTimer::timeout, this, [this, id, timer, action = std::move(action)] {
    // Erased before the action runs, so an action that cancels its own ID is ignored.
    timers_.erase(id);
    timer->deleteLater();
    action();
  });
  timer->start(delay);
  return id;
}

void QtScheduler::Cancel(TaskID id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  it->second->stop();
  it->second->deleteLater();
  timers_.erase(it);
}

}  // namespace velmo::qt
