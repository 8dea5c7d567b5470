/*
 * Decides which device records should raise a desktop alert. AlertKindOf maps a device type to the
 * kind it may alert as, and InAlertState says whether the record is in that kind's alert state.
 * AlertWatch::Observe keeps the last state of each device that may alert, the armed state of each
 * panel and the time of each recent user command. It returns an alert only when a known device
 * turns from not alerting to alerting outside a baseline. Reset clears all three maps, so the next
 * Observe is treated as a baseline.
 */
#include "alerts/alert_watch.h"

#include <algorithm>
#include <array>

#include "util/text.h"

namespace velmo::alerts {

namespace types = core::types;

bool AlertSettings::Allows(AlertKind kind) const {
  switch (kind) {
    case AlertKind::Smoke:
      return smoke;
    case AlertKind::Flood:
      return flood;
    case AlertKind::SecurityPanel:
      return securityPanel;
    case AlertKind::DoorWhileArmed:
      return doorsWhileArmed;
  }
  // Reached only for a value outside the enumerators, and such a value is never allowed.
  return false;
}

std::optional<AlertKind> AlertKindOf(const core::Device& d) {
  if (d.Type == types::kSensorSmoke) return AlertKind::Smoke;
  if (d.Type == types::kSensorFlood) return AlertKind::Flood;
  if (d.Type == types::kAlarmPanel) return AlertKind::SecurityPanel;
  if (d.Type == types::kSensorDoor || d.Type == types::kDoor) return AlertKind::DoorWhileArmed;
  return std::nullopt;
}

namespace {

// The panel's status words that mean an alarm is going off; the arming words do not.
bool panelAlarming(const core::Device& d) {
  // A panel with no raw status in its metadata is never in alarm.
  const std::string* raw = core::TextOf(d.Metadata, core::meta::kRawStatus);
  if (raw == nullptr) return false;
  static constexpr std::array<std::string_view, 5> kWords = {"alert", "alarm", "panic", "intrusion",
                                                             "tamper"};
  // A case-insensitive prefix match, so "Alarm triggered" counts while "Armed away" does not.
  return std::ranges::any_of(kWords, [&](std::string_view w) {
    return raw->size() >= w.size() &&
           core::EqualFold(std::string_view(*raw).substr(0, w.size()), w);
  });
}

}  // namespace

bool InAlertState(const core::Device& d) {
  auto kind = AlertKindOf(d);
  if (!kind) return false;
  if (*kind == AlertKind::SecurityPanel) return panelAlarming(d);
  // Every other kind alerts when its status equals on.
  return d.Status == core::status::kOn;
}

AlertWatch::AlertWatch(const core::Clock& clock) : clock_(clock) {}

void AlertWatch::NoteCommand(const std::string& deviceID) {
  commands_[deviceID] = clock_.Now();
}

void AlertWatch::Reset() {
  alerting_.clear();
  armed_.clear();
  commands_.clear();
  haveBaseline_ = false;
}

bool AlertWatch::ownCommand(const std::string& id, const core::Instant& now) {
  auto it = commands_.find(id);
  if (it == commands_.end()) return false;
  // A command counts as the user's own for up to and including 30 seconds. An older entry is
  // erased when it is checked, while a matching entry stays, so every change within that window is
  // ignored.
  if (now.Since(it->second) <= kOwnCommandWindow) return true;
  commands_.erase(it);
  return false;
}

std::vector<Alert> AlertWatch::Observe(const std::vector<core::Device>& devices, bool baseline) {
  // The first call ever, and the first after Reset, is a baseline whatever the caller passes.
  baseline = baseline || !haveBaseline_;
  haveBaseline_ = true;
  const core::Instant now = clock_.Now();

  // The panels first: a door that opens in the same batch as the panel is armed counts as armed.
  for (const core::Device& d : devices) {
    // A panel in alarm counts as not armed. Panels missing from this batch keep their last state
    // in armed_, so a batch holding only a door still sees the arming.
    if (d.Type == types::kAlarmPanel) armed_[d.ID] = core::AlarmPanelActive(d) && !panelAlarming(d);
  }
  const bool armed = std::ranges::any_of(armed_, [](const auto& p) { return p.second; });

  std::vector<Alert> out;
  for (const core::Device& d : devices) {
    const auto kind = AlertKindOf(d);
    if (!kind) continue;
    const bool now_on = InAlertState(d);
    // A device seen for the first time is stored with its current state and never alerts this
    // time. After that, only a change from off to on goes on; staying on or turning off does not.
    auto [it, fresh] = alerting_.try_emplace(d.ID, now_on);
    const bool was_on = it->second;
    it->second = now_on;
    // A device first seen now has no earlier state to change from.
    if (baseline || fresh || was_on || !now_on) continue;
    if (*kind == AlertKind::DoorWhileArmed && !armed) continue;
    // The settings are checked before ownCommand, so a disallowed kind never reaches it and never
    // erases a stale command.
    if (!settings_.Allows(*kind) || ownCommand(d.ID, now)) continue;
    // The alert's time is the device's own last update; when that is zero, the time of this call
    // is used.
    out.push_back(Alert{*kind, d, d.LastUpdate.IsZero() ? now : d.LastUpdate});
  }
  return out;
}

}  // namespace velmo::alerts
