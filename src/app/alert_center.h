// Turns the device feed's changes into desktop notices: the alert rules decide which changes
// count, a Notifier shows them. Lives on the UI thread.
#pragma once

#include <QObject>

#include <string>

#include "alerts/alert_watch.h"
#include "backend/device_feed.h"
#include "config/app_config.h"
#include "qt/desktop_notifier.h"

namespace velmo::app {

// The per-kind switches of the configuration (each on unless turned off).
alerts::AlertSettings AlertSettingsOf(const config::AppConfig& cfg);

class AlertCenter : public QObject {
  Q_OBJECT
 public:
  // `notifier` must outlive the centre.
  explicit AlertCenter(qt::Notifier& notifier, const core::Clock& clock = core::SystemClock(),
                       QObject* parent = nullptr);

  void SetSettings(const alerts::AlertSettings& settings) { watch_.SetSettings(settings); }
  // The user sent a command to this device.
  void NoteCommand(const std::string& deviceID) { watch_.NoteCommand(deviceID); }
  // A change of the active backend's held list; shows what it alerts of.
  void OnFeedChange(const core::FeedChange& change);
  // Another backend: its first list is news to nobody.
  void Reset() { watch_.Reset(); }

  // The notice for one alert: the device's name, its new state and the time.
  static qt::Notice NoticeFor(const alerts::Alert& alert, const core::Clock& clock);

 private:
  qt::Notifier& notifier_;
  const core::Clock& clock_;
  alerts::AlertWatch watch_;
};

}  // namespace velmo::app
