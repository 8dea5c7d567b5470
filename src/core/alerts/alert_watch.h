// Which device changes deserve a desktop alert: a smoke or flood sensor going off, the security
// panel raising its alarm, a door opening while the panel is armed. It compares each record with
// the state last seen for that device, so a change alerts once however often it is read again;
// it stays quiet about what it has no earlier state for, and about devices the user has just
// commanded himself. No display and no transport here: the caller shows the alerts.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "models/device.h"
#include "util/instant.h"

namespace velmo::alerts {

enum class AlertKind {
  Smoke,           // smoke (and CO) detectors
  Flood,           // water sensors
  SecurityPanel,   // the panel itself in alarm
  DoorWhileArmed,  // a door or contact opening while a panel is armed
};

// Which kinds the user wants; all of them unless he turned some off.
struct AlertSettings {
  bool smoke = true;
  bool flood = true;
  bool securityPanel = true;
  bool doorsWhileArmed = true;

  bool Allows(AlertKind kind) const;
  bool operator==(const AlertSettings&) const = default;
};

struct Alert {
  AlertKind kind = AlertKind::Smoke;
  core::Device device;  // the record as it reads now
  core::Instant when;   // the device's own time of the change, else when it was seen
};

// The kind a device may alert as (a door's kind whatever the panel says), or nullopt.
std::optional<AlertKind> AlertKindOf(const core::Device& d);
// Whether the device is in the state its kind alerts on: smoke or water found, the panel's
// status an alarm ("Alert", "Alarm", "Panic", "Intrusion", "Tamper"), a door open.
bool InAlertState(const core::Device& d);

class AlertWatch {
 public:
  // A change that follows a command of the user's own to that device within this time is his.
  static constexpr auto kOwnCommandWindow = std::chrono::seconds(30);

  explicit AlertWatch(const core::Clock& clock = core::SystemClock());

  void SetSettings(const AlertSettings& settings) { settings_ = settings; }
  const AlertSettings& Settings() const { return settings_; }

  // The user sent a command to this device just now.
  void NoteCommand(const std::string& deviceID);

  // Records as held now (a whole list or only those that changed). With `baseline`, the first
  // list after start or after the connection was lost: its states are remembered, never alerted.
  // Returns the alerts to show, in the order of `devices`.
  std::vector<Alert> Observe(const std::vector<core::Device>& devices, bool baseline);

  // Forgets every state (another backend): the next records are a baseline whatever the caller
  // says.
  void Reset();

 private:
  bool ownCommand(const std::string& id, const core::Instant& now);

  const core::Clock& clock_;
  AlertSettings settings_;
  // Last state seen of every device that may alert (true: in its alert state).
  std::unordered_map<std::string, bool> alerting_;
  // Armed state of every security panel seen.
  std::unordered_map<std::string, bool> armed_;
  std::unordered_map<std::string, core::Instant> commands_;
  bool haveBaseline_ = false;
};

}  // namespace velmo::alerts
