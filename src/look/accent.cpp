/*
 * Picks the accent colour of a device card from its type, its on status and some of its metadata.
 * DeviceAccent tries a fixed sequence of special cases first. It then falls back to the kAccents
 * table, and finally to the theme's placeholder colour. Several choices depend on the current
 * theme through backgroundIsDark, so the result can change when the theme does.
 */
#include "look/accent.h"

#include <QString>

#include <algorithm>
#include <string_view>

#include "look/theme.h"

namespace velmo::look {

namespace {

struct Rgb {
  int r, g, b;
  QColor color() const { return QColor(r, g, b); }
};

// WhenOn rows colour a device only while its status is on; Always rows colour it in any status.
enum class AccentRule { WhenOn, Always, Special };

struct AccentRow {
  std::string_view type;
  AccentRule rule;
  Rgb rgb;
};

constexpr AccentRow kAccents[] = {
    {core::types::kLight, AccentRule::WhenOn, {255, 193, 7}},
    {core::types::kDimmer, AccentRule::WhenOn, {255, 152, 0}},
    {core::types::kRGBLight, AccentRule::WhenOn, {233, 30, 99}},
    {core::types::kSwitch, AccentRule::WhenOn, {56, 142, 60}},
    {core::types::kOutlet, AccentRule::WhenOn, {2, 136, 209}},
    {core::types::kShutter, AccentRule::WhenOn, {121, 85, 72}},
    {core::types::kDoor, AccentRule::WhenOn, {230, 81, 0}},
    {core::types::kLock, AccentRule::WhenOn, {0, 137, 123}},
    {core::types::kFan, AccentRule::WhenOn, {0, 151, 167}},
    {core::types::kThermostat, AccentRule::WhenOn, {244, 81, 30}},
    {core::types::kHumidifier, AccentRule::WhenOn, {3, 155, 229}},
    {core::types::kACUnit, AccentRule::WhenOn, {3, 155, 229}},
    {core::types::kMediaPlayer, AccentRule::WhenOn, {94, 53, 177}},
    {core::types::kScene, AccentRule::WhenOn, {0, 121, 107}},
    {core::types::kGroup, AccentRule::WhenOn, {0, 121, 107}},
    {core::types::kAutomation, AccentRule::WhenOn, {0, 121, 107}},
    {core::types::kSelector, AccentRule::WhenOn, {57, 73, 171}},
    {core::types::kSensorMotion, AccentRule::WhenOn, {255, 87, 34}},
    {core::types::kSensorDoor, AccentRule::WhenOn, {198, 40, 40}},
    {core::types::kButton, AccentRule::Always, {84, 110, 122}},
    {core::types::kCamera, AccentRule::Always, {55, 71, 79}},
    {core::types::kSolar, AccentRule::Always, {253, 216, 53}},
    {core::types::kPowerMeter, AccentRule::Always, {251, 140, 0}},
    {core::types::kEnergyMeter, AccentRule::Always, {251, 140, 0}},
    {core::types::kSensorPressure, AccentRule::Always, {96, 125, 139}},
    {core::types::kSensorAir, AccentRule::Always, {76, 175, 80}},
    {core::types::kSensorLux, AccentRule::Always, {255, 214, 0}},
    {core::types::kSensorUV, AccentRule::Always, {156, 39, 176}},
    {core::types::kSensorRain, AccentRule::Always, {33, 150, 243}},
    {core::types::kSensorWind, AccentRule::Always, {100, 181, 246}},
    {core::types::kSensorVisibility, AccentRule::Always, {38, 166, 154}},
};

constexpr Rgb kAlertRed{183, 28, 28};
constexpr Rgb kArmedRed{198, 40, 40};
constexpr Rgb kArmedHomeOrange{245, 124, 0};
constexpr Rgb kDisarmedGreen{56, 142, 60};
constexpr Rgb kClearGreen{76, 175, 80};

QColor alarmPanelAccent(const core::Device& d) {
  // The raw status text is matched first, accepting both spellings of each arming state. Any other
  // text, or none, falls back to the on status: on gives armed red, off gives disarmed green.
  if (const std::string* raw = core::TextOf(d.Metadata, core::meta::kRawStatus)) {
    if (*raw == "Alert") return kAlertRed.color();
    if (*raw == "Arm Away" || *raw == "Armed Away") return kArmedRed.color();
    if (*raw == "Arm Home" || *raw == "Armed Home") return kArmedHomeOrange.color();
  }
  return d.Status == core::status::kOn ? kArmedRed.color() : kDisarmedGreen.color();
}

bool backgroundIsDark() {
  // Only the red channel of the background is tested, on the 16-bit scale. An 8-bit red of 40
  // becomes 40*257 = 10280, which is under 0x8000, so that background counts as dark.
  return CurrentTheme().background.rgba64().red() < 0x8000;
}

}  // namespace

QColor DeviceAccent(const core::Device& d) {
  const bool on = d.Status == core::status::kOn;
  // The order of these checks decides ties. Alarm panels, flood and smoke sensors and temperature
  // sensors return before the alert-level check. That check then applies to any other type
  // carrying the metadata, ahead of the type table.
  if (d.Type == core::types::kAlarmPanel) return alarmPanelAccent(d);
  if (d.Type == core::types::kSensorFlood || d.Type == core::types::kSensorSmoke) {
    return on ? kAlertRed.color() : kClearGreen.color();
  }
  if (d.Type == core::types::kSensorTemp) return colorTemp();
  // An alert sensor shows its level's colour; a colour lamp that is on, its own colour.
  if (auto level = core::IntOf(d.Metadata, core::meta::kAlertLevel)) {
    static constexpr Rgb kLevels[] = {
        {120, 144, 156}, {67, 160, 71}, {253, 216, 53}, {251, 140, 0}, {229, 57, 53}};
    // Levels outside 0..4 are clamped: level 7 uses the last colour and level -2 the first.
    return kLevels[std::clamp<int64_t>(*level, 0, 4)].color();
  }
  if (d.Type == core::types::kRGBLight && on) {
    if (const std::string* hex = core::TextOf(d.Metadata, core::meta::kColor)) {
      const QColor c(QString::fromStdString(*hex));
      // Colour text that does not parse falls through, so a lamp that is on gets its table accent
      // instead.
      if (c.isValid()) return c;
    }
  }
  if (d.Type == core::types::kSensorHumidity) return colorHumidity();
  // The darkest accents get a lighter shade on a dark background, to stay readable.
  if (on && backgroundIsDark()) {
    if (d.Type == core::types::kShutter) return QColor(188, 143, 124);
    if (d.Type == core::types::kSelector) return QColor(140, 158, 255);
  }
  for (const auto& a : kAccents) {
    // Only the first row with the device's type counts. An off device with a WhenOn row stops the
    // search and gets the placeholder, as does a type that is not listed.
    if (a.type != d.Type) continue;
    if (a.rule == AccentRule::Always || on) return a.rgb.color();
    break;
  }
  return ThemeColor(ColorName::Placeholder);
}

QColor colorTemp() {
  // The background counts as dark when it equals the dark theme's background, or when its red
  // channel is below half.
  const bool dark = CurrentTheme().background == DarkTheme().background || backgroundIsDark();
  return dark ? QColor(100, 181, 246) : QColor(21, 101, 192);
}

QColor colorHumidity() {
  return backgroundIsDark() ? QColor(79, 195, 247) : QColor(30, 136, 229);
}

QColor cardBgColor() {
  return ThemeColor(ColorName::Button);
}

}  // namespace velmo::look
