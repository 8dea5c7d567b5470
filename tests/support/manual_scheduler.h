// A Scheduler that runs its tasks only when the test moves time forward, together with the
// manual clock that the code under test reads.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <utility>

#include "qt/scheduler.h"
#include "util/manual_clock.h"

namespace velmo::test {

class ManualScheduler final : public qt::Scheduler {
 public:
  explicit ManualScheduler(core::ManualClock& clock) : clock_(clock) {}

  TaskID After(std::chrono::milliseconds delay, std::function<void()> action) override {
    const TaskID id = ++next_;
    tasks_.emplace(id, Task{clock_.Now().Add(delay), std::move(action)});
    return id;
  }
  void Cancel(TaskID id) override { tasks_.erase(id); }

  // Moves the clock forward by `d`, running every task that falls due on the way, in time order
  // and with the clock set to each task's due time.
  void Advance(std::chrono::milliseconds d) {
    const core::Instant end = clock_.Now().Add(d);
    for (;;) {
      auto next = tasks_.end();
      for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
        if (it->second.due.After(end)) continue;
        if (next == tasks_.end() || it->second.due.Before(next->second.due)) next = it;
      }
      if (next == tasks_.end()) break;
      Task task = std::move(next->second);
      tasks_.erase(next);
      clock_.Set(task.due);
      task.action();
    }
    clock_.Set(end);
  }

  size_t Pending() const { return tasks_.size(); }

 private:
  struct Task {
    core::Instant due;
    std::function<void()> action;
  };
  core::ManualClock& clock_;
  TaskID next_ = 0;
  std::map<TaskID, Task> tasks_;
};

}  // namespace velmo::test
