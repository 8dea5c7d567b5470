/*
 * Produces the value line and the time line of a device card. DeviceStateText tries, in order: the
 * error status, the alarm panel, kindText for kinds whose reading holds more than one value, the
 * value with its unit and any humidity, the type's on/off word, and finally a dash. DeviceOnLabel
 * and DeviceOffLabel read the same kWords table as that on/off step, so a card and a control
 * always show the same words. FormatTimeAgo chooses between a time of day and a date, depending on
 * whether the instant falls on today's local date.
 */
#include "device_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "i18n/registry.h"
#include "models/reading_number.h"
#include "util/format.h"

namespace velmo::core {

namespace {

// A number goes through ReadingNumber. A text value is read as a list of numbers only when the
// device has a unit. Anything else is shown by ValueText as it is.
std::string formatValue(const Device& d) {
  if (auto n = ReadingNumber(d.Value)) return std::move(*n);
  if (const std::string* text = TextOf(d.Value); text && !d.Unit.empty()) {
    if (auto numbers = LocalNumberList(*text)) return std::move(*numbers);
  }
  return ValueText(d.Value);
}

// The line of the kinds whose reading is more than one value; nothing for the others.
std::optional<std::string> kindText(const Device& d) {
  const std::string_view type = d.Type;
  // The level comes from a double or an integer value; a text or absent value leaves it empty.
  std::optional<double> level = NumberOf(d.Value);
  if (auto i = IntOf(d.Value)) level = static_cast<double>(*i);
  // A light that carries a level in percent reads like a dimmer: its state first, never a bare
  // "0 %" that says nothing of whether it is on.
  if (type == types::kDimmer || type == types::kRGBLight ||
      (type == types::kLight && d.Unit == "%")) {
    // Off is checked first, so an off dimmer never shows a level. A status that is neither on nor
    // off returns nothing and leaves the choice to the later steps of DeviceStateText.
    if (d.Status == status::kOff) return i18n::T("state.light.off");
    if (d.Status != status::kOn) return std::nullopt;
    // A level of zero or none shows only the on word. For example, status on with value 55 and
    // unit % gives the on word, then 55, then the unit.
    if (level && *level > 0) {
      return WithUnit(i18n::T("state.light.on") + " " + formatValue(d), d.Unit);
    }
    return i18n::T("state.light.on");
  }
  if (type == types::kShutter) {
    const std::string* position = TextOf(d.Metadata, meta::kPositionState);
    // A shutter without a position state falls through to the general path.
    if (!position) return std::nullopt;
    // The " 40 %"-style suffix is built only when the value is numeric.
    const std::string at = level ? WithUnit(" " + formatValue(d), d.Unit) : std::string();
    if (*position == "closed") return i18n::T("state.closed");
    if (*position == "open") return i18n::T("state.open");
    if (*position == "stopped") return i18n::T("state.stopped") + at;
    // Any other position word reads as open, with the level appended.
    return i18n::T("state.open") + at;
  }
  if (type == types::kSensorWind && level) {
    std::string text = WithUnit(formatValue(d), d.Unit);
    if (const std::string* dir = TextOf(d.Metadata, meta::kWindDirection); dir && !dir->empty()) {
      text += ' ';
      text += *dir;
    }
    return text;
  }
  if (type == types::kSensorRain && level) {
    std::string text = WithUnit(formatValue(d), d.Unit);
    if (auto rate = NumberOf(d.Metadata, meta::kRainRate); rate && *rate > 0) {
      // The rate is shown only when it is positive. Its unit is the device unit followed by "/h",
      // or "mm/h" when the device has no unit.
      text += " \u00B7 " + WithUnit(MeterNumber(*rate), (d.Unit.empty() ? "mm" : d.Unit) + "/h");
    }
    return text;
  }
  const auto today = NumberOf(d.Metadata, meta::kToday);
  if (today) {
    const std::string* todayUnit = TextOf(d.Metadata, meta::kTodayUnit);
    const std::string tu = todayUnit ? *todayUnit : std::string();
    // The translated today template is filled with the count and its today unit; the unit is empty
    // when none is given.
    const std::string todayText = Format(i18n::T("state.today"), WithUnit(MeterNumber(*today), tu));
    // Electricity: the power now and today's energy; counters: what they counted today.
    if (d.Unit == "W" && level) return WithUnit(MeterNumber(*level), "W") + " \u00B7 " + todayText;
    return todayText;
  }
  // A meter without a today count shows its level through the meter formatter.
  if (level && (type == types::kEnergyMeter || type == types::kPowerMeter)) {
    return WithUnit(MeterNumber(*level), d.Unit);
  }
  return std::nullopt;
}

// "55 %" / "55.5 %" for a number, nothing for any other kind.
std::string formatHumidity(const Value* v) {
  // No humidity entry, or a non-number one, gives an empty text, so nothing is appended.
  if (!v) return {};
  auto n = ReadingNumber(*v);
  return n ? WithUnit(std::move(*n), "%") : std::string();
}

// The panel's raw status is checked first. With no raw status, or one that is not recognised,
// status on reads as armed and anything else as disarmed.
std::string alarmPanelText(const Device& d) {
  if (const std::string* raw = TextOf(d.Metadata, meta::kRawStatus)) {
    if (*raw == "Alert") return i18n::T("state.alarm.alert");
    if (*raw == "Normal") return i18n::T("state.alarm.disarmed");
    if (*raw == "Arm Away" || *raw == "Armed Away") return i18n::T("state.alarm.away");
    if (*raw == "Arm Home" || *raw == "Armed Home") return i18n::T("state.alarm.home");
  }
  return i18n::T(d.Status == status::kOn ? "state.alarm.armed" : "state.alarm.disarmed");
}

// An en dash, shown when nothing is known.
constexpr std::string_view kDash = "\u2013";

// The translation keys of a type's two state words ("" for the dash).
struct StateWords {
  std::string_view type, on, off;
};

// Types not listed here use the generic "state.on" and "state.off". A button has no off word, so
// its off state shows the dash.
constexpr StateWords kWords[] = {
    {types::kDoor, "state.open", "state.closed"},
    {types::kLock, "state.locked", "state.unlocked"},
    {types::kLight, "state.light.on", "state.light.off"},
    {types::kDimmer, "state.light.on", "state.light.off"},
    {types::kRGBLight, "state.light.on", "state.light.off"},
    {types::kScene, "state.active", "state.inactive"},
    {types::kAutomation, "state.active", "state.inactive"},
    {types::kButton, "state.pressed", ""},
    {types::kShutter, "state.open", "state.closed"},
    {types::kSelector, "state.selector.on", "state.off"},
    {types::kSensorDoor, "state.open", "state.closed"},
    {types::kSensorFlood, "state.flood", "state.ok"},
    {types::kSensorSmoke, "state.smoke", "state.ok"},
    {types::kSensorMotion, "state.motion", "state.no_motion"},
    {types::kSensorLux, "state.dark", "state.bright"},
};

std::string_view word(std::string_view key) {
  return key.empty() ? kDash : i18n::TView(key);
}

// The first entry with a matching type wins; a type not in the table gives null.
const StateWords* wordsOf(std::string_view type) {
  for (const auto& w : kWords) {
    if (w.type == type) return &w;
  }
  return nullptr;
}

}  // namespace

std::string_view DeviceOnLabel(std::string_view type) {
  const StateWords* w = wordsOf(type);
  return word(w ? w->on : "state.on");
}

std::string_view DeviceOffLabel(std::string_view type) {
  const StateWords* w = wordsOf(type);
  return word(w ? w->off : "state.off");
}

std::string DeviceStateText(const Device& d) {
  if (d.Status == status::kError) return i18n::T("state.error");
  if (d.Type == types::kAlarmPanel) return alarmPanelText(d);
  if (auto text = kindText(d)) return std::move(*text);
  // The humidity follows the value after two spaces and a droplet.
  if (!IsAbsent(d.Value)) {
    std::string text = WithUnit(formatValue(d), d.Unit);
    const std::string humidity = formatHumidity(Lookup(d.Metadata, meta::kHumidity));
    if (!humidity.empty()) {
      text += "  \U0001F4A7";
      text += humidity;
    }
    return text;
  }
  // These on/off words are reached only when there is no value to show.
  if (d.Status == status::kOn) return std::string(DeviceOnLabel(d.Type));
  if (d.Status == status::kOff) return std::string(DeviceOffLabel(d.Type));
  return std::string(kDash);
}

std::string FormatTimeAgo(const Instant& t, const Clock& clock) {
  // The zero instant gives an empty line.
  if (t.IsZero()) return {};
  const CivilTime when = t.Civil();
  // The instant's date is read in its own zone, and today's date in the local zone.
  const CivilTime today = clock.Now().In(TimeZoneKind::Local).Civil();
  // Written digit by digit: every card's time is formatted again at each of its changes.
  auto digits = [](std::string& out, int v, int width) {
    v = std::clamp(v, 0, width == 4 ? 9999 : 99);
    char d[4];
    for (int i = width - 1; i >= 0; --i, v /= 10)
      d[i] = static_cast<char>('0' + v % 10);
    out.append(d, static_cast<size_t>(width));
  };
  std::string out;
  // On the same day the line is HH:MM:SS; otherwise it is DD/MM/YYYY.
  if (SameDay(when, today)) {
    digits(out, when.hour, 2);
    out += ':';
    digits(out, when.minute, 2);
    out += ':';
    digits(out, when.second, 2);
  } else {
    digits(out, when.day, 2);
    out += '/';
    digits(out, when.month, 2);
    out += '/';
    digits(out, when.year, 4);
  }
  return out;
}

}  // namespace velmo::core
