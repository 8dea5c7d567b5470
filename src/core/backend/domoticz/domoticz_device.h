// One device record as the server sends it in a device list, and its conversion into the
// shared Device model. Texts are views into the decoded answer, so a record lives only as long
// as the answer it came from; conversion copies what it keeps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/domoticz/flex_float.h"
#include "models/device.h"
#include "util/error.h"

namespace velmo::domoticz {

struct DomoticzDevice {
  std::string_view Idx;                // "idx"
  std::string_view Name;               // "Name"
  std::string_view Description;        // "Description"
  FlexFloat HardwareID;                // "HardwareID"
  std::string_view HardwareName;       // "HardwareName"
  std::string_view HardwareType;       // "HardwareType"
  std::string_view PlanID;             // "PlanID"
  std::string_view Type;               // "Type"
  std::string_view SubType;            // "SubType"
  std::string_view TypeImg;            // "TypeImg"
  std::string_view Image;              // "Image"
  int64_t CustomImage = 0;             // "CustomImage"
  std::string_view SwitchType;         // "SwitchType"
  int64_t SwitchTypeVal = 0;           // "SwitchTypeVal"
  std::string_view Status;             // "Status"
  std::string_view Data;               // "Data"
  FlexFloat Level;                     // "Level"
  int64_t LevelInt = 0;                // "LevelInt"
  int64_t MaxDimLevel = 0;             // "MaxDimLevel"
  bool HaveDimmer = false;             // "HaveDimmer"
  std::string_view DimmerType;         // "DimmerType"
  std::string_view LevelNames;         // "LevelNames"
  std::string_view LevelActions;       // "LevelActions"
  bool LevelOffHidden = false;         // "LevelOffHidden"
  int64_t SelectorStyle = 0;           // "SelectorStyle"
  FlexFloat Temp;                      // "Temp"
  FlexFloat Humidity;                  // "Humidity"
  std::string_view HumidityStatus;     // "HumidityStatus"
  FlexFloat Barometer;                 // "Barometer"
  FlexFloat DewPoint;                  // "DewPoint"
  int64_t Forecast = 0;                // "Forecast"
  std::string_view ForecastStr;        // "ForecastStr"
  FlexFloat Voltage;                   // "Voltage"
  FlexFloat Current;                   // "Current"
  int64_t SensorType = 0;              // "SensorType"
  std::string_view SensorUnit;         // "svalue1"
  std::string_view LastUpdate;         // "LastUpdate"
  std::optional<double> BatteryLevel;  // "BatteryLevel" (percent; 255: no battery)
  std::optional<double> SignalLevel;   // "SignalLevel" ("-": none)
  bool HardwareDisabled = false;       // "HardwareDisabled"
  int64_t Favorite = 0;                // "Favorite"
  bool Protected = false;              // "Protected"
  int64_t Used = 0;                    // "Used"
  bool IsSubDevice = false;            // "IsSubDevice"
  bool HaveGroupCmd = false;           // "HaveGroupCmd"
  bool HaveTimeout = false;            // "HaveTimeout"
  std::string_view Notifications;      // "Notifications"
  std::string_view Timers;             // "Timers"
  int64_t Trend = 0;                   // "trend"
  FlexFloat AddjValue;                 // "AddjValue"
  FlexFloat AddjMulti;                 // "AddjMulti"
  // Readings of the weather, meter, setpoint and colour kinds. They are read leniently: a value
  // of an unexpected kind is ignored, so a record that decoded before still decodes.
  // A number or numeric text; absent otherwise.
  std::optional<double> Rain;          // "Rain" (mm today)
  std::optional<double> RainRate;      // "RainRate" (mm/h)
  std::optional<double> Direction;     // "Direction" (degrees)
  std::optional<double> Speed;         // "Speed"
  std::optional<double> Gust;          // "Gust"
  std::optional<double> Chill;         // "Chill"
  std::optional<double> Radiation;     // "Radiation"
  std::optional<double> Pressure;      // "Pressure"
  std::optional<double> SetPoint;      // "SetPoint"
  std::optional<double> SetpointMin;   // "min"
  std::optional<double> SetpointMax;   // "max"
  std::optional<double> SetpointStep;  // "step"
  std::string_view DirectionStr;       // "DirectionStr"
  std::string_view Usage;              // "Usage" ("640 Watt")
  std::string_view UsageDeliv;         // "UsageDeliv"
  std::string_view Counter;            // "Counter" ("3581.700", "1241.500 m3")
  std::string_view CounterToday;       // "CounterToday" ("0.820 kWh")
  std::string_view CounterDeliv;       // "CounterDeliv"
  std::string_view CounterDelivToday;  // "CounterDelivToday"
  std::string_view Color;              // "Color" (JSON text)
  std::string_view Quality;            // "Quality"
  std::string_view VUnit;              // "vunit"
  bool ReversePosition = false;        // "ReversePosition"
  bool ReverseState = false;           // "ReverseState"
};

// Scenes and groups number their idx apart from devices: their records get this prefix so
// that scene 1 and light 1 never share an ID, and operations route by it.
inline constexpr std::string_view kScenePrefix = "scene_";
inline bool isSceneID(std::string_view id) {
  return id.starts_with(kScenePrefix);
}

core::Device convertToDevice(const DomoticzDevice& d);
// The same into a fresh record already in place (a device list's next element).
void convertInto(const DomoticzDevice& d, core::Device& out);

struct RecordKind;  // record_kind.h
// convertInto with the record's kind already known (KindOf, or a KindMemo of its answer).
void convertInto(const DomoticzDevice& d, core::Device& out, const RecordKind& kind);

// The record that stands in for an element that could not be decoded; `type` is the element's
// "Type" when readable, so that a broken scene keeps its scene ID.
core::Device errorDevice(std::string_view idx, std::string_view name, std::string_view type,
                         const core::Error& err);

// "21.5 C" gives 21.5 and "°C"; anything but a number, spaces and a word gives the whole text.
std::pair<core::Value, std::string> parseDataField(std::string_view text);

// Base64 (standard, else URL-safe) of names joined by "|"; no names when it does not decode.
std::vector<std::string> decodeLevelNames(std::string_view text);

// "YYYY-MM-DD HH:MM:SS" or "YYYY-MM-DDTHH:MM:SSZ", both read as UTC; otherwise now.
core::Instant parseTime(std::string_view text);

// "YYYY-MM-DD HH:MM:SS" in the given zone, with every field in range; nullopt otherwise.
std::optional<core::Instant> parseServerDate(std::string_view text, core::TimeZoneKind zone);

}  // namespace velmo::domoticz

namespace velmo::domoticz {

// Parses and converts a whole device-list answer, one Device per element of "result" (an
// element that does not decode becomes an error record). Errors name what was wrong with the
// answer itself. `body` may be rewritten when it needs mending (see json_answer.h).
[[nodiscard]] core::Result<std::vector<core::Device>> DecodeDeviceList(std::string& body);

}  // namespace velmo::domoticz
