/*
 * Picks an icon name for a device from two fixed tables. IconNameOf passes the type, the status
 * word and the metadata image name. An image name with an entry in kImageRules decides first;
 * otherwise the type is looked up in kTypeRules, and a type found in neither table gives "sensor".
 * Matching is exact and case-sensitive, which is why some images appear in two spellings. Every
 * name returned points into a string literal, so the returned views stay valid.
 */
#include "models/device_icon.h"

namespace velmo::core {

namespace {

struct ImageRule {
  std::string_view image;
  std::string_view on;   // icon when the status is exactly "on"
  std::string_view off;  // otherwise
};

// Many entries name the same icon twice; only entries whose two names differ depend on the status.
constexpr ImageRule kImageRules[] = {
    {"tv", "tv", "tv"},
    {"uv", "uv", "uv"},
    {"hue", "hue", "hue"},
    {"lux", "lux", "lux"},
    {"fan", "fan", "fan"},
    {"gas", "gas", "gas"},
    {"rain", "rain", "rain"},
    {"text", "info", "info"},
    {"info", "info", "info"},
    {"wind", "wind_direction", "wind_direction"},
    {"push", "button", "button"},
    {"pushoff", "button", "button"},
    {"leaf", "leaf", "leaf"},
    {"door", "door_sensor_open", "door_sensor_closed"},
    {"fire", "fire", "fire"},
    {"smoke", "smoke", "smoke"},
    {"usage", "watt", "watt"},
    {"power", "watt", "watt"},
    {"group", "group", "group"},
    {"alarm", "keypad", "keypad"},
    {"panel", "keypad", "keypad"},
    {"keypad", "keypad", "keypad"},
    {"security", "keypad", "keypad"},
    {"alarm_panel", "keypad", "keypad"},
    {"alert", "alert", "alert"},
    {"Alert", "alert", "alert"},
    {"hardware", "percentage", "percentage"},
    {"air", "air", "air"},
    {"dusk", "dusk", "dusk"},
    {"scale", "scale", "scale"},
    {"gauge", "barometer", "barometer"},
    {"Speaker", "speaker", "speaker"},
    {"distance", "distance", "distance"},
    {"moisture", "irrigation", "irrigation"},
    {"radiation", "radiation", "radiation"},
    {"clock", "clock", "clock"},
    {"scene", "scene", "scene"},
    {"siren", "siren", "siren"},
    {"water", "water", "water"},
    {"phone", "phone", "phone"},
    {"Light", "light_on", "light_off"},
    {"lightbulb", "light_on", "light_off"},
    {"lightbulb_on", "light_on", "light_off"},
    {"lightbulb_off", "light_on", "light_off"},
    {"motion", "motion_on", "motion_off"},
    {"switch", "switch_on", "switch_off"},
    {"laptop", "laptop", "laptop"},
    {"blinds", "shutter_open", "shutter_closed"},
    {"blinds_stop", "shutter_open", "shutter_closed"},
    {"blinds_inverted", "shutter_open", "shutter_closed"},
    {"blinds_percentage", "shutter_open", "shutter_closed"},
    {"dimmer", "dimmer", "dimmer"},
    {"speaker", "speaker", "speaker"},
    {"voltage", "voltage", "voltage"},
    {"heating", "heating", "heating"},
    {"printer", "printer", "printer"},
    {"counter", "counter", "counter"},
    {"current", "ampere", "ampere"},
    {"contact", "contact_open", "contact_closed"},
    {"cooling", "cooling", "cooling"},
    {"computer", "computer", "computer"},
    {"doorbell", "doorbell", "doorbell"},
    {"humidity", "humidity", "humidity"},
    {"harddisk", "harddisk", "harddisk"},
    {"selector", "selector", "selector"},
    {"fireplace", "fireplace", "fireplace"},
    {"amplifier", "amplifier", "amplifier"},
    {"barometer", "barometer", "barometer"},
    {"irrigation", "irrigation", "irrigation"},
    {"percentage", "percentage", "percentage"},
    {"visibility", "visibility", "visibility"},
    {"freezemeter", "freeze", "freeze"},
    {"temperature", "temp", "temp"},
    {"power_toggle", "power_toggle_on", "power_toggle_off"},
};

// None keeps one icon whatever the state, and On needs the status to be exactly on. Lit also
// treats an unknown status as on, so a light whose state is not known is drawn lit.
enum class StateRule { None, On, Lit };

struct TypeRule {
  std::string_view type;
  StateRule rule;
  std::string_view on;   // icon when the rule holds
  std::string_view off;  // otherwise
};

// For locks the on state maps to the closed lock, while for doors it maps to the open door.
constexpr TypeRule kTypeRules[] = {
    {types::kLight, StateRule::Lit, "light_on", "light_off"},
    {types::kDimmer, StateRule::Lit, "dimmer_on", "dimmer_off"},
    {types::kSwitch, StateRule::Lit, "switch_on", "switch_off"},
    {types::kShutter, StateRule::Lit, "shutter_open", "shutter_closed"},
    {types::kDoor, StateRule::On, "door_open", "door_closed"},
    {types::kLock, StateRule::On, "lock_closed", "lock_open"},
    {types::kSensorDoor, StateRule::On, "door_sensor_open", "door_sensor_closed"},
    {types::kMediaPlayer, StateRule::On, "media_on", "media_off"},
    {types::kSensorMotion, StateRule::On, "motion_on", "motion_off"},
    {types::kFan, StateRule::None, "fan", "fan"},
    {types::kScene, StateRule::None, "scene", "scene"},
    {types::kSolar, StateRule::None, "solar", "solar"},
    {types::kGroup, StateRule::None, "group", "group"},
    {types::kOutlet, StateRule::None, "outlet", "outlet"},
    {types::kButton, StateRule::None, "button", "button"},
    {types::kCamera, StateRule::None, "camera", "camera"},
    {types::kACUnit, StateRule::None, "ac", "ac"},
    {types::kSelector, StateRule::None, "selector", "selector"},
    {types::kRGBLight, StateRule::None, "rgb", "rgb"},
    {types::kSensorUV, StateRule::None, "uv", "uv"},
    {types::kSensorAir, StateRule::None, "air", "air"},
    {types::kSensorLux, StateRule::None, "lux", "lux"},
    {types::kThermostat, StateRule::None, "thermostat", "thermostat"},
    {types::kAutomation, StateRule::None, "automation", "automation"},
    {types::kHumidifier, StateRule::None, "humidifier", "humidifier"},
    {types::kSensorRain, StateRule::None, "rain", "rain"},
    {types::kSensorTemp, StateRule::None, "temp", "temp"},
    {types::kSensorWind, StateRule::None, "wind", "wind"},
    {types::kAlarmPanel, StateRule::None, "keypad", "keypad"},
    {types::kPowerMeter, StateRule::None, "power", "power"},
    {types::kSensorFlood, StateRule::None, "flood", "flood"},
    {types::kSensorSmoke, StateRule::None, "smoke", "smoke"},
    {types::kEnergyMeter, StateRule::None, "energy", "energy"},
    {types::kSensorHumidity, StateRule::None, "humidity", "humidity"},
    {types::kSensorPressure, StateRule::None, "pressure", "pressure"},
    {types::kSensorVisibility, StateRule::None, "visibility", "visibility"},
};

}  // namespace

// Scans the table in order and stops at the first entry with the same type. A type with no entry
// falls through to the generic "sensor".
std::string_view DeviceIconName(std::string_view type, std::string_view status) {
  const bool on = status == status::kOn;
  const bool lit = on || status == status::kUnknown;
  for (const auto& r : kTypeRules) {
    if (r.type != type) continue;
    switch (r.rule) {
      case StateRule::None:
        return r.on;
      case StateRule::On:
        return on ? r.on : r.off;
      case StateRule::Lit:
        return lit ? r.on : r.off;
    }
  }
  return "sensor";
}

// An image match takes the on icon only when the status is exactly on, so, unlike the Lit type
// rule, an unknown status gives the off icon here.
std::string_view DeviceIconNameResolved(std::string_view type, std::string_view status,
                                        std::string_view imageName) {
  const bool on = status == status::kOn;
  for (const auto& r : kImageRules) {
    if (r.image == imageName) return on ? r.on : r.off;
  }
  return DeviceIconName(type, status);
}

std::string_view IconNameOf(const Device& d) {
  // A missing image entry becomes an empty view. No image rule has an empty name, so the type then
  // decides.
  const std::string* img = TextOf(d.Metadata, meta::kTypeImg);
  return DeviceIconNameResolved(d.Type, d.Status,
                                img != nullptr ? std::string_view(*img) : std::string_view());
}

}  // namespace velmo::core
