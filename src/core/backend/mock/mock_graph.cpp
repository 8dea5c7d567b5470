#include "backend/mock/mock_graph.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velmo::mock {

using namespace velmo::core;

namespace {

constexpr int64_t kDay = 86400;
constexpr int64_t kStep = 300;

// A repeatable number in [-1, 1) for a device and a moment: the weather's day-to-day whim.
double Noise(std::string_view id, int64_t slot) {
  uint64_t h = 1469598103934665603ULL;
  for (char c : id)
    h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  h ^= static_cast<uint64_t>(slot) + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return static_cast<double>(h % 20001) / 10000.0 - 1.0;
}

// Hours since local midnight, with fraction.
double LocalHour(int64_t t) {
  const CivilTime c =
      Instant(Instant::TimePoint(std::chrono::seconds(t)), TimeZoneKind::Local).Civil();
  return c.hour + c.minute / 60.0 + c.second / 3600.0;
}

// Day of the year in [0, 1), for the seasons (0 = 1 January).
double YearPhase(int64_t t) {
  return static_cast<double>((t / kDay) % 365) / 365.0;
}

int64_t LocalMidnight(int64_t t) {
  const CivilTime c =
      Instant(Instant::TimePoint(std::chrono::seconds(t)), TimeZoneKind::Local).Civil();
  return std::chrono::duration_cast<std::chrono::seconds>(
             Instant::FromCivil(c.year, c.month, c.day, 0, 0, 0, TimeZoneKind::Local)
                 .Time()
                 .time_since_epoch())
      .count();
}

double NumberValue(const Device& d, double fallback) {
  return NumberOf(d.Value).value_or(fallback);
}

enum class Kind { Temp, Humidity, Air, Pressure, Setpoint, Power, Solar, Rain, Other };

Kind KindOf(const Device& d) {
  const std::string_view t = d.Type;
  if (t == types::kSensorTemp) return Kind::Temp;
  if (t == types::kSensorHumidity) return Kind::Humidity;
  if (t == types::kSensorAir) return Kind::Air;
  if (t == types::kSensorPressure) return Kind::Pressure;
  if (t == types::kThermostat) return Kind::Setpoint;
  if (t == types::kPowerMeter || t == types::kEnergyMeter) return Kind::Power;
  if (t == types::kSolar) return Kind::Solar;
  if (t == types::kSensorRain) return Kind::Rain;
  return Kind::Other;
}

// The reading at moment `t` (seconds), for line sensors.
double Reading(Kind kind, const Device& d, int64_t t) {
  const double h = LocalHour(t);
  const double season = std::cos(2 * std::numbers::pi * (YearPhase(t) - 0.55));  // +1 in July
  const double wave = std::cos(2 * std::numbers::pi * (h - 15) / 24);            // +1 at 15:00
  const double whim = Noise(d.ID, t / kDay) * 0.6 + Noise(d.ID, t / 3600) * 0.15;
  switch (kind) {
    case Kind::Temp: {
      const bool outside = d.Room == "Esterno";
      const double base = NumberValue(d, 20);
      return outside ? base + 4 * wave + 6 * season + 2 * whim : base + 1.2 * wave + whim;
    }
    case Kind::Humidity: {
      // A temperature sensor's own reading is no humidity: indoor air's usual level then.
      const double base = d.Type == types::kSensorHumidity ? NumberValue(d, 55) : 55;
      return std::clamp(base - 8 * wave + 5 * whim, 5.0, 100.0);
    }
    case Kind::Air: {
      const bool home = (h >= 7 && h < 9) || (h >= 18 && h < 23);
      return NumberValue(d, 420) + (home ? 250 : 0) + 40 * whim;
    }
    case Kind::Pressure:
      return NumberValue(d, 1013) + 8 * std::sin(static_cast<double>(t) / (3.3 * kDay)) + whim;
    case Kind::Setpoint:
      return (h >= 6.5 && h < 22.5) ? 21 : 17;
    default:
      return NumberValue(d, 50) * (1 + 0.1 * wave + 0.05 * whim);
  }
}

// A household's power (W) at moment `t`: a base load, breakfast, cooking in the evening.
double HousePower(const Device& d, int64_t t) {
  const double h = LocalHour(t);
  auto bump = [h](double at, double width, double height) {
    const double x = (h - at) / width;
    return height * std::exp(-x * x);
  };
  // Some days the household uses more than others.
  const double day = 1 + 0.2 * Noise(d.ID, t / kDay);
  const double p = 180 + day * (bump(7.5, 0.7, 1400) + bump(13, 1.0, 600) + bump(19.5, 1.5, 2200)) +
                   120 * (1 + Noise(d.ID, t / 900));
  return std::max(60.0, p);
}

double SolarPower(const Device& d, int64_t t) {
  const double h = LocalHour(t);
  const double season = 0.6 + 0.4 * std::cos(2 * std::numbers::pi * (YearPhase(t) - 0.47));
  if (h < 6 || h > 20) return 0;
  const double sun = std::sin(std::numbers::pi * (h - 6) / 14);
  return std::max(0.0, 3200 * season * sun * sun * (0.8 + 0.2 * Noise(d.ID, t / 1800)));
}

// Energy (kWh) from `power` over [from, to), read every 5 minutes.
template <class F>
double Energy(F power, int64_t from, int64_t to) {
  double wh = 0;
  for (int64_t t = from; t < to; t += kStep)
    wh += power(t) * kStep / 3600.0;
  return wh / 1000.0;
}

// To `decimals` places, as the nearest double to the decimal figure.
double Round(double v, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(v * scale) / scale;
}

}  // namespace

Result<Graph> generateMockGraph(const Device& device, GraphRange range, const Instant& now) {
  const auto ranges = GraphRangesFor(device);
  if (std::find(ranges.begin(), ranges.end(), range) == ranges.end()) {
    return Fail(ErrorKind::NotSupported,
                Format("grafico %s non disponibile per %s", GraphRangeName(range), device.Name));
  }
  const int64_t nowSec =
      std::chrono::duration_cast<std::chrono::seconds>(now.Time().time_since_epoch()).count();
  const int64_t end = nowSec - nowSec % kStep;
  const Kind kind = KindOf(device);
  Graph g;
  g.range = range;
  const bool day = range == GraphRange::Day;
  // Daily points: yesterday back over the range, then today so far.
  const int days = range == GraphRange::Week ? 7 : range == GraphRange::Month ? 31 : 365;
  const int64_t today = LocalMidnight(nowSec);

  if (kind == Kind::Power || kind == Kind::Solar || kind == Kind::Rain) {
    auto power = [&](int64_t t) {
      return kind == Kind::Solar ? SolarPower(device, t) : HousePower(device, t);
    };
    const bool rain = kind == Kind::Rain;
    GraphSeries bars = NewSeries(graphkey::kUsage, rain ? "mm" : "kWh", GraphStyle::Bars);
    auto amount = [&](int64_t from, int64_t to) {
      if (!rain) return Energy(power, from, to);
      const double wet = Noise(device.ID, from / kDay);
      return wet > 0.3 ? Round((wet - 0.3) * 12 * static_cast<double>(to - from) / kDay, 1) : 0.0;
    };
    if (day) {
      GraphSeries line = NewSeries(graphkey::kPower, "W", GraphStyle::Line);
      const int64_t start = end - kDay;
      for (int64_t t = start; t <= end; t += kStep)
        line.points.push_back({t, Round(power(t), 0)});
      for (int64_t hour = start - start % 3600; hour < end; hour += 3600)
        bars.points.push_back({hour, amount(std::max(hour, start), std::min(hour + 3600, end))});
      g.series.push_back(std::move(bars));
      if (!rain) g.series.push_back(std::move(line));
    } else {
      for (int i = days; i >= 1; --i) {
        const int64_t from = today - i * kDay;
        bars.points.push_back({from, amount(from, from + kDay)});
      }
      bars.points.push_back({today, amount(today, end)});
      g.series.push_back(std::move(bars));
    }
  } else {
    const std::string_view key = kind == Kind::Temp       ? graphkey::kTemperature
                                 : kind == Kind::Humidity ? graphkey::kHumidity
                                 : kind == Kind::Pressure ? graphkey::kPressure
                                 : kind == Kind::Setpoint ? graphkey::kSetpoint
                                                          : graphkey::kValue;
    const GraphStyle style = kind == Kind::Setpoint ? GraphStyle::Step : GraphStyle::Line;
    GraphSeries main = NewSeries(key, device.Unit, style);
    // Indoor temperature sensors report humidity too.
    const bool withHumidity = kind == Kind::Temp && device.Room != "Esterno";
    GraphSeries hum = NewSeries(graphkey::kHumidity, "%", GraphStyle::Line);
    const int step = kind == Kind::Air || kind == Kind::Pressure ? 0 : 1;
    if (day) {
      for (int64_t t = end - kDay; t <= end; t += kStep) {
        main.points.push_back({t, Round(Reading(kind, device, t), step)});
        if (withHumidity) {
          hum.points.push_back({t, Round(Reading(Kind::Humidity, device, t) - 5, 0)});
        }
      }
    } else {
      // The day's average, with its lowest and highest for the range's figures.
      for (int i = days; i >= 0; --i) {
        const int64_t from = today - i * kDay;
        const int64_t to = i == 0 ? end : from + kDay;
        double sum = 0, lo = 1e300, hi = -1e300, hsum = 0;
        int n = 0;
        for (int64_t t = from; t < to || n == 0; t += 3 * kStep, ++n) {
          const double v = Reading(kind, device, t);
          sum += v;
          lo = std::min(lo, v);
          hi = std::max(hi, v);
          hsum += Reading(Kind::Humidity, device, t) - 5;
        }
        main.points.push_back({from, Round(sum / n, step)});
        if (kind == Kind::Temp) main.band.push_back({from, Round(lo, step), Round(hi, step)});
        main.min = std::min(main.min.value_or(lo), Round(lo, step));
        main.max = std::max(main.max.value_or(hi), Round(hi, step));
        if (withHumidity) hum.points.push_back({from, Round(hsum / n, 0)});
      }
    }
    g.series.push_back(std::move(main));
    if (withHumidity) g.series.push_back(std::move(hum));
  }
  if (range == GraphRange::Year) MonthlyBars(g);
  FillGraphStats(g);
  return g;
}

}  // namespace velmo::mock
