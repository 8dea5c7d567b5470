// Delayed actions on the UI thread that can be called off before they run. The application uses
// QtScheduler (timers); tests drive a manual one together with a manual clock.
#pragma once

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>

class QTimer;

namespace velmo::qt {

class Scheduler {
 public:
  using TaskID = uint64_t;
  virtual ~Scheduler() = default;
  // Runs `action` once, `delay` from now, on the UI thread.
  virtual TaskID After(std::chrono::milliseconds delay, std::function<void()> action) = 0;
  // Drops a task that has not run yet; an unknown or finished task is ignored.
  virtual void Cancel(TaskID id) = 0;
};

class QtScheduler final : public QObject, public Scheduler {
 public:
  explicit QtScheduler(QObject* parent = nullptr) : QObject(parent) {}
  TaskID After(std::chrono::milliseconds delay, std::function<void()> action) override;
  void Cancel(TaskID id) override;

 private:
  TaskID next_ = 0;
  std::map<TaskID, QTimer*> timers_;
};

}  // namespace velmo::qt
