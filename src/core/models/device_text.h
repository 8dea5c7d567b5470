// The two short lines under a device card's icon: the value line (reading or state word) and
// the time line (when the device last changed). The words are in the chosen language.
#pragma once

#include <string>
#include <string_view>

#include "models/device.h"
#include "util/instant.h"

namespace velmo::core {

// The value line: "ERRORE", the security panel's state, the value with its unit (and the
// humidity beside a temperature), or the on/off word of the type; "–" when nothing is known.
std::string DeviceStateText(const Device& device);

// The word for the "on" / "off" state of a device type ("On" / "Off" for a light, "Open" /
// "Closed" for a door), in the chosen language.
std::string_view DeviceOnLabel(std::string_view type);
std::string_view DeviceOffLabel(std::string_view type);

// The time line: empty for the zero instant, "14:05:09" when the instant falls on today's date
// (its date read in its own zone, today's from `clock` in the local zone), else "03/11/2025".
std::string FormatTimeAgo(const Instant& lastUpdate, const Clock& clock = SystemClock());

}  // namespace velmo::core
