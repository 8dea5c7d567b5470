#include <charconv>
#include <cmath>
#include <optional>

#include "backend/domoticz/domoticz_device.h"
#include "backend/domoticz/type_mapping.h"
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

size_t CodePoints(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    n += (c & 0xC0) != 0x80;
  return n;
}

bool TwoDigits(std::string_view s, size_t at, int& out) {
  if (!IsDigit(s[at]) || !IsDigit(s[at + 1])) return false;
  out = (s[at] - '0') * 10 + (s[at + 1] - '0');
  return true;
}

// "YYYY-MM-DD" then `sep` then "HH:MM:SS", then `tail`, nothing else; fields in range.
std::optional<Instant> ParseStamp(std::string_view s, char sep, std::string_view tail,
                                  TimeZoneKind zone) {
  if (s.size() != 19 + tail.size() || s.substr(19) != tail) return std::nullopt;
  if (s[4] != '-' || s[7] != '-' || s[10] != sep || s[13] != ':' || s[16] != ':') {
    return std::nullopt;
  }
  int y1, y2, mo, d, h, mi, se;
  if (!TwoDigits(s, 0, y1) || !TwoDigits(s, 2, y2) || !TwoDigits(s, 5, mo) || !TwoDigits(s, 8, d) ||
      !TwoDigits(s, 11, h) || !TwoDigits(s, 14, mi) || !TwoDigits(s, 17, se)) {
    return std::nullopt;
  }
  const int y = y1 * 100 + y2;
  if (mo < 1 || mo > 12 || h > 23 || mi > 59 || se > 59 || d < 1) return std::nullopt;
  // An Instant counts nanoseconds since 1970 in 64 bits (years 1677 to 2262): a year outside
  // that would overflow, so it reads as no date.
  if (y < 1678 || y > 2261) return std::nullopt;
  const std::chrono::year_month_day_last last{
      std::chrono::year{y},
      std::chrono::month_day_last{std::chrono::month{static_cast<unsigned>(mo)}}};
  if (d > static_cast<int>(static_cast<unsigned>(last.day()))) return std::nullopt;
  return Instant::FromCivil(y, mo, d, h, mi, se, zone);
}

// Scenes and groups number their idx apart from devices: their IDs carry kScenePrefix.
std::string RecordID(std::string_view idx, std::string_view type) {
  const bool scene = type == "Scene" || type == "Group";
  return scene ? std::string(kScenePrefix) + std::string(idx) : std::string(idx);
}

}  // namespace

std::pair<Value, std::string> parseDataField(std::string_view text) {
  if (auto n = ReadNumber(text)) {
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

std::string truncateDisplay(std::string_view text) {
  if (CodePoints(text) <= 20) return std::string(text);
  size_t seen = 0, i = 0;
  for (; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == 19) break;
  }
  return std::string(text.substr(0, i)) + "…";
}

Device errorDevice(std::string_view idx, std::string_view name, std::string_view type,
                   const core::Error& err) {
  Device d;
  d.ID = RecordID(idx, type);
  d.Name = name.empty() ? "Device #" + std::string(idx) : std::string(name);
  d.Type = types::kSensor;
  d.Status = status::kError;
  d.Value = "ERR: " + err.message;
  return d;
}

Device convertToDevice(const DomoticzDevice& r) {
  Device d;
  const std::string_view type =
      mapDeviceType(r.Type, r.SwitchType, r.SubType, r.TypeImg, r.SwitchTypeVal);
  d.Type = type;
  d.LastUpdate = parseTime(r.LastUpdate);

  d.ID = RecordID(r.Idx, r.Type);
  d.Name = r.Name;
  d.Room = r.PlanID;
  d.Favorite = r.Favorite == 1;

  // Icon family, later rules winning.
  std::string_view typeImg = r.TypeImg;
  if (r.CustomImage > 0 && !r.Image.empty()) {
    if (auto family = imageNameToTypeImg(r.Image); !family.empty()) typeImg = family;
  }
  if (r.Image == "Generic" && r.SwitchType == "On/Off") typeImg = "power_toggle";
  if ((r.Type == "Usage" && r.SubType == "Electric") || r.Type == "kWh") typeImg = "power";

  d.Controllable = core::IsStateful(type);

  std::string_view st = StatusOf(r.Status);
  if (r.SwitchType == "Contact" && r.SubType == "AC") {
    if (st == status::kOn) {
      st = status::kOff;
    } else if (st == status::kOff) {
      st = status::kOn;
    }
  }
  if (!d.Controllable && st == status::kUnknown) st = status::kOff;
  d.Status = st;

  // Readings, and the metadata that goes with them.
  std::optional<double> barometer, dewPoint, humidity;
  std::optional<std::string_view> forecast, humidityStatus;
  std::optional<int64_t> maxDimLevel, selectorStyle, trend;
  std::optional<bool> levelOffHidden;
  std::optional<std::string> selectorCurrent;
  std::optional<core::TextList> selectorLevels;
  if (type == types::kAlarmPanel) {
    // No reading: the panel's state is its raw status.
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
  } else if (type == types::kSensorPressure) {
    d.Value = r.Barometer.Float64();
    d.Unit = "hPa";
  } else if (type == types::kDimmer && r.LevelInt > 0) {
    d.Value = r.LevelInt;
    d.Unit = "%";
    maxDimLevel = r.MaxDimLevel;
  } else if (type == types::kSelector) {
    d.Value = r.LevelInt;
    levelOffHidden = r.LevelOffHidden;
    selectorStyle = r.SelectorStyle;
    if (!r.LevelNames.empty()) {
      auto names = decodeLevelNames(r.LevelNames);
      if (!names.empty()) {
        const int64_t index = r.LevelInt / 10;
        if (index >= 0 && index < static_cast<int64_t>(names.size())) {
          selectorCurrent = names[static_cast<size_t>(index)];
        }
        selectorLevels = std::move(names);
      }
    }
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
  } else if (!r.Data.empty() && r.Data != "On" && r.Data != "Off" && r.Data != "Open" &&
             r.Data != "Closed" && !isIDString(r.Data)) {
    auto [value, unit] = parseDataField(r.Data);
    d.Value = std::move(value);
    d.Unit = std::move(unit);
    if (r.TypeImg == "text" || r.TypeImg == "info") {
      if (const std::string* text = core::TextOf(d.Value); text && CodePoints(*text) > 20) {
        d.Value = truncateDisplay(*text);
      }
    }
  }

  // Entries go in in key order, each appended at the end of the map without a search: this
  // runs for every device of every refresh.
  auto metadata = std::make_shared<Metadata>();
  Metadata& m = *metadata;
  m.reserve(20);
  auto put = [&m](std::string_view key, Value v) { m.emplace_hint(m.end(), key, std::move(v)); };
  auto text = [](std::string_view v) { return Value(std::string(v)); };
  if (barometer) put(meta::kBarometer, *barometer);
  put(meta::kCustomImage, r.CustomImage);
  if (dewPoint) put(meta::kDewPoint, *dewPoint);
  put(meta::kDomoticzType, text(r.Type));
  put(meta::kFavorite, r.Favorite);
  if (forecast) put(meta::kForecast, text(*forecast));
  put(meta::kHardwareID, r.HardwareID.Int());
  put(meta::kHardwareName, text(r.HardwareName));
  if (humidity) put(meta::kHumidity, *humidity);
  if (humidityStatus) put(meta::kHumidityStatus, text(*humidityStatus));
  put(meta::kImage, text(r.Image));
  if (levelOffHidden) put(meta::kLevelOffHidden, *levelOffHidden);
  if (maxDimLevel) put(meta::kMaxDimLevel, *maxDimLevel);
  put(meta::kProtected, r.Protected);
  put(meta::kRawStatus, text(r.Status));
  if (selectorCurrent) put(meta::kSelectorCurrent, std::move(*selectorCurrent));
  if (selectorLevels) put(meta::kSelectorLevels, std::move(*selectorLevels));
  if (selectorStyle) put(meta::kSelectorStyle, *selectorStyle);
  put(meta::kSubType, text(r.SubType));
  put(meta::kSwitchType, text(r.SwitchType));
  put(meta::kSwitchTypeVal, r.SwitchTypeVal);
  if (trend) put(meta::kTrend, *trend);
  put(meta::kTypeImg, text(typeImg));
  d.Metadata = std::move(metadata);
  return d;
}

}  // namespace velmo::domoticz
