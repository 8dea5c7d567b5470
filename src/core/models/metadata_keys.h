// The vocabulary of metadata keys every backend writes and every part reads.
#pragma once

#include <array>
#include <string_view>

namespace velmo::core {

namespace meta {
inline constexpr std::string_view kRawStatus = "raw_status";
inline constexpr std::string_view kTypeImg = "type_img";
inline constexpr std::string_view kHumidity = "humidity";
inline constexpr std::string_view kHumidityStatus = "humidity_status";
inline constexpr std::string_view kBarometer = "barometer";
inline constexpr std::string_view kDewPoint = "dew_point";
inline constexpr std::string_view kForecast = "forecast";
inline constexpr std::string_view kTrend = "trend";
inline constexpr std::string_view kHardwareID = "hardware_id";
inline constexpr std::string_view kHardwareName = "hardware_name";
inline constexpr std::string_view kDomoticzType = "domoticz_type";
inline constexpr std::string_view kSubType = "sub_type";
inline constexpr std::string_view kSwitchType = "switch_type";
inline constexpr std::string_view kSwitchTypeVal = "switch_type_val";
inline constexpr std::string_view kImage = "image";
inline constexpr std::string_view kCustomImage = "custom_image";
inline constexpr std::string_view kFavorite = "favorite";
inline constexpr std::string_view kProtected = "protected";
inline constexpr std::string_view kMaxDimLevel = "max_dim_level";
inline constexpr std::string_view kSelectorLevels = "selector_levels";
inline constexpr std::string_view kSelectorCurrent = "selector_current";
inline constexpr std::string_view kLevelOffHidden = "level_off_hidden";
inline constexpr std::string_view kSelectorStyle = "selector_style";
inline constexpr std::string_view kColor = "color";
inline constexpr std::string_view kTarget = "target";
inline constexpr std::string_view kCurrent = "current";
inline constexpr std::string_view kBattery = "battery";
inline constexpr std::string_view kTotalKWh = "total_kwh";
// Display facts of the weather and meter kinds. Wind: compass text ("WSW"), bearing in degrees,
// gust and chill (numbers, the speed's unit and °C). Rain: rate in mm/h. Meters: today's amount
// and its unit ("kWh", "m³", "L"), the total counter and its unit, the power fed back in W.
inline constexpr std::string_view kWindDirection = "wind_direction";
inline constexpr std::string_view kWindBearing = "wind_bearing";
inline constexpr std::string_view kGust = "gust";
inline constexpr std::string_view kChill = "chill";
inline constexpr std::string_view kRainRate = "rain_rate";
inline constexpr std::string_view kToday = "today";
inline constexpr std::string_view kTodayUnit = "today_unit";
inline constexpr std::string_view kCounterTotal = "counter_total";
inline constexpr std::string_view kCounterUnit = "counter_unit";
inline constexpr std::string_view kPowerReturn = "power_return";
// Energy fed back today (in the today unit), when not zero.
inline constexpr std::string_view kTodayReturn = "today_return";
// A temperature the device measures beside its main reading (wind sensors), in °C.
inline constexpr std::string_view kTemperature = "temperature";
// Battery charge in percent (integer 0-100) and the radio's signal level (integer); absent where
// the server says the device has none.
inline constexpr std::string_view kBatteryLevel = "battery_level";
inline constexpr std::string_view kSignalLevel = "signal_level";
// Alert sensors: the server's level, 0 (none) to 4 (red). Air quality: the server's word.
inline constexpr std::string_view kAlertLevel = "alert_level";
inline constexpr std::string_view kQuality = "quality";
// What the controls read. kLevel: the level in 0-100 (brightness, blinds position, selector
// level number) even when the device is off.
inline constexpr std::string_view kLevel = "level";
// Blinds: "open", "closed", "stopped" or "partly"; true when the server inverts the position;
// true when the blinds accept "stop".
inline constexpr std::string_view kPositionState = "position_state";
inline constexpr std::string_view kInverted = "inverted";
inline constexpr std::string_view kCanStop = "can_stop";
// Setpoints: the range and step the device accepts (numbers).
inline constexpr std::string_view kSetpointMin = "setpoint_min";
inline constexpr std::string_view kSetpointMax = "setpoint_max";
inline constexpr std::string_view kSetpointStep = "setpoint_step";
// Colour lamps: "rgb", "rgbw", "rgbww", "white" (temperature only) or "cw".
inline constexpr std::string_view kColorMode = "color_mode";
// Meters: what the meter counts, where the backend knows (a meterkind word).
inline constexpr std::string_view kMeterKind = "meter_kind";

// Every key above. A key added above belongs here too: one missing here still works, but a map
// read from a file keeps its own copy of it, found under a lock.
inline constexpr auto kAll = std::to_array<std::string_view>({
    kRawStatus,   kTypeImg,        kHumidity,        kHumidityStatus, kBarometer,     kDewPoint,
    kForecast,    kTrend,          kHardwareID,      kHardwareName,   kDomoticzType,  kSubType,
    kSwitchType,  kSwitchTypeVal,  kImage,           kCustomImage,    kFavorite,      kProtected,
    kMaxDimLevel, kSelectorLevels, kSelectorCurrent, kLevelOffHidden, kSelectorStyle, kColor,
    kTarget,      kCurrent,        kBattery,         kTotalKWh,       kWindDirection, kWindBearing,
    kGust,        kChill,          kRainRate,        kToday,          kTodayUnit,     kCounterTotal,
    kCounterUnit, kPowerReturn,    kTodayReturn,     kTemperature,    kBatteryLevel,  kSignalLevel,
    kAlertLevel,  kQuality,        kLevel,           kPositionState,  kInverted,      kCanStop,
    kSetpointMin, kSetpointMax,    kSetpointStep,    kColorMode,      kMeterKind,
});
}  // namespace meta

}  // namespace velmo::core
