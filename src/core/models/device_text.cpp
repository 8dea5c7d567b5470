#include "device_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>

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

// "55%" / "55.5%" for a number, nothing for any other kind.
std::string formatHumidity(const Value* v) {
  if (!v) return {};
  auto n = numberText(*v);
  return n ? *n + "%" : std::string();
}

std::string alarmPanelText(const Device& d) {
  if (const std::string* raw = TextOf(d.Metadata, meta::kRawStatus)) {
    if (*raw == "Alert") return "\u26A0 ALERT";
    if (*raw == "Normal") return "Disarmato";
    if (*raw == "Arm Away" || *raw == "Armed Away") return "Armato (Fuori)";
    if (*raw == "Arm Home" || *raw == "Armed Home") return "Armato (Casa)";
  }
  return d.Status == status::kOn ? "Armato" : "Disarmato";
}

constexpr std::string_view kDash = "\u2013";

struct StateWords {
  std::string_view type, on, off;
};

constexpr StateWords kWords[] = {
    {types::kDoor, "Aperta", "Chiusa"},         {types::kLock, "Chiusa", "Aperta"},
    {types::kLight, "Accesa", "Spenta"},        {types::kDimmer, "Accesa", "Spenta"},
    {types::kRGBLight, "Accesa", "Spenta"},     {types::kScene, "Attiva", "Inattiva"},
    {types::kAutomation, "Attiva", "Inattiva"}, {types::kButton, "Premuto", kDash},
    {types::kShutter, "Aperta", "Chiusa"},      {types::kSelector, "Attivo", "Off"},
    {types::kSensorDoor, "Aperta", "Chiusa"},   {types::kSensorFlood, "ALLAGAM.", "OK"},
    {types::kSensorSmoke, "FUMO!", "OK"},       {types::kSensorMotion, "Rilevato", "Assenza"},
};

const StateWords* wordsOf(std::string_view type) {
  for (const auto& w : kWords) {
    if (w.type == type) return &w;
  }
  return nullptr;
}

}  // namespace

std::string_view DeviceOnLabel(std::string_view type) {
  const StateWords* w = wordsOf(type);
  return w ? w->on : "On";
}

std::string_view DeviceOffLabel(std::string_view type) {
  const StateWords* w = wordsOf(type);
  return w ? w->off : "Off";
}

std::string DeviceStateText(const Device& d) {
  if (d.Status == status::kError) return "ERRORE";
  if (d.Type == types::kAlarmPanel) return alarmPanelText(d);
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
