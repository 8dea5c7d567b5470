/*
 * Builds the labelled further readings of a device from its metadata, and joins them with the
 * value line into one summary. DeviceReadings checks a fixed series of metadata keys in display
 * order. It formats numbers with units through the number helpers and translates the server's
 * known words. DeviceSummaryText starts from DeviceStateText and appends each reading except
 * battery and signal, then the battery mark. Labels and words are translated when the list is
 * built, so the result follows the language chosen at that moment.
 */
#include "models/device_readings.h"

#include <array>
#include <optional>
#include <utility>

#include "i18n/registry.h"
#include "models/device_health.h"
#include "models/device_text.h"
#include "models/reading_number.h"
#include "util/format.h"

namespace velmo::core {

namespace {

// The server's own words for forecasts, humidity and air quality, and their translation keys.
constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kServerWords{{
    {"Sunny", "word.sunny"},
    {"Partly Cloudy", "word.partly_cloudy"},
    {"Cloudy", "word.cloudy"},
    {"Cloudy/Rain", "word.cloudy_rain"},
    {"Rain", "word.rain"},
    {"Stable", "word.stable"},
    {"Unstable", "word.unstable"},
    {"Thunderstorm", "word.thunderstorm"},
    {"Normal", "word.normal"},
    {"Comfortable", "word.comfortable"},
    {"Dry", "word.dry"},
    {"Wet", "word.wet"},
    {"Excellent", "word.excellent"},
    {"Good", "word.good"},
    {"Fair", "word.fair"},
    {"Mediocre", "word.mediocre"},
    {"Bad", "word.bad"},
}};

// A word of the server in the chosen language; a word we do not know stays as it is.
std::string ServerWord(const std::string& word) {
  // The search is linear and the match exact and case-sensitive.
  for (const auto& [server, key] : kServerWords) {
    if (server == word) return i18n::T(key);
  }
  // A word missing from the table is returned as the server sent it.
  return word;
}

// A metadata number may be stored as a double or as an integer. The double is tried first, and an
// integer is widened.
std::optional<double> MetaNumber(const Device& d, std::string_view key) {
  if (auto n = NumberOf(d.Metadata, key)) return n;
  if (auto i = IntOf(d.Metadata, key)) return static_cast<double>(*i);
  return std::nullopt;
}

// An empty text counts as missing, so it adds no reading.
const std::string* MetaWord(const Device& d, std::string_view key) {
  const std::string* w = TextOf(d.Metadata, key);
  return w && !w->empty() ? w : nullptr;
}

}  // namespace

std::vector<DeviceReading> DeviceReadings(const Device& d) {
  std::vector<DeviceReading> out;
  // A device in error gets no readings; its value line already says so.
  if (d.Status == status::kError) return out;
  // Each label is a translation key, resolved here.
  auto add = [&](ReadingKind kind, std::string_view label, std::string text) {
    out.push_back(DeviceReading{kind, i18n::T(label), std::move(text)});
  };
  // Readings and meter counts go through different number formatters, ReadingNumber and
  // MeterNumber.
  auto reading = [](double v, std::string_view unit) { return WithUnit(ReadingNumber(v), unit); };
  auto meter = [](double v, std::string_view unit) { return WithUnit(MeterNumber(v), unit); };

  if (const std::string* w = MetaWord(d, meta::kHumidityStatus)) {
    add(ReadingKind::Comfort, "reading.comfort", ServerWord(*w));
  }
  if (auto v = MetaNumber(d, meta::kBarometer)) {
    add(ReadingKind::Pressure, "reading.pressure", reading(*v, "hPa"));
  }
  // The server's "No Info" and "Unknown" forecasts add no reading.
  if (const std::string* w = MetaWord(d, meta::kForecast);
      w && *w != "No Info" && *w != "Unknown") {
    add(ReadingKind::Forecast, "reading.forecast", ServerWord(*w));
  }
  if (auto v = MetaNumber(d, meta::kDewPoint)) {
    add(ReadingKind::DewPoint, "reading.dew_point", reading(*v, "°C"));
  }
  if (auto v = MetaNumber(d, meta::kGust)) {
    // A gust takes the device's own unit, or "m/s" when the device has none.
    add(ReadingKind::Gust, "reading.gust", reading(*v, d.Unit.empty() ? "m/s" : d.Unit));
  }
  // At most one Temperature reading is added: the temperature key wins over the current one.
  if (auto v = MetaNumber(d, meta::kTemperature)) {
    add(ReadingKind::Temperature, "reading.temperature", reading(*v, "°C"));
  } else if (auto current = MetaNumber(d, meta::kCurrent)) {
    // A thermostat's value is its setpoint; the room's temperature is a reading of its own.
    add(ReadingKind::Temperature, "reading.temperature",
        reading(*current, d.Unit.empty() ? "°C" : d.Unit));
  }
  if (auto v = MetaNumber(d, meta::kChill)) {
    add(ReadingKind::Chill, "reading.chill", reading(*v, "°C"));
  }
  if (const std::string* w = MetaWord(d, meta::kQuality)) {
    add(ReadingKind::Quality, "reading.quality", ServerWord(*w));
  }
  // A meter's value line shows what it counted today; its total is a reading. (Without a today,
  // the value line shows the total itself.)
  const std::string* todayUnit = TextOf(d.Metadata, meta::kTodayUnit);
  // A kWh total wins over a counter total. The counter total is shown only when a today entry of
  // any kind exists; otherwise the value line already shows that total.
  if (auto v = MetaNumber(d, meta::kTotalKWh)) {
    add(ReadingKind::Total, "reading.total", meter(*v, "kWh"));
  } else if (auto total = MetaNumber(d, meta::kCounterTotal);
             total && Lookup(d.Metadata, meta::kToday) != nullptr) {
    const std::string* unit = TextOf(d.Metadata, meta::kCounterUnit);
    // The counter's own unit is used when given, else the device's unit.
    add(ReadingKind::Total, "reading.total", meter(*total, unit ? *unit : d.Unit));
  }
  if (auto v = MetaNumber(d, meta::kPowerReturn)) {
    add(ReadingKind::Returned, "reading.returned", meter(*v, "W"));
  }
  if (auto v = MetaNumber(d, meta::kTodayReturn)) {
    // Energy returned today uses the today unit when given, else "kWh".
    add(ReadingKind::ReturnedToday, "reading.returned_today",
        meter(*v, todayUnit ? *todayUnit : std::string("kWh")));
  }
  if (auto v = BatteryLevelOf(d)) {
    add(ReadingKind::Battery, "reading.battery", WithUnit(ToText(*v), "%"));
  }
  // The signal level is shown as a bare number with no unit.
  if (auto v = SignalLevelOf(d)) add(ReadingKind::Signal, "reading.signal", ToText(*v));
  return out;
}

std::string DeviceSummaryText(const Device& d) {
  // The separator is a middle dot with a space on each side.
  static constexpr std::string_view kDot = " \u00B7 ";
  std::string text = DeviceStateText(d);
  for (const DeviceReading& r : DeviceReadings(d)) {
    // The battery and signal levels are left to the battery mark below.
    if (r.kind == ReadingKind::Battery || r.kind == ReadingKind::Signal) continue;
    text += kDot;
    text += r.label;
    text += ' ';
    text += r.text;
  }
  // An empty mark, meaning the battery is not low or there is none, adds nothing.
  if (std::string mark = BatteryMark(d); !mark.empty()) {
    text += kDot;
    text += mark;
  }
  return text;
}

}  // namespace velmo::core
