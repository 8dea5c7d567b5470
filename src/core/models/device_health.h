// A device's battery and radio signal, as its server reports them.
#pragma once

#include <optional>
#include <string>

#include "models/device.h"

namespace velmo::core {

// At or under this charge a battery wants changing soon.
inline constexpr int kLowBatteryPercent = 20;

// The battery's charge in percent (0-100); nullopt for a device without a battery, or whose
// server says nothing of it.
std::optional<int> BatteryLevelOf(const Device& d);
// The radio's signal level as the server gives it (Domoticz: 0-11); nullopt when none.
std::optional<int> SignalLevelOf(const Device& d);
// True when the battery is known and at or under kLowBatteryPercent.
bool BatteryLow(const Device& d);
// The short mark of a low battery ("🔋12 %", the number in the chosen language's form); empty
// when the battery is not low.
std::string BatteryMark(const Device& d);

}  // namespace velmo::core
