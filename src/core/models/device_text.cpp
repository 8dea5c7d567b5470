#include "device_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "i18n/registry.h"
#include "util/format.h"

namespace velmo::core {

namespace {

// A double that is a whole number inside the int64 range, as that integer.
std::optional<int64_t> wholeNumber(double v) {
  // 2^63 is exactly representable; anything at or beyond it (and NaN) is not a valid int64.
  constexpr double kLimit = 9223372036854775808.0;
  if (!(v >= -kLimit && v < kLimit)) return std::nullopt;
  const auto i = static_cast<int64_t>(v);
  if (static_cast<double>(i) != v) return std::nullopt;
  return i;
}

std::string oneDecimal(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[512];
  const int n = std::snprintf(buf, sizeof buf, "%.1f", v);
  return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

// A number as the value line shows it ("20", "21.5"); nothing for any other kind.
std::optional<std::string> numberText(const Value& v) {
  if (auto i = IntOf(v)) return ToText(*i);
  const auto d = NumberOf(v);
  if (!d) return std::nullopt;
  if (auto whole = wholeNumber(*d)) return ToText(*whole);
  return oneDecimal(*d);
}

std::string formatValue(const Value& v) {
  if (auto n = numberText(v)) return std::move(*n);
  return ValueText(v);
}

// A meter's number: up to three decimals, trailing zeros dropped ("0.82", "0.012", "1526.1").
std::string meterNumber(double v) {
  if (!std::isfinite(v)) return oneDecimal(v);
  char buf[512];
  const int n = std::snprintf(buf, sizeof buf, "%.3f", v);
  std::string s(buf, n > 0 ? static_cast<size_t>(n) : 0);
  while (s.ends_with('0'))
    s.pop_back();
  if (s.ends_with('.')) s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

std::string withUnit(std::string text, std::string_view unit) {
  if (!unit.empty()) {
    text += ' ';
    text += unit;
  }
  return text;
}

// The line of the kinds whose reading is more than one value; nothing for the others.
std::optional<std::string> kindText(const Device& d) {
  const std::string_view type = d.Type;
  std::optional<double> level = NumberOf(d.Value);
  if (auto i = IntOf(d.Value)) level = static_cast<double>(*i);
  // A light that carries a level in percent reads like a dimmer: its state first, never a bare
  // "0 %" that says nothing of whether it is on.
  if (type == types::kDimmer || type == types::kRGBLight ||
      (type == types::kLight && d.Unit == "%")) {
    if (d.Status == status::kOff) return i18n::T("state.light.off");
    if (d.Status != status::kOn) return std::nullopt;
    if (level && *level > 0) {
      return withUnit(i18n::T("state.light.on") + " " + formatValue(d.Value), d.Unit);
    }
    return i18n::T("state.light.on");
  }
  if (type == types::kShutter) {
    const std::string* position = TextOf(d.Metadata, meta::kPositionState);
    if (!position) return std::nullopt;
    const std::string at = level ? withUnit(" " + formatValue(d.Value), d.Unit) : std::string();
    if (*position == "closed") return i18n::T("state.closed");
    if (*position == "open") return i18n::T("state.open");
    if (*position == "stopped") return i18n::T("state.stopped") + at;
    return i18n::T("state.open") + at;
  }
  if (type == types::kSensorWind && level) {
    std::string text = withUnit(formatValue(d.Value), d.Unit);
    if (const std::string* dir = TextOf(d.Metadata, meta::kWindDirection); dir && !dir->empty()) {
      text += ' ';
      text += *dir;
    }
    return text;
  }
  if (type == types::kSensorRain && level) {
    std::string text = withUnit(formatValue(d.Value), d.Unit);
    if (auto rate = NumberOf(d.Metadata, meta::kRainRate); rate && *rate > 0) {
      text += " \u00B7 " + meterNumber(*rate) + "/h";
    }
    return text;
  }
  const auto today = NumberOf(d.Metadata, meta::kToday);
  if (today) {
    const std::string* todayUnit = TextOf(d.Metadata, meta::kTodayUnit);
    const std::string tu = todayUnit ? *todayUnit : std::string();
    // Electricity: the power now and today's energy; counters: what they counted today.
    if (d.Unit == "W" && level) {
      // Written tight: both readings fit the narrowest card.
      return meterNumber(*level) + "W \u00B7 " + meterNumber(*today) + tu;
    }
    return Format(i18n::T("state.today"), withUnit(meterNumber(*today), tu));
  }
  if (level && (type == types::kEnergyMeter || type == types::kPowerMeter)) {
    return withUnit(meterNumber(*level), d.Unit);
  }
  return std::nullopt;
}

// "55%" / "55.5%" for a number, nothing for any other kind.
std::string formatHumidity(const Value* v) {
  if (!v) return {};
  auto n = numberText(*v);
  return n ? *n + "%" : std::string();
}

std::string alarmPanelText(const Device& d) {
  if (const std::string* raw = TextOf(d.Metadata, meta::kRawStatus)) {
    if (*raw == "Alert") return i18n::T("state.alarm.alert");
    if (*raw == "Normal") return i18n::T("state.alarm.disarmed");
    if (*raw == "Arm Away" || *raw == "Armed Away") return i18n::T("state.alarm.away");
    if (*raw == "Arm Home" || *raw == "Armed Home") return i18n::T("state.alarm.home");
  }
  return i18n::T(d.Status == status::kOn ? "state.alarm.armed" : "state.alarm.disarmed");
}

constexpr std::string_view kDash = "\u2013";

// The translation keys of a type's two state words ("" for the dash).
struct StateWords {
  std::string_view type, on, off;
};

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
  if (!IsAbsent(d.Value)) {
    std::string text = formatValue(d.Value);
    if (!d.Unit.empty()) {
      text += ' ';
      text += d.Unit;
    }
    const std::string humidity = formatHumidity(Lookup(d.Metadata, meta::kHumidity));
    if (!humidity.empty()) {
      text += "  \U0001F4A7";
      text += humidity;
    }
    return text;
  }
  if (d.Status == status::kOn) return std::string(DeviceOnLabel(d.Type));
  if (d.Status == status::kOff) return std::string(DeviceOffLabel(d.Type));
  return std::string(kDash);
}

std::string FormatTimeAgo(const Instant& t, const Clock& clock) {
  if (t.IsZero()) return {};
  const CivilTime when = t.Civil();
  const CivilTime today = clock.Now().In(TimeZoneKind::Local).Civil();
  char buf[64];
  int n;
  if (when.year == today.year && when.month == today.month && when.day == today.day) {
    n = std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", when.hour, when.minute, when.second);
  } else {
    n = std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", when.day, when.month, when.year);
  }
  return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

}  // namespace velmo::core
