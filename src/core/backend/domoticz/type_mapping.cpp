/*
 * Maps the server's device descriptions to shared device types through constant name tables and
 * linear lookups. mapDeviceType tries byTypeImg, then bySwitchTypeVal, then byType, returning the
 * first non-empty answer; byType never returns empty, so every record gets a type.
 * imageNameToTypeImg turns custom image names into icon families from its own table, and
 * isIDString tests text for hardware-identifier markers.
 */
#include "backend/domoticz/type_mapping.h"

#include <algorithm>
#include <array>
#include <utility>

#include "models/device.h"
#include "util/text.h"

namespace velmo::domoticz {

namespace types = core::types;

namespace {

using Entry = std::pair<std::string_view, std::string_view>;

// Runs at compile time for the constexpr tables below, ordering entries by name; Lookup scans
// every entry, so this order does not change which entry matches.
template <size_t N>
constexpr std::array<Entry, N> Sorted(std::array<Entry, N> a) {
  std::sort(a.begin(), a.end(), [](const Entry& x, const Entry& y) { return x.first < y.first; });
  return a;
}

// A scan that compares lengths first: cheaper for these few dozen short names (and run for every
// device of every refresh) than a binary search whose every step compares bytes.
template <size_t N>
std::string_view Lookup(const std::array<Entry, N>& table, std::string_view key) {
  // Returns the first entry SameText matches, or an empty view when none does; callers read empty
  // as no match, so no entry may map to an empty value.
  for (const Entry& e : table) {
    if (core::SameText(e.first, key)) return e.second;
  }
  return {};
}

// Keys are the server's TypeImg families: "blinds_percentage" gives a shutter, and both "Light"
// and "lightbulb" are listed as separate keys.
constexpr auto kByTypeImg = Sorted(std::to_array<Entry>({
    {"lightbulb", types::kLight},
    {"lightbulb_on", types::kLight},
    {"lightbulb_off", types::kLight},
    {"Light", types::kLight},
    {"dimmer", types::kDimmer},
    {"hue", types::kRGBLight},
    {"switch", types::kSwitch},
    {"siren", types::kSwitch},
    {"push", types::kButton},
    {"pushoff", types::kButton},
    {"doorbell", types::kButton},
    {"selector", types::kSelector},
    {"blinds", types::kShutter},
    {"blinds_inverted", types::kShutter},
    {"blinds_percentage", types::kShutter},
    {"blinds_stop", types::kShutter},
    {"fan", types::kFan},
    {"scene", types::kScene},
    {"group", types::kGroup},
    {"heating", types::kThermostat},
    {"temperature", types::kSensorTemp},
    {"humidity", types::kSensorHumidity},
    {"door", types::kSensorDoor},
    {"contact", types::kSensorDoor},
    {"motion", types::kSensorMotion},
    {"smoke", types::kSensorSmoke},
    {"fire", types::kSensorSmoke},
    {"security", types::kAlarmPanel},
    {"panel", types::kAlarmPanel},
    {"keypad", types::kAlarmPanel},
    {"alarm_panel", types::kAlarmPanel},
    {"barometer", types::kSensorPressure},
    {"rain", types::kSensorRain},
    {"wind", types::kSensorWind},
    {"uv", types::kSensorUV},
    {"lux", types::kSensorLux},
    {"visibility", types::kSensorVisibility},
    {"counter", types::kEnergyMeter},
    {"current", types::kEnergyMeter},
    {"voltage", types::kEnergyMeter},
    {"usage", types::kEnergyMeter},
    {"water", types::kEnergyMeter},
    {"gas", types::kEnergyMeter},
    {"info", types::kSensor},
    {"leaf", types::kSensor},
    {"none", types::kSensor},
    {"text", types::kSensor},
    {"alert", types::kSensor},
    {"custom", types::kSensor},
    {"percentage", types::kSensor},
    {"freezemeter", types::kSensor},
}));

// SwitchType names for "Light/Switch" records; byType falls back to a plain switch for any name
// not listed.
constexpr auto kSwitchTypeA = Sorted(std::to_array<Entry>({
    {"Dimmer", types::kDimmer},
    {"Selector", types::kSelector},
    {"Blinds", types::kShutter},
    {"Blinds Inverted", types::kShutter},
    {"Rollershutter", types::kShutter},
    {"Venetian Blinds EU", types::kShutter},
    {"Venetian Blinds US", types::kShutter},
    {"Contact", types::kSensorDoor},
    {"Door Contact", types::kSensorDoor},
    {"Motion Sensor", types::kSensorMotion},
    {"Smoke Detector", types::kSensorSmoke},
    {"CO Detector", types::kSensorSmoke},
    {"Push On Button", types::kButton},
    {"Push Off Button", types::kButton},
    {"Door Lock", types::kLock},
    {"Door Lock Inverted", types::kLock},
}));

// SwitchType names for "Lighting 1/2/5/6" records; byType falls back to a light for any name not
// listed.
constexpr auto kSwitchTypeB = Sorted(std::to_array<Entry>({
    {"RGB", types::kRGBLight},
    {"RGBW", types::kRGBLight},
    {"RGB_CW_WW", types::kRGBLight},
    {"Dimmer", types::kDimmer},
    {"Contact", types::kSensorDoor},
    {"Motion Sensor", types::kSensorMotion},
    {"Door Lock", types::kLock},
    {"Door Lock Inverted", types::kLock},
}));

// SubType names for "General" records; byType falls back to a generic sensor for any name not
// listed.
constexpr auto kGeneralSubType = Sorted(std::to_array<Entry>({
    {"kWh", types::kEnergyMeter},
    {"Energy", types::kEnergyMeter},
    {"Counter", types::kEnergyMeter},
    {"Counter Incremental", types::kEnergyMeter},
    {"Manager", types::kEnergyMeter},
    {"Current", types::kPowerMeter},
    {"Current/Energy", types::kPowerMeter},
    {"On/Off", types::kSwitch},
    {"Switch", types::kSwitch},
    {"Selector", types::kSelector},
    {"Barometer", types::kSensorPressure},
    {"Pressure", types::kSensorPressure},
    {"Solar Radiation", types::kSensorLux},
    {"Visibility", types::kSensorVisibility},
}));

// Whole Type names, checked last in byType after its special cases: "Temp + Humidity" counts as
// temperature, plain "Humidity" as humidity.
constexpr auto kByType = Sorted(std::to_array<Entry>({
    {"Color Switch", types::kRGBLight},
    {"Scene", types::kScene},
    {"Group", types::kGroup},
    {"Temp", types::kSensorTemp},
    {"Temp + Humidity", types::kSensorTemp},
    {"Temp + Humidity + Baro", types::kSensorTemp},
    {"Humidity", types::kSensorHumidity},
    {"Barometer", types::kSensorPressure},
    {"Rain", types::kSensorRain},
    {"Air Quality", types::kSensorAir},
    {"Lux", types::kSensorLux},
    {"Thermostat", types::kThermostat},
    {"Setpoint", types::kThermostat},
    {"Heating", types::kThermostat},
    {"Current", types::kPowerMeter},
    {"Current/Energy", types::kPowerMeter},
    {"kWh", types::kEnergyMeter},
    {"RFXMeter", types::kEnergyMeter},
    {"YouLess Meter", types::kEnergyMeter},
    {"Solar Radiation", types::kSensorLux},
    {"UV", types::kSensorUV},
    {"Wind", types::kSensorWind},
    {"Visibility", types::kSensorVisibility},
}));

// Custom image names to icon families, which KindOf uses only for the icon after the type is
// settled; a family here need not appear in kByTypeImg ("tv" does not).
constexpr auto kImages = Sorted(std::to_array<Entry>({
    {"Light", "lightbulb"},
    {"ChristmasTree", "lightbulb"},
    {"WallSocket", "switch"},
    {"AC", "heating"},
    {"Heating", "heating"},
    {"Cooling", "cooling"},
    {"Fan", "fan"},
    {"Sun", "blinds"},
    {"Rain", "rain"},
    {"Water", "water"},
    {"Alarm", "siren"},
    {"TV", "tv"},
    {"Media", "media"},
    {"Phone", "phone"},
    {"clock", "clock"},
    {"Printer", "printer"},
    {"Speaker", "speaker"},
    {"Amplifier", "amplifier"},
    {"Fireplace", "fireplace"},
    {"Computer", "laptop"},
    {"ComputerPC", "computer"},
    {"Harddisk", "harddisk"},
}));

// An empty or unknown family yields empty, letting mapDeviceType move on to SwitchTypeVal; the
// corrections below apply only once the family has matched.
std::string_view byTypeImg(std::string_view typeImg, std::string_view type, int64_t switchTypeVal) {
  if (typeImg.empty()) return {};
  std::string_view t = Lookup(kByTypeImg, typeImg);
  if (t.empty()) return t;
  // A real server gives selector switches the family "Light", door locks "door" and
  // humidity-only sensors "temperature"; the more specific description decides for these.
  if (typeImg == "Light" && switchTypeVal == 18) return types::kSelector;
  if (typeImg == "door" && (switchTypeVal == 19 || switchTypeVal == 20)) return types::kLock;
  if (typeImg == "temperature" && type == "Humidity") return types::kSensorHumidity;
  // Colour lamps come with the dimmer's family.
  if (type == "Color Switch") return types::kRGBLight;
  // A dusk sensor is a switch record with a light bulb family, but nobody operates it.
  if (switchTypeVal == 12 && type == "Light/Switch") return types::kSensorLux;
  return t;
}

// Consulted only when the family gave nothing; any value not listed, 0 included, returns empty so
// byType decides.
std::string_view bySwitchTypeVal(int64_t v) {
  switch (v) {
    case 2:
    case 11:
      return types::kSensorDoor;
    case 8:
      return types::kSensorMotion;
    case 9:
    case 10:
      return types::kButton;
    case 13:
    case 21:
      return types::kShutter;
    case 14:
      return types::kDimmer;
    case 18:
      return types::kSelector;
    case 19:
    case 20:
      return types::kLock;
    default:
      return {};
  }
}

std::string_view byType(std::string_view type, std::string_view switchType,
                        std::string_view subType) {
  // The Type picks the table and its fallback: "Light/Switch" with SwitchType "On/Off" is not in
  // kSwitchTypeA, so it becomes a plain switch.
  if (type == "Light/Switch") {
    std::string_view t = Lookup(kSwitchTypeA, switchType);
    return t.empty() ? types::kSwitch : t;
  }
  if (type == "Lighting 1" || type == "Lighting 2" || type == "Lighting 5" ||
      type == "Lighting 6") {
    std::string_view t = Lookup(kSwitchTypeB, switchType);
    return t.empty() ? types::kLight : t;
  }
  if (type == "General") {
    std::string_view t = Lookup(kGeneralSubType, subType);
    return t.empty() ? types::kSensor : t;
  }
  // "Usage" with sub type "Electric" is a power meter; any other sub type is an energy meter.
  if (type == "Usage") return subType == "Electric" ? types::kPowerMeter : types::kEnergyMeter;
  // Only the "Energy" and "Gas" sub types are energy meters; any other sub type is a power meter.
  if (type == "P1 Smart Meter") {
    return subType == "Energy" || subType == "Gas" ? types::kEnergyMeter : types::kPowerMeter;
  }
  // A Type absent from kByType ends as a generic sensor, so the result is never empty.
  std::string_view t = Lookup(kByType, type);
  return t.empty() ? types::kSensor : t;
}

}  // namespace

// Example: TypeImg "blinds" gives a shutter even with SwitchTypeVal 14; the same record with an
// empty TypeImg is a dimmer.
std::string_view mapDeviceType(std::string_view type, std::string_view switchType,
                               std::string_view subType, std::string_view typeImg,
                               int64_t switchTypeVal) {
  if (auto t = byTypeImg(typeImg, type, switchTypeVal); !t.empty()) return t;
  if (auto t = bySwitchTypeVal(switchTypeVal); !t.empty()) return t;
  return byType(type, switchType, subType);
}

std::string_view imageNameToTypeImg(std::string_view image) {
  return Lookup(kImages, image);
}

// "0x00158d" and "sensor_zwave_3" both count as identifiers; the markers match anywhere in the
// text except "0x", which must come first.
bool isIDString(std::string_view text) {
  return text.starts_with("0x") || text.find("_zigbee") != std::string_view::npos ||
         text.find("_zwave") != std::string_view::npos ||
         text.find("zwavejs") != std::string_view::npos ||
         text.find("zigbee2mqtt") != std::string_view::npos;
}

}  // namespace velmo::domoticz
