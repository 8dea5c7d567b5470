/*
 * Turns feed changes into notices for the user. Each change's devices go to the watch, which
 * returns alerts, and each alert is shown through the notifier as a notice built from the device's
 * name, a translated state text and the local time of the change. AlertSettingsOf reads the
 * per-kind alert switches from the configuration, and each switch is on when unset.
 */
#include "app/alert_center.h"

#include <QDateTime>

#include "i18n/registry.h"
#include "models/value.h"
#include "qt/text.h"
#include "util/format.h"

namespace velmo::app {

using alerts::AlertKind;

alerts::AlertSettings AlertSettingsOf(const config::AppConfig& cfg) {
  alerts::AlertSettings s;
  s.smoke = cfg.AlertSmoke.value_or(true);
  s.flood = cfg.AlertFlood.value_or(true);
  s.securityPanel = cfg.AlertSecurityPanel.value_or(true);
  s.doorsWhileArmed = cfg.AlertDoorsWhileArmed.value_or(true);
  return s;
}

AlertCenter::AlertCenter(qt::Notifier& notifier, const core::Clock& clock, QObject* parent)
    : QObject(parent), notifier_(notifier), clock_(clock), watch_(clock) {}

void AlertCenter::OnFeedChange(const core::FeedChange& change) {
  // A whole change carries the full list in `all`; any other change carries only its changed
  // devices.
  const std::vector<core::Device>& devices = change.whole ? *change.all : change.changed;
  for (const alerts::Alert& a : watch_.Observe(devices, change.resumed)) {
    notifier_.Show(NoticeFor(a, clock_));
  }
}

namespace {

std::string stateText(const alerts::Alert& a) {
  switch (a.kind) {
    case AlertKind::Smoke:
      return i18n::T("alert.smoke");
    case AlertKind::Flood:
      return i18n::T("alert.flood");
    case AlertKind::SecurityPanel: {
      // The raw status can be missing; the panel text is then formatted with an empty string.
      const std::string* raw = core::TextOf(a.device.Metadata, core::meta::kRawStatus);
      return core::Format(i18n::T("alert.panel"), raw != nullptr ? *raw : std::string());
    }
    case AlertKind::DoorWhileArmed:
      return i18n::T("alert.door");
  }
  return {};
}

// The local time of the change; with its date when that is not today.
QString timeText(const core::Instant& when, const core::Clock& clock) {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  auto local = [](const core::Instant& i) {
    return QDateTime::fromMSecsSinceEpoch(
        duration_cast<milliseconds>(i.Time().time_since_epoch()).count());
  };
  const QDateTime at = local(when);
  // Local calendar dates are compared, so a change at 23:59 yesterday shows its full date.
  if (at.date() == local(clock.Now()).date()) return at.toString(QStringLiteral("HH:mm:ss"));
  return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace

qt::Notice AlertCenter::NoticeFor(const alerts::Alert& alert, const core::Clock& clock) {
  qt::Notice n;
  n.title = qt::QStr(alert.device.Name);
  n.body = qt::QStr(core::Format(i18n::T("alert.body"), stateText(alert),
                                 qt::StdStr(timeText(alert.when, clock))));
  n.deviceID = alert.device.ID;
  return n;
}

}  // namespace velmo::app
