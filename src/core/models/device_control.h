// How a device is operated: what a tap sends, what its control panel offers, what a command
// makes of the device before the server confirms it, and which input a command may carry.
// Shared by the app, the command-line client and the demo provider, so that all three agree.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "models/device.h"
#include "util/error.h"

namespace velmo::core {

// What the control panel of a device shows.
enum class ControlKind {
  None,      // nothing beyond the tap
  Level,     // a brightness slider (dimmers)
  Blinds,    // a position slider (when it has one) and Open / Stop / Close
  Selector,  // one button per level
  Setpoint,  // a stepper with the device's range
  Color,     // a colour picker with brightness
};
ControlKind ControlKindOf(const Device& d);

// Whether the device is on (for blinds: open at least partly). A record whose state word is not
// on/off is judged by the server's own status text ("Set Level: 40 %" is on, "Closed" off).
bool IsOn(const Device& d);

// The level in 0-100: the "level" entry (kept while off), else a numeric value, else 100 when on
// and 0 when off.
int LevelOf(const Device& d);
// Blinds whose position can be set (not only opened and closed).
bool HasPosition(const Device& d);

struct SetpointRange {
  double min = -50, max = 100, step = 0.5;
};
// The device's own range and step where the server says them, else a wide default.
SetpointRange SetpointRangeOf(const Device& d);
// The setpoint shown now: the "target" entry, else the numeric value.
std::optional<double> SetpointOf(const Device& d);

// The selector's level names (level n*10 is name n); empty when the server gave none.
std::vector<std::string> SelectorLevels(const Device& d);
// The index of the selector's current level, or -1.
int SelectorIndex(const Device& d);
// The level (a multiple of 10) of the level named `name` (compared without case), or nullopt.
std::optional<int> SelectorLevelFor(const Device& d, std::string_view name);

// True for the kinds a tap must not operate without asking: locks, gates and doors, the
// security panel.
bool NeedsConfirmation(const Device& d);
// True when the server marks the device Protected: commands need its passcode.
bool IsProtected(const Device& d);

// What a tap on the card sends: on/off the right way round for lights, dimmers, switches and
// groups, open/close for blinds, "on" for a scene (scenes only start), a push button's one
// command; nullopt for devices a tap does not switch (setpoints, selectors, sensors), whose panel
// opens instead.
std::optional<DeviceCommand> TapCommand(const Device& d);

// True for devices whose command leaves no lasting state (push buttons): a tap shows a short
// pressed state on the card, and the card then reads as before.
bool IsMomentary(const Device& d);
// A push button's one command: "off" for a Push Off button, "on" for any other.
std::string_view PushButtonAction(const Device& d);

// Whether the device can take the command's action at all: sensors take none, a scene only
// "on", a push button only its own command, levels only where there is a level (dimmers, colour
// lamps, selectors, blinds with a position), setpoints only on setpoints, colours only on colour
// lamps, open/close on blinds and gates, stop on blinds, the alarm actions only on the security
// panel. Unknown actions are refused too. A plain message in the chosen language otherwise.
[[nodiscard]] Result<> CheckAction(const Device& d, const DeviceCommand& cmd);

// The level the user typed for the device: a selector takes one of its level names (in any
// letter case) or the number of one of its levels; any other device a whole number 0-100, read
// in the chosen language. A message naming what is allowed otherwise.
[[nodiscard]] Result<int64_t> ParseLevel(const Device& d, std::string_view typed);
// `+` (direction 1) and `-` (-1) on a focused card: the level by 10, the setpoint by its step,
// the selector to the next or previous level; nullopt when there is nothing to step (or the end
// is reached).
std::optional<DeviceCommand> StepCommand(const Device& d, int direction);

// The device as it will look once the server has carried out `cmd`.
Device ApplyCommand(const Device& d, const DeviceCommand& cmd);

// Checks the input a command carries: a level in 0-100, a setpoint in the device's range (when
// `d` is given), a colour "#rrggbb" with a brightness in 0-100. A plain message otherwise.
[[nodiscard]] Result<> CheckCommand(const DeviceCommand& cmd, const Device* d = nullptr);

// Adds the passcode for devices marked Protected; any other device is sent without one.
DeviceCommand WithPasscode(DeviceCommand cmd, const Device& d, std::string_view passcode);

// "#rrggbb" in lower case from any accepted spelling ("#FF8800", "ff8800"), or nullopt.
std::optional<std::string> NormalColor(std::string_view text);

}  // namespace velmo::core
