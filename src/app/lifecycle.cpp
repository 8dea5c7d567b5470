#include "app/lifecycle.h"

#include <QGuiApplication>

#include "components/update_dialog.h"
#include "config/app_config.h"
#include "errorlog/error_log.h"
#include "qt/background.h"
#include "util/context.h"
#include "util/log.h"

namespace velmo::app {

using qt::QtScheduler;
using qt::RunThenCallback;

Lifecycle::Lifecycle(LifecycleDeps deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)) {
  if (deps_.scheduler == nullptr) {
    ownScheduler_ = std::make_unique<QtScheduler>();
    deps_.scheduler = ownScheduler_.get();
  }
}

Lifecycle::~Lifecycle() {
  // Pending steps refer to this object; a scheduler of the caller's may outlive it.
  if (foregroundTimer_) deps_.scheduler->Cancel(*foregroundTimer_);
  if (updateCheckTimer_) deps_.scheduler->Cancel(*updateCheckTimer_);
}

const core::Clock& Lifecycle::clock() const {
  return deps_.clock != nullptr ? *deps_.clock : core::SystemClock();
}

void Lifecycle::setupLifecycle() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (app == nullptr) return;
  // On desktops the window's first activation at start-up is not a return from the background:
  // reacting to it would mute the errors of the first page loads for eight seconds.
  connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
    if (s == Qt::ApplicationActive) {
      if (leftForeground_) OnEnteredForeground();
    } else {
      leftForeground_ = true;
      OnExitedForeground();
    }
  });
}

void Lifecycle::OnExitedForeground() {
  backgroundedAt_ = clock().Now();
}

void Lifecycle::OnEnteredForeground() {
  core::LogLine(
      "App in foreground — pulizia errori di background, suppressione 8s e restart ticker");
  if (deps_.errorLog != nullptr) {
    if (!backgroundedAt_.IsZero()) deps_.errorLog->ClearSince(backgroundedAt_);
    deps_.errorLog->SuppressFor(kErrorSuppression);
  }
  // A return soon after another replaces its pending read: one read, after the last.
  if (foregroundTimer_) deps_.scheduler->Cancel(*foregroundTimer_);
  foregroundTimer_ = deps_.scheduler->After(kRefreshDelay, [this] {
    foregroundTimer_.reset();
    if (deps_.refreshNow) deps_.refreshNow();
  });
}

void Lifecycle::ScheduleUpdateCheck() {
  if (updateCheckTimer_) return;  // once per start
  updateCheckTimer_ = deps_.scheduler->After(kUpdateCheckDelay, [this] { checkForUpdate(); });
}

bool Lifecycle::checkForUpdate() {
  if (deps_.config == nullptr) return false;
  const config::AppConfig& cfg = deps_.config->Current();
  if (!cfg.IsUpdateCheckEnabled()) return false;
  const std::string today = update::CheckDate(clock().Now());
  if (!cfg.ShouldCheckForUpdateToday(today)) return false;

  const update::Endpoint endpoint = deps_.endpoint;
  RunThenCallback(
      [endpoint]() -> std::optional<update::Info> {
        const auto ctx =
            core::Context::WithTimeout(core::Context::Background(), update::kCheckTimeout);
        auto info = update::Check(ctx, endpoint, update::kCurrentVersion, false);
        if (!info) return std::nullopt;  // silent: the next start tries again
        return *info;
      },
      this,
      [this, today](std::optional<update::Info> info) {
        if (!info) return;
        // The date joins whatever was saved meanwhile. A file that could not be read is left
        // alone rather than replaced by the defaults.
        if (!deps_.config->Damaged()) {
          deps_.config->Change([today](config::AppConfig& c) { c.MarkUpdateChecked(today); },
                               qt::ConfigStore::Scope::General);
        }
        if (info->Available) components::ShowUpdateDialog(*info, deps_.window);
      });
  return true;
}

}  // namespace velmo::app
