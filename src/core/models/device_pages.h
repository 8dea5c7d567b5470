// Which records the pages that gather devices by what they measure or do list: scenes and
// groups, the weather, the utility meters. Kept beside the device model so the command line and
// every view agree on it.
#pragma once

#include "models/device.h"

namespace velmo::core {

// Scenes and groups: what the server starts or switches as a whole.
bool IsSceneOrGroup(const Device& d);
// Temperature, humidity, pressure, wind, rain, UV, light (lux), visibility and solar radiation.
bool IsWeather(const Device& d);
// Electricity (power, energy, smart meters, production), gas, water, counters, and the general
// sensors: voltage, current, percentage, custom sensors, text, alerts.
bool IsUtility(const Device& d);

}  // namespace velmo::core
