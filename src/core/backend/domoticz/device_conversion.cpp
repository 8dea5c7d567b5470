#include <algorithm>
#include <boost/container/small_vector.hpp>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

#include "backend/domoticz/domoticz_device.h"
#include "backend/domoticz/json_answer.h"
#include "backend/domoticz/record_kind.h"
#include "backend/domoticz/type_mapping.h"
#include "util/format.h"
#include "util/text.h"

namespace velmo::domoticz {

using core::Device;
using core::Instant;
using core::Metadata;
using core::TimeZoneKind;
using core::Value;
namespace types = core::types;
namespace status = core::status;
namespace meta = core::meta;

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

struct NumberPrefix {
  double value;
  size_t end;  // index after the number
};

// A decimal number at the start of `s` after leading spaces: sign, digits with an optional
// fraction, optional exponent. An exponent letter without digits, or a number beyond the
// range of a double, reads as no number.
std::optional<NumberPrefix> ReadNumber(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsSpace(s[i]))
    ++i;
  const size_t start = i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const size_t digits = i;
  while (i < s.size() && IsDigit(s[i]))
    ++i;
  size_t mantissa = i - digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    const size_t f = i;
    while (i < s.size() && IsDigit(s[i]))
      ++i;
    mantissa += i - f;
  }
  if (mantissa == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const size_t x = i;
    while (i < s.size() && IsDigit(s[i]))
      ++i;
    if (i == x) return std::nullopt;
  }
  const char* b = s.data() + start;
  if (*b == '+') ++b;
  double d = 0;
  auto [p, ec] = std::from_chars(b, s.data() + i, d);
  if (ec != std::errc() || p != s.data() + i || !std::isfinite(d)) return std::nullopt;
  return NumberPrefix{d + 0.0, i};
}

std::string_view UnitForWord(std::string_view w) {
  if (w == "C") return "°C";
  if (w == "F") return "°F";
  if (w == "Watt") return "W";
  if (w == "Lux" || w == "lux") return "lx";
  if (w == "m3") return "m³";
  if (w == "Liter" || w == "liter" || w == "l") return "L";
  if (w == "Watt/m2") return "W/m²";
  if (w == "Bar") return "bar";
  return w;  // kWh, hPa, mm, m/s, km/h, %, A, V and unknown words read as they are
}

std::string_view StatusOf(std::string_view s) {
  if (s == "On" || s == "Open" || s == "Alert" || s == "Arm Home" || s == "Arm Away" ||
      s == "Armed Home" || s == "Armed Away") {
    return status::kOn;
  }
  if (s == "Off" || s == "Closed" || s == "Normal") return status::kOff;
  return status::kUnknown;
}

// The two digits at `at` as a number; 100 when either is not a digit.
inline int TwoDigits(std::string_view s, size_t at) {
  const unsigned a = static_cast<unsigned char>(s[at]) - '0';
  const unsigned b = static_cast<unsigned char>(s[at + 1]) - '0';
  return a < 10 && b < 10 ? static_cast<int>(a * 10 + b) : 100;
}

int DaysInMonth(int y, int m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

// "YYYY-MM-DD" then `sep` then "HH:MM:SS", then `tail`, nothing else; fields in range.
std::optional<Instant> ParseStamp(std::string_view s, char sep, std::string_view tail,
                                  TimeZoneKind zone) {
  if (s.size() != 19 + tail.size() || s.substr(19) != tail) return std::nullopt;
  if (s[4] != '-' || s[7] != '-' || s[10] != sep || s[13] != ':' || s[16] != ':') {
    return std::nullopt;
  }
  const int y1 = TwoDigits(s, 0), y2 = TwoDigits(s, 2), mo = TwoDigits(s, 5), d = TwoDigits(s, 8),
            h = TwoDigits(s, 11), mi = TwoDigits(s, 14), se = TwoDigits(s, 17);
  // Every field read, then one test: each record of every list has a time.
  if (std::max({y1, y2, mo, d, h, mi, se}) > 99) return std::nullopt;
  const int y = y1 * 100 + y2;
  if (mo < 1 || mo > 12 || h > 23 || mi > 59 || se > 59 || d < 1) return std::nullopt;
  // An Instant counts nanoseconds since 1970 in 64 bits (years 1677 to 2262): a year outside
  // that would overflow, so it reads as no date.
  if (y < 1678 || y > 2261) return std::nullopt;
  if (d > DaysInMonth(y, mo)) return std::nullopt;
  return Instant::FromCivil(y, mo, d, h, mi, se, zone);
}

// Scenes and groups number their idx apart from devices: their IDs carry kScenePrefix.
void SetRecordID(std::string& id, std::string_view idx, std::string_view type) {
  if (type == "Scene" || type == "Group") {
    id = std::string(kScenePrefix) + std::string(idx);
  } else {
    core::SetText(id, idx);
  }
}

}  // namespace

std::pair<Value, std::string> parseDataField(std::string_view text) {
  if (auto n = ReadNumber(text)) {
    // "87.5%": a percentage sign may follow the number without a space.
    if (text.substr(n->end) == "%") return {Value(n->value), std::string("%")};
    size_t i = n->end;
    const size_t spaces = i;
    while (i < text.size() && IsSpace(text[i]))
      ++i;
    const size_t word = i;
    while (i < text.size() && !IsSpace(text[i]))
      ++i;
    if (word > spaces && i > word) {
      return {Value(n->value), std::string(UnitForWord(text.substr(word, i - word)))};
    }
  }
  return {Value(std::string(text)), std::string()};
}

std::vector<std::string> decodeLevelNames(std::string_view text) {
  auto decoded = core::DecodeBase64(text, false);
  if (!decoded) decoded = core::DecodeBase64(text, true);
  std::vector<std::string> names;
  if (!decoded) return names;
  std::string_view rest = *decoded;
  while (true) {
    const size_t bar = rest.find('|');
    std::string_view piece = rest.substr(0, bar);
    if (!piece.empty()) names.emplace_back(piece);
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
  return names;
}

std::optional<Instant> parseServerDate(std::string_view text, TimeZoneKind zone) {
  return ParseStamp(text, ' ', "", zone);
}

Instant parseTime(std::string_view text) {
  if (auto t = ParseStamp(text, ' ', "", TimeZoneKind::UTC)) return *t;
  if (auto t = ParseStamp(text, 'T', "Z", TimeZoneKind::UTC)) return *t;
  return Instant::Now();
}

Device errorDevice(std::string_view idx, std::string_view name, std::string_view type,
                   const core::Error& err) {
  Device d;
  SetRecordID(d.ID, idx, type);
  d.Name = name.empty() ? "Device #" + std::string(idx) : std::string(name);
  d.Type = types::kSensor;
  d.Status = status::kError;
  d.Value = "ERR: " + err.message;
  return d;
}

namespace {

// A kind's own metadata entries (at most a handful): kept on the stack, not allocated.
using Extras = boost::container::small_vector<std::pair<core::MetaKey, Value>, 8>;

// A level as the controls take it: 0-100, whatever the record says.
int64_t ClampLevel(double level) {
  if (!(level > 0)) return 0;
  if (level > 100) return 100;
  return static_cast<int64_t>(std::lround(level));
}

// "Set Level: 40 %" gives 40.
std::optional<double> SetLevelOf(std::string_view status) {
  constexpr std::string_view kPrefix = "Set Level:";
  if (!status.starts_with(kPrefix)) return std::nullopt;
  if (auto n = ReadNumber(status.substr(kPrefix.size()))) return n->value;
  return std::nullopt;
}

// A reading with its unit word ("0.820 kWh", "3610 Liter", "640 Watt"); the number alone when
// the text has no unit ("4569.010").
std::optional<std::pair<double, std::string>> Reading(std::string_view text) {
  auto n = ReadNumber(text);
  if (!n) return std::nullopt;
  std::string_view rest = text.substr(n->end);
  while (!rest.empty() && IsSpace(rest.front()))
    rest.remove_prefix(1);
  while (!rest.empty() && IsSpace(rest.back()))
    rest.remove_suffix(1);
  return std::pair{n->value, std::string(UnitForWord(rest))};
}

// Colour lamps: the mode from the sub type, the colour from the record's JSON "Color" text
// ({"m":3,"r":255,"g":119,"b":29,"t":0,"cw":0,"ww":0}; m 1 white, 2 white temperature t
// 0 cold to 255 warm, 3 RGB, 4 RGB with white). Anything unreadable gives no colour.
std::string_view ColorModeOf(std::string_view subType) {
  if (subType == "White") return "white";
  if (subType == "CW_WW" || subType == "CW+WW" || subType == "WW") return "cw";
  if (subType.starts_with("RGB") && subType.find("WW") != std::string_view::npos) return "rgbww";
  if (subType.starts_with("RGBW") || subType == "RGB_W") return "rgbw";
  return "rgb";
}

std::optional<std::string> ColorOf(std::string_view text) {
  if (text.empty() || text.front() != '{') return std::nullopt;
  std::string body(text);
  json::Parser parser;
  auto root = parser.Parse(body);
  if (!root || root->type() != json::element_type::OBJECT) return std::nullopt;
  auto obj = json::ObjectOf(*root);
  auto channel = [&](std::string_view key) -> std::optional<int> {
    auto v = json::Find(obj, key);
    if (!v) return std::nullopt;
    double d = 0;
    if (v->type() == json::element_type::INT64) {
      d = static_cast<double>(v->get_int64().value_unsafe());
    } else if (v->type() == json::element_type::UINT64) {
      d = static_cast<double>(v->get_uint64().value_unsafe());
    } else if (v->type() == json::element_type::DOUBLE) {
      d = v->get_double().value_unsafe();
    } else {
      return std::nullopt;
    }
    if (!(d >= 0)) return 0;
    return d > 255 ? 255 : static_cast<int>(d);
  };
  const int mode = channel("m").value_or(3);
  int r = 0, g = 0, b = 0;
  if (mode == 1) {
    r = g = b = 255;
  } else if (mode == 2) {
    // Between a cold (#cadcff) and a warm (#ffb46b) white.
    const int t = channel("t").value_or(128);
    auto mix = [t](int cold, int warm) { return cold + (warm - cold) * t / 255; };
    r = mix(0xca, 0xff);
    g = mix(0xdc, 0xb4);
    b = mix(0xff, 0x6b);
  } else {
    auto rr = channel("r"), gg = channel("g"), bb = channel("b");
    if (!rr || !gg || !bb) return std::nullopt;
    r = *rr;
    g = *gg;
    b = *bb;
  }
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", r, g, b);
  return std::string(buf, 7);
}

// Blinds: kind by switch type. Plain blinds know only open and closed; the percentage kinds
// report their position in Level.
bool PercentageBlinds(std::string_view switchType, int64_t switchTypeVal) {
  return switchTypeVal == 13 || switchTypeVal == 16 || switchType.starts_with("Blinds Percentage");
}

// What a meter counts: a smart meter both ways (or its gas), else the server's meter type
// (SwitchTypeVal of counters and kWh meters: 0 energy, 1 gas, 2 water, 3 counter, 4 energy
// generated, 5 time).
std::string_view MeterKindOf(const DomoticzDevice& r) {
  namespace kind = core::meterkind;
  if (r.Type == "P1 Smart Meter") return r.SubType == "Gas" ? kind::kGas : kind::kGrid;
  if (r.SubType == "Gas") return kind::kGas;
  switch (r.SwitchTypeVal) {
    case 0:
      return kind::kElectricity;
    case 1:
      return kind::kGas;
    case 2:
      return kind::kWater;
    case 4:
      return kind::kProduction;
    default:
      return kind::kCounter;
  }
}

}  // namespace

Device convertToDevice(const DomoticzDevice& r) {
  Device d;
  convertInto(r, d);
  return d;
}

void convertInto(const DomoticzDevice& r, Device& d) {
  convertInto(r, d, KindOf(r));
}

void convertInto(const DomoticzDevice& r, Device& d, const RecordKind& kind) {
  const std::string_view type = kind.type;
  const std::string_view typeImg = kind.typeImg;
  core::SetText(d.Type, type);
  d.LastUpdate = parseTime(r.LastUpdate);

  SetRecordID(d.ID, r.Idx, r.Type);
  core::SetText(d.Name, r.Name);
  // Plan 0 is the server's "in no room".
  if (r.PlanID != "0") core::SetText(d.Room, r.PlanID);
  d.Favorite = r.Favorite == 1;

  d.Controllable = kind.controllable;

  std::string_view st = StatusOf(r.Status);
  if (r.SwitchType == "Contact" && r.SubType == "AC") {
    if (st == status::kOn) {
      st = status::kOff;
    } else if (st == status::kOff) {
      st = status::kOn;
    }
  }
  // Levels, locks and stopped blinds say their state in words of their own.
  const std::optional<double> setLevel = SetLevelOf(r.Status);
  if (setLevel) st = *setLevel > 0 ? status::kOn : status::kOff;
  if (r.Status == "Set Color") st = status::kOn;
  if (type == types::kLock) {
    if (r.Status == "Locked") st = status::kOn;
    if (r.Status == "Unlocked") st = status::kOff;
  }
  if (type == types::kShutter && r.Status == "Stopped") st = status::kOn;
  // A push button has no lasting state: it is at rest between presses.
  if (type == types::kButton) st = status::kOff;
  if (!d.Controllable && st == status::kUnknown) st = status::kOff;
  core::SetText(d.Status, st);

  // The level as the server keeps it, also while the device is off.
  const int64_t level =
      ClampLevel(r.Level.Float64() != 0 ? r.Level.Float64() : static_cast<double>(r.LevelInt));

  // Readings, and the metadata that goes with them.
  std::optional<double> barometer, dewPoint, humidity;
  std::optional<std::string_view> forecast, humidityStatus;
  std::optional<int64_t> maxDimLevel, selectorStyle, trend;
  std::optional<bool> levelOffHidden;
  std::optional<std::string> selectorCurrent;
  std::optional<core::TextList> selectorLevels;
  Extras extras;
  auto addExtra = [&](core::LastingKey key, auto&& value) {
    extras.emplace_back(key, std::forward<decltype(value)>(value));
  };
  auto meterReadings = [&] {
    addExtra(meta::kMeterKind, std::string(MeterKindOf(r)));
    if (auto today = Reading(r.CounterToday)) {
      addExtra(meta::kToday, today->first);
      addExtra(meta::kTodayUnit, std::move(today->second));
    }
    if (auto power = Reading(r.UsageDeliv); power && power->first != 0) {
      addExtra(meta::kPowerReturn, power->first);
    }
    if (auto back = Reading(r.CounterDelivToday); back && back->first != 0) {
      addExtra(meta::kTodayReturn, back->first);
    }
  };
  if (type == types::kAlarmPanel || type == types::kLock) {
    // No reading: the state is the raw status.
  } else if (type == types::kSensorTemp) {
    d.Value = r.Temp.Float64();
    d.Unit = "°C";
    if (r.Humidity.Float64() > 0) {
      humidity = r.Humidity.Float64();
      humidityStatus = r.HumidityStatus;
    }
    if (r.Barometer.Float64() > 0) barometer = r.Barometer.Float64();
    if (r.DewPoint.Float64() != 0) dewPoint = r.DewPoint.Float64();
    if (!r.ForecastStr.empty()) forecast = r.ForecastStr;
    if (r.Trend != 0) trend = r.Trend;
  } else if (type == types::kSensorHumidity) {
    d.Value = r.Humidity.Float64();
    d.Unit = "%";
    if (!r.HumidityStatus.empty()) humidityStatus = r.HumidityStatus;
  } else if (type == types::kSensorPressure && r.Pressure) {
    d.Value = *r.Pressure;
    d.Unit = "bar";
  } else if (type == types::kSensorPressure) {
    d.Value = r.Barometer.Float64();
    d.Unit = "hPa";
    if (!r.ForecastStr.empty()) forecast = r.ForecastStr;
  } else if (type == types::kDimmer || type == types::kRGBLight) {
    d.Value = level;
    d.Unit = "%";
    addExtra(meta::kLevel, level);
    if (r.MaxDimLevel > 0) maxDimLevel = r.MaxDimLevel;
    if (type == types::kRGBLight) {
      addExtra(meta::kColorMode, std::string(ColorModeOf(r.SubType)));
      if (auto color = ColorOf(r.Color)) addExtra(meta::kColor, std::move(*color));
    }
  } else if (type == types::kShutter) {
    const bool percentage = PercentageBlinds(r.SwitchType, r.SwitchTypeVal);
    std::string_view position = "partly";
    if (r.Status == "Closed") {
      position = "closed";
    } else if (r.Status == "Open") {
      position = "open";
    } else if (r.Status == "Stopped") {
      position = "stopped";
    } else if (percentage && st == status::kOff) {
      position = "closed";
    }
    // Only the percentage kinds know where they stand; plain blinds are at an end or unknown.
    if (percentage) {
      int64_t at = level;
      if (position == "closed") at = 0;
      if (position == "open") at = 100;
      d.Value = at;
      d.Unit = "%";
      addExtra(meta::kLevel, at);
    } else if (position == "open" || position == "closed") {
      addExtra(meta::kLevel, int64_t{position == "open" ? 100 : 0});
    }
    addExtra(meta::kPositionState, std::string(position));
    addExtra(meta::kInverted, r.ReversePosition || r.ReverseState ||
                                  r.SwitchType.find("Inverted") != std::string_view::npos);
    addExtra(meta::kCanStop, r.SwitchTypeVal == 21 || r.SwitchTypeVal == 13 ||
                                 r.SwitchType.find("Stop") != std::string_view::npos ||
                                 r.SwitchType.starts_with("Venetian"));
  } else if (type == types::kSelector) {
    levelOffHidden = r.LevelOffHidden;
    selectorStyle = r.SelectorStyle;
    const int64_t selectorLevel = r.LevelInt > 0 ? r.LevelInt : r.Level.Int();
    addExtra(meta::kLevel, ClampLevel(static_cast<double>(selectorLevel)));
    auto names = decodeLevelNames(r.LevelNames);
    if (selectorLevel >= 0 && selectorLevel % 10 == 0 &&
        selectorLevel / 10 < static_cast<int64_t>(names.size())) {
      selectorCurrent = names[static_cast<size_t>(selectorLevel / 10)];
      d.Value = *selectorCurrent;
    }
    selectorLevels = std::move(names);
  } else if (type == types::kThermostat &&
             (r.SetPoint || r.Type == "Setpoint" || r.SubType == "SetPoint")) {
    const double setpoint =
        r.SetPoint ? *r.SetPoint : ReadNumber(r.Data).value_or(NumberPrefix{}).value;
    d.Value = setpoint;
    d.Unit = r.VUnit.empty() ? "°C" : std::string(UnitForWord(r.VUnit));
    // The server's own range where it gives one; otherwise one every heating setpoint fits.
    double lo = r.SetpointMin.value_or(5), hi = r.SetpointMax.value_or(30);
    if (!(lo < hi)) lo = 5, hi = 30;
    lo = std::min(lo, setpoint);
    hi = std::max(hi, setpoint);
    const double step = r.SetpointStep && *r.SetpointStep > 0 ? *r.SetpointStep : 0.5;
    addExtra(meta::kSetpointMin, lo);
    addExtra(meta::kSetpointMax, hi);
    addExtra(meta::kSetpointStep, step);
  } else if (type == types::kSensorWind) {
    d.Value = r.Speed.value_or(0);
    d.Unit = "m/s";
    if (!r.DirectionStr.empty()) {
      addExtra(meta::kWindDirection, std::string(r.DirectionStr));
    }
    if (r.Direction) addExtra(meta::kWindBearing, *r.Direction);
    if (r.Gust) addExtra(meta::kGust, *r.Gust);
    if (r.Chill) addExtra(meta::kChill, *r.Chill);
    // Wind sensors with a thermometer send its reading beside the chill.
    if (r.Chill || r.Temp.Float64() != 0) {
      addExtra(meta::kTemperature, r.Temp.Float64());
    }
  } else if (type == types::kSensorRain) {
    d.Value = r.Rain.value_or(0);
    d.Unit = "mm";
    if (r.RainRate) addExtra(meta::kRainRate, *r.RainRate);
  } else if (r.Radiation) {
    d.Value = *r.Radiation;
    d.Unit = "W/m²";
  } else if (!r.Usage.empty()) {
    // Electricity meters: the power drawn now, today's energy and the total.
    if (auto power = Reading(r.Usage)) {
      d.Value = power->first;
      d.Unit = "W";
    }
    meterReadings();
    if (auto total = Reading(!r.Counter.empty() ? r.Counter : r.Data)) {
      addExtra(meta::kTotalKWh, total->first);
    }
  } else if (!r.CounterToday.empty() || !r.Counter.empty()) {
    // Gas, water and other counters: the meter's reading, and what it counted today.
    auto total = Reading(!r.Counter.empty() ? r.Counter : r.Data);
    auto today = Reading(r.CounterToday);
    if (total) {
      d.Value = total->first;
      d.Unit = !total->second.empty() ? std::move(total->second)
               : today                ? today->second
                                      : std::string();
      addExtra(meta::kCounterTotal, total->first);
      addExtra(meta::kCounterUnit, d.Unit);
    }
    meterReadings();
  } else if (r.Voltage.Float64() != 0) {
    d.Value = r.Voltage.Float64();
    d.Unit = "V";
  } else if (r.Current.Float64() != 0) {
    d.Value = r.Current.Float64();
    d.Unit = "A";
  } else if (r.SubType == "Electric" || r.Type == "Usage") {
    if (!r.Data.empty() && !isIDString(r.Data)) {
      if (auto n = ReadNumber(r.Data)) {
        d.Value = n->value;
        d.Unit = "W";
      } else {
        d.Value = std::string(r.Data);
      }
    }
  } else if (r.SubType == "Voltage") {
    d.Value = r.Voltage.Float64();
    d.Unit = "V";
  } else if (r.SubType == "Current") {
    d.Value = r.Current.Float64();
    d.Unit = "A";
  } else if (r.Type == "Current" || r.Type == "Current/Energy") {
    // One reading per phase, "4.1 A, 3.9 A, 5.2 A": all of them, in one short line.
    std::string phases;
    std::string_view rest = r.Data;
    while (auto n = ReadNumber(rest)) {
      if (!phases.empty()) phases += '/';
      phases += core::ToText(n->value);
      rest.remove_prefix(n->end);
      const size_t comma = rest.find(',');
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    if (!phases.empty()) {
      d.Value = std::move(phases);
      d.Unit = "A";
    }
  } else if (!r.Data.empty() && r.Data != "On" && r.Data != "Off" && r.Data != "Open" &&
             r.Data != "Closed" && !isIDString(r.Data)) {
    // A text sensor's text is kept whole: cutting it to fit is the card's business.
    auto [value, unit] = parseDataField(r.Data);
    d.Value = std::move(value);
    d.Unit = std::move(unit);
  }
  if (r.SubType == "Alert") {
    addExtra(meta::kAlertLevel, std::clamp<int64_t>(r.Level.Int(), 0, 4));
  }
  if (!r.Quality.empty()) addExtra(meta::kQuality, std::string(r.Quality));
  // 255 is the server's "no battery"; "-" its "no signal".
  if (r.BatteryLevel && *r.BatteryLevel >= 0 && *r.BatteryLevel <= 100) {
    addExtra(meta::kBatteryLevel, static_cast<int64_t>(std::lround(*r.BatteryLevel)));
  }
  if (r.SignalLevel && *r.SignalLevel >= 0 && *r.SignalLevel <= 100) {
    addExtra(meta::kSignalLevel, static_cast<int64_t>(std::lround(*r.SignalLevel)));
  }

  // Entries go in in key order, each appended at the end of the map without a search, a
  // comparison or a move of the entries after it: this runs for every device of every refresh.
  // The kind's own entries (a handful, in any order) are sorted and merged in between; where a
  // key comes twice, the common entry (or the first of the kind's) wins.
  // Keys of the vocabulary mostly differ in their first letter: settled without a library call.
  auto keyLess = [](std::string_view a, std::string_view b) {
    return a.front() != b.front()
               ? static_cast<unsigned char>(a.front()) < static_cast<unsigned char>(b.front())
               : a < b;
  };
  for (auto i = extras.begin(); i != extras.end(); ++i) {
    // Insertion sort: stable and allocation-free.
    std::rotate(
        std::upper_bound(extras.begin(), i, i->first,
                         [&](std::string_view k, const auto& e) { return keyLess(k, e.first); }),
        i, i + 1);
  }
  auto metadata = std::make_shared<Metadata>();
  Metadata& m = *metadata;
  // Exactly what goes in: an array under 1 KB stays in malloc's small sizes, which are reused
  // as they are; a larger request first makes malloc merge every small free block it holds.
  m.reserve(12 + extras.size() + barometer.has_value() + dewPoint.has_value() +
            forecast.has_value() + humidity.has_value() + humidityStatus.has_value() +
            levelOffHidden.has_value() + maxDimLevel.has_value() + selectorCurrent.has_value() +
            selectorLevels.has_value() + selectorStyle.has_value() + trend.has_value());
  auto extra = extras.begin();
  std::string_view last;  // the last key written
  auto flushExtras = [&](std::string_view below) {
    for (; extra != extras.end() && (below.empty() || keyLess(extra->first, below)); ++extra) {
      if (extra->first == last) continue;
      m.AppendInOrder(extra->first, std::move(extra->second));
      last = extra->first;
    }
  };
  // Before a common entry: the kind's entries below its key, and one of the same key dropped.
  // Most devices have none left at most keys: one comparison of first letters settles it.
  auto before = [&](core::LastingKey key) __attribute__((always_inline)) {
    if (extra == extras.end() || keyLess(key.text, extra->first)) return;
    flushExtras(key.text);
    if (extra != extras.end() && extra->first == key.text) ++extra;
  };
  auto put = [&](core::LastingKey key, auto&&... value) __attribute__((always_inline)) {
    before(key);
    m.AppendInOrder(key, std::forward<decltype(value)>(value)...);
    last = key.text;
  };
  auto putText = [&](core::LastingKey key, std::string_view v) __attribute__((always_inline)) {
    before(key);
    m.AppendTextInOrder(key, v);
    last = key.text;
  };
  if (barometer) put(meta::kBarometer, *barometer);
  put(meta::kCustomImage, r.CustomImage);
  if (dewPoint) put(meta::kDewPoint, *dewPoint);
  putText(meta::kDomoticzType, r.Type);
  put(meta::kFavorite, r.Favorite);
  if (forecast) putText(meta::kForecast, *forecast);
  put(meta::kHardwareID, r.HardwareID.Int());
  putText(meta::kHardwareName, r.HardwareName);
  if (humidity) put(meta::kHumidity, *humidity);
  if (humidityStatus) putText(meta::kHumidityStatus, *humidityStatus);
  putText(meta::kImage, r.Image);
  if (levelOffHidden) put(meta::kLevelOffHidden, *levelOffHidden);
  if (maxDimLevel) put(meta::kMaxDimLevel, *maxDimLevel);
  put(meta::kProtected, r.Protected);
  putText(meta::kRawStatus, r.Status);
  if (selectorCurrent) put(meta::kSelectorCurrent, std::move(*selectorCurrent));
  if (selectorLevels) put(meta::kSelectorLevels, std::move(*selectorLevels));
  if (selectorStyle) put(meta::kSelectorStyle, *selectorStyle);
  putText(meta::kSubType, r.SubType);
  putText(meta::kSwitchType, r.SwitchType);
  put(meta::kSwitchTypeVal, r.SwitchTypeVal);
  if (trend) put(meta::kTrend, *trend);
  putText(meta::kTypeImg, typeImg);
  flushExtras({});
  d.Metadata = std::move(metadata);
}

}  // namespace velmo::domoticz
