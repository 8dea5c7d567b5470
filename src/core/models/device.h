// The device model: the records every backend hands to the user interface, and the vocabularies
// (types, categories, states, command actions; metadata keys in metadata_keys.h) all parts share.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "models/metadata_keys.h"
#include "models/value.h"
#include "util/instant.h"

namespace velmo::core {

using DeviceType = std::string;
using DeviceCategory = std::string;
using DeviceStatus = std::string;

namespace types {
inline constexpr std::string_view kLight = "light";
inline constexpr std::string_view kDimmer = "dimmer";
inline constexpr std::string_view kRGBLight = "rgb_light";
inline constexpr std::string_view kSwitch = "switch";
inline constexpr std::string_view kOutlet = "outlet";
inline constexpr std::string_view kButton = "button";
inline constexpr std::string_view kSelector = "selector";
inline constexpr std::string_view kShutter = "shutter";
inline constexpr std::string_view kDoor = "door";
inline constexpr std::string_view kLock = "lock";
inline constexpr std::string_view kFan = "fan";
inline constexpr std::string_view kScene = "scene";
inline constexpr std::string_view kGroup = "group";
inline constexpr std::string_view kAutomation = "automation";
inline constexpr std::string_view kThermostat = "thermostat";
inline constexpr std::string_view kACUnit = "ac_unit";
inline constexpr std::string_view kHumidifier = "humidifier";
inline constexpr std::string_view kSensorTemp = "sensor_temp";
inline constexpr std::string_view kSensorHumidity = "sensor_humidity";
inline constexpr std::string_view kSensorAir = "sensor_air";
inline constexpr std::string_view kSensorDoor = "sensor_door";
inline constexpr std::string_view kSensorMotion = "sensor_motion";
inline constexpr std::string_view kSensorSmoke = "sensor_smoke";
inline constexpr std::string_view kSensorFlood = "sensor_flood";
inline constexpr std::string_view kAlarmPanel = "alarm_panel";
inline constexpr std::string_view kSensor = "sensor";
inline constexpr std::string_view kSensorPressure = "sensor_pressure";
inline constexpr std::string_view kSensorRain = "sensor_rain";
inline constexpr std::string_view kSensorWind = "sensor_wind";
inline constexpr std::string_view kSensorUV = "sensor_uv";
inline constexpr std::string_view kSensorLux = "sensor_lux";
inline constexpr std::string_view kSensorVisibility = "sensor_visibility";
inline constexpr std::string_view kPowerMeter = "power_meter";
inline constexpr std::string_view kEnergyMeter = "energy_meter";
inline constexpr std::string_view kSolar = "solar";
inline constexpr std::string_view kMediaPlayer = "media_player";
inline constexpr std::string_view kCamera = "camera";
}  // namespace types

namespace category {
inline constexpr std::string_view kLight = "light";
inline constexpr std::string_view kActuator = "actuator";
inline constexpr std::string_view kSensor = "sensor";
inline constexpr std::string_view kClimate = "climate";
inline constexpr std::string_view kWeather = "weather";
inline constexpr std::string_view kEnergy = "energy";
inline constexpr std::string_view kMedia = "media";
inline constexpr std::string_view kScene = "scene";
}  // namespace category

namespace status {
inline constexpr std::string_view kOn = "on";
inline constexpr std::string_view kOff = "off";
inline constexpr std::string_view kUnknown = "unknown";
inline constexpr std::string_view kError = "error";
}  // namespace status

namespace action {
inline constexpr std::string_view kOn = "on";
inline constexpr std::string_view kOff = "off";
inline constexpr std::string_view kToggle = "toggle";
inline constexpr std::string_view kSceneOn = "scene_on";
inline constexpr std::string_view kSceneOff = "scene_off";
inline constexpr std::string_view kSetLevel = "set_level";
inline constexpr std::string_view kSetValue = "set_value";
inline constexpr std::string_view kSetSetpoint = "set_setpoint";
inline constexpr std::string_view kAlarmDisarm = "alarm_disarm";
inline constexpr std::string_view kAlarmArmHome = "alarm_arm_home";
inline constexpr std::string_view kAlarmArmAway = "alarm_arm_away";
// Blinds.
inline constexpr std::string_view kStop = "stop";
inline constexpr std::string_view kOpen = "open";
inline constexpr std::string_view kClose = "close";
// Value: "#rrggbb" text; Params: "brightness" (0-100), optional "white_kelvin" for white lamps.
inline constexpr std::string_view kSetColor = "set_color";
}  // namespace action

// The words of meta::kMeterKind.
namespace meterkind {
// Electricity both ways: taken from the grid and fed back (a smart meter). The device's value is
// the power taken now (W), kPowerReturn the power fed back.
inline constexpr std::string_view kGrid = "grid";
// Electricity used, with the power now as the value (W) where the meter measures it.
inline constexpr std::string_view kElectricity = "electricity";
// Electricity produced (a meter set up as generating: solar panels).
inline constexpr std::string_view kProduction = "production";
inline constexpr std::string_view kGas = "gas";
inline constexpr std::string_view kWater = "water";
// Any other count (pulses, time).
inline constexpr std::string_view kCounter = "counter";
}  // namespace meterkind

struct Device {
  std::string ID;
  std::string Name;
  DeviceType Type;
  DeviceStatus Status;
  core::Value Value;
  std::string Unit;
  Instant LastUpdate;
  std::string Room;
  bool Controllable = false;
  bool Favorite = false;
  int64_t Order = 0;
  std::string Icon;
  MetadataPtr Metadata;  // may be absent
};

using Params = std::map<std::string, core::Value, std::less<>>;

struct DeviceCommand {
  std::string DeviceID;
  std::string Action;
  core::Value Value;
  core::Params Params;  // empty when the action needs none
};

struct DeviceGroup {
  std::string ID;
  std::string Name;
  std::string Room;
  std::vector<std::string> Devices;
  std::string Icon;
};

// A room (a Domoticz room plan): devices name it by ID in Device::Room.
struct Room {
  std::string ID;
  std::string Name;
  bool operator==(const Room&) const = default;
};

struct DeviceEvent {
  Instant Date;
  std::string Value;
  bool operator==(const DeviceEvent&) const = default;
};

// The page category of a device type; every unlisted text (empty included) is "sensor".
std::string_view CategoryOf(std::string_view type);
// True for the types that keep an on/off state of their own.
bool IsStateful(std::string_view type);
// True for the types a user can operate: the stateful ones, push buttons (a command without a
// lasting state) and groups (switched on and off together).
bool IsOperable(std::string_view type);
// True when the device's "raw_status" is a non-empty text other than "Normal".
bool AlarmPanelActive(const Device& d);

// The rooms the devices name, each once, by name; a room's ID is its name. For providers that
// know no room names of their own.
std::vector<Room> RoomsOfDevices(const std::vector<Device>& devices);

// All device types in table order, and the eight categories.
const std::vector<std::string_view>& AllDeviceTypes();
const std::vector<std::string_view>& AllCategories();

}  // namespace velmo::core
