// The application's reactions to leaving and entering the foreground, and the daily update check
// shortly after start.
//
// Leaving the foreground only notes the time. On return, errors collected meanwhile (network
// requests fail while a phone sleeps) are dropped, new ones are muted for a few seconds, and what
// changed on the server meanwhile is read once things have settled.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "qt/config_store.h"
#include "qt/scheduler.h"
#include "update/update.h"
#include "util/instant.h"

namespace velmo::errorlog {
class ErrorLog;
}

namespace velmo::app {

// What the lifecycle works on. Configuration and error log must outlive the Lifecycle.
struct LifecycleDeps {
  qt::ConfigStore* config = nullptr;
  errorlog::ErrorLog* errorLog = nullptr;
  // Reads what changed on the server while the application was away.
  std::function<void()> refreshNow;
  // Parent of the update dialog.
  QPointer<QWidget> window;
  // Where "now" and "today" come from; the system clock when null.
  const core::Clock* clock = nullptr;
  // Runs the delayed steps; a QtScheduler of the Lifecycle's own when null.
  qt::Scheduler* scheduler = nullptr;
  update::Endpoint endpoint = update::BuildEndpoint();
};

class Lifecycle : public QObject {
  Q_OBJECT
 public:
  static constexpr auto kErrorSuppression = std::chrono::seconds(8);
  static constexpr auto kRefreshDelay = std::chrono::milliseconds(500);
  static constexpr auto kUpdateCheckDelay = std::chrono::milliseconds(800);

  explicit Lifecycle(LifecycleDeps deps, QObject* parent = nullptr);
  ~Lifecycle() override;

  // Follows the application state: active is the foreground, every other state is not.
  void setupLifecycle();
  // Runs checkForUpdate once, kUpdateCheckDelay from now.
  void ScheduleUpdateCheck();

  void OnExitedForeground();
  void OnEnteredForeground();
  // The daily check: skipped when disabled or already done today; the request runs on a worker
  // and its errors are ignored. Returns whether a request was started.
  bool checkForUpdate();

  core::Instant BackgroundedAt() const { return backgroundedAt_; }

 private:
  const core::Clock& clock() const;

  LifecycleDeps deps_;
  std::unique_ptr<qt::QtScheduler> ownScheduler_;
  core::Instant backgroundedAt_;
  bool leftForeground_ = false;
  std::optional<qt::Scheduler::TaskID> foregroundTimer_;
  std::optional<qt::Scheduler::TaskID> updateCheckTimer_;
};

}  // namespace velmo::app
