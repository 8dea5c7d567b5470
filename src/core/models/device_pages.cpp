#include "models/device_pages.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace velmo::core {

namespace {

constexpr std::array<std::string_view, 8> kWeatherTypes = {
    types::kSensorTemp, types::kSensorHumidity, types::kSensorPressure, types::kSensorWind,
    types::kSensorRain, types::kSensorUV,       types::kSensorLux,      types::kSensorVisibility,
};

constexpr std::array<std::string_view, 4> kUtilityTypes = {
    types::kPowerMeter,
    types::kEnergyMeter,
    types::kSolar,
    // The server's general sensors (voltage, current, percentage, custom, text, alert...).
    types::kSensor,
};

bool OneOf(std::string_view type, const auto& list) {
  return std::ranges::find(list, type) != list.end();
}

}  // namespace

bool IsSceneOrGroup(const Device& d) {
  return d.Type == types::kScene || d.Type == types::kGroup;
}

// A distance or a water pressure reads like visibility or air pressure but measures the house.
bool HouseMeasure(const Device& d) {
  const std::string* sub = TextOf(d.Metadata, meta::kSubType);
  return sub != nullptr && (*sub == "Distance" || *sub == "Pressure");
}

// A switch that reports light (a dusk sensor) is a switch, not a reading.
bool SwitchLike(const Device& d) {
  const std::string* switchType = TextOf(d.Metadata, meta::kSwitchType);
  return switchType != nullptr && !switchType->empty() && *switchType != "None";
}

bool IsWeather(const Device& d) {
  return OneOf(d.Type, kWeatherTypes) && !HouseMeasure(d) && !SwitchLike(d);
}

bool IsUtility(const Device& d) {
  // A meter is a utility whatever type a backend gave it.
  return OneOf(d.Type, kUtilityTypes) || TextOf(d.Metadata, meta::kMeterKind) != nullptr ||
         (OneOf(d.Type, kWeatherTypes) && HouseMeasure(d));
}

}  // namespace velmo::core
