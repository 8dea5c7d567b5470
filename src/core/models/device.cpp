/*
 * Answers questions about device types from two constant tables: one maps each type to its page
 * category, the other lists the types with an on/off state. Type lookups are linear scans of these
 * tables, and IsOperable builds on IsStateful. AllDeviceTypes comes from the category table, so a
 * row added there also joins that list. RoomsOfDevices derives a room list from device records
 * alone.
 */
#include "models/device.h"

#include <algorithm>
#include <array>
#include <utility>

#include "util/text.h"

namespace velmo::core {

namespace {

using TypeRow = std::pair<std::string_view, std::string_view>;

// Type → category, in the order of the device model's table.
constexpr std::array<TypeRow, 37> kTypeCategories{{
    {types::kLight, category::kLight},
    {types::kDimmer, category::kLight},
    {types::kRGBLight, category::kLight},
    {types::kSwitch, category::kActuator},
    {types::kOutlet, category::kActuator},
    {types::kButton, category::kActuator},
    {types::kSelector, category::kActuator},
    {types::kShutter, category::kActuator},
    {types::kDoor, category::kActuator},
    {types::kLock, category::kActuator},
    {types::kFan, category::kActuator},
    {types::kScene, category::kScene},
    {types::kGroup, category::kScene},
    {types::kAutomation, category::kScene},
    {types::kThermostat, category::kClimate},
    {types::kACUnit, category::kClimate},
    {types::kHumidifier, category::kClimate},
    {types::kSensorTemp, category::kSensor},
    {types::kSensorHumidity, category::kSensor},
    {types::kSensorAir, category::kSensor},
    {types::kSensorDoor, category::kSensor},
    {types::kSensorMotion, category::kSensor},
    {types::kSensorSmoke, category::kSensor},
    {types::kSensorFlood, category::kSensor},
    {types::kAlarmPanel, category::kSensor},
    {types::kSensor, category::kSensor},
    {types::kSensorPressure, category::kWeather},
    {types::kSensorRain, category::kWeather},
    {types::kSensorWind, category::kWeather},
    {types::kSensorUV, category::kWeather},
    {types::kSensorLux, category::kWeather},
    {types::kSensorVisibility, category::kWeather},
    {types::kPowerMeter, category::kEnergy},
    {types::kEnergyMeter, category::kEnergy},
    {types::kSolar, category::kEnergy},
    {types::kMediaPlayer, category::kMedia},
    {types::kCamera, category::kMedia},
}};

// Button and group are absent here: they can be operated but keep no state, so IsOperable adds
// them separately.
constexpr std::array<std::string_view, 17> kStatefulTypes{
    types::kLight,      types::kDimmer,      types::kRGBLight,   types::kSwitch, types::kOutlet,
    types::kShutter,    types::kDoor,        types::kLock,       types::kFan,    types::kSelector,
    types::kScene,      types::kAutomation,  types::kThermostat, types::kACUnit, types::kHumidifier,
    types::kAlarmPanel, types::kMediaPlayer,
};

}  // namespace

std::string_view CategoryOf(std::string_view type) {
  for (const auto& [t, c] : kTypeCategories) {
    // The first row whose type equals `type` exactly gives the category.
    if (t == type) return c;
  }
  // Anything unlisted, the empty type included, falls back to the sensor category.
  return category::kSensor;
}

bool IsStateful(std::string_view type) {
  // Lengths first: this runs for every device of every refresh.
  return std::ranges::any_of(kStatefulTypes,
                             [type](std::string_view t) { return SameText(t, type); });
}

bool IsOperable(std::string_view type) {
  // Button and group are compared with plain equality, not through SameText.
  return IsStateful(type) || type == types::kButton || type == types::kGroup;
}

bool AlarmPanelActive(const Device& d) {
  const std::string* raw = TextOf(d.Metadata, meta::kRawStatus);
  // Missing metadata, a missing status or an empty status counts as inactive. Any other text than
  // exactly "Normal" counts as active.
  return raw && !raw->empty() && *raw != "Normal";
}

std::vector<Room> RoomsOfDevices(const std::vector<Device>& devices) {
  std::vector<Room> rooms;
  for (const Device& d : devices) {
    // Devices without a room are skipped.
    if (d.Room.empty()) continue;
    // The first device naming a room adds it, with the device's room text as both ID and name.
    if (std::ranges::any_of(rooms, [&](const Room& r) { return r.ID == d.Room; })) continue;
    rooms.push_back(Room{d.Room, d.Room});
  }
  // Sorted by name in byte order, so uppercase letters come before lowercase: "Zona" sorts before
  // "bagno".
  std::ranges::sort(rooms, {}, &Room::Name);
  return rooms;
}

const std::vector<std::string_view>& AllDeviceTypes() {
  // Built once, on first call, from the category table's first column, keeping its order of 37
  // types.
  static const std::vector<std::string_view> all = [] {
    std::vector<std::string_view> v;
    for (const auto& row : kTypeCategories)
      v.push_back(row.first);
    return v;
  }();
  return all;
}

const std::vector<std::string_view>& AllCategories() {
  // The eight categories come in an order of their own, which differs from the order in which they
  // first appear in the type table.
  static const std::vector<std::string_view> all{
      category::kLight,   category::kActuator, category::kSensor, category::kClimate,
      category::kWeather, category::kEnergy,   category::kMedia,  category::kScene};
  return all;
}

}  // namespace velmo::core
