/*
 * Makes up a device's history chart from the profile functions, with no stored data. After
 * checking the range is one GraphRangesFor allows, the device is sorted into a Kind: by demo ID
 * for the house's energy records, by type otherwise. Power, solar, rain and meter kinds get amount
 * bars, plus a watt line on the day chart for power-like kinds. The rest get a reading line, with
 * daily averages for longer ranges. Grid, battery and charge read from one run of the house
 * simulation over the whole range, and MonthlyBars and FillGraphStats finish the graph.
 */
#include "backend/mock/mock_graph.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "backend/mock/mock_energy.h"
#include "backend/mock/mock_profiles.h"

namespace velmo::mock {

using namespace velmo::core;

namespace {

// The device's own numeric reading is the centre of its made-up curve; a non-numeric value uses
// the fallback.
double NumberValue(const Device& d, double fallback) {
  return NumberOf(d.Value).value_or(fallback);
}

enum class Kind {
  Temp,
  Humidity,
  Air,
  Pressure,
  Setpoint,
  Power,
  Solar,
  Rain,
  // The demo house's energy devices (mock_energy.h).
  Grid,
  Battery,
  Charge,
  Gas,
  Water,
  Other
};

Kind KindOf(const Device& d) {
  const std::string_view t = d.Type;
  // Demo IDs are matched before types: the grid, battery, gas and water records are energy meters
  // by type and would otherwise chart as plain power, and the charge record is a generic sensor.
  if (d.ID == kDemoGridID) return Kind::Grid;
  if (d.ID == kDemoBatteryID) return Kind::Battery;
  if (d.ID == kDemoChargeID) return Kind::Charge;
  if (d.ID == kDemoGasID) return Kind::Gas;
  if (d.ID == kDemoWaterID) return Kind::Water;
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
  // Mostly a per-day offset with a smaller per-hour one, within about −0.75 to 0.75.
  const double whim = Noise(d.ID, t / kDay) * 0.6 + Noise(d.ID, t / 3600) * 0.15;
  switch (kind) {
    case Kind::Temp: {
      const bool outside = d.Room == "Esterno";
      const double base = NumberValue(d, 20);
      // Outdoors swings ±4 °C over the day and ±6 °C over the year around the present reading;
      // indoors only ±1.2 °C plus the whim.
      return outside ? base + 4 * wave + 6 * season + 2 * whim : base + 1.2 * wave + whim;
    }
    case Kind::Humidity: {
      // A temperature sensor's own reading is no humidity: indoor air's usual level then.
      const double base = d.Type == types::kSensorHumidity ? NumberValue(d, 55) : 55;
      // Lowest at 15:00 when the day wave peaks, kept within 5–100 %.
      return std::clamp(base - 8 * wave + 5 * whim, 5.0, 100.0);
    }
    case Kind::Air: {
      // Occupied hours add 250 ppm.
      const bool home = (h >= 7 && h < 9) || (h >= 18 && h < 23);
      return NumberValue(d, 420) + (home ? 250 : 0) + 40 * whim;
    }
    case Kind::Pressure:
      // A slow swing of ±8 hPa; the sine's argument grows by 1 every 3.3 days, a period of about
      // 20.7 days.
      return NumberValue(d, 1013) + 8 * std::sin(static_cast<double>(t) / (3.3 * kDay)) + whim;
    case Kind::Setpoint:
      // A fixed schedule: 21 from 6:30 to 22:30, 17 overnight.
      return (h >= 6.5 && h < 22.5) ? 21 : 17;
    default:
      // Any other line sensor wobbles by about ±10 % around its reading, or around 50 if it has
      // none.
      return NumberValue(d, 50) * (1 + 0.1 * wave + 0.05 * whim);
  }
}

// Energy (kWh) from `power` over [from, to), read every 5 minutes.
template <class F>
double Energy(F power, int64_t from, int64_t to) {
  // A left sum: each 5-minute sample stands for its whole step, so a steady 1200 W over an hour is
  // 12 × 100 Wh = 1.2 kWh.
  double wh = 0;
  for (int64_t t = from; t < to; t += kStep)
    wh += power(t) * kStep / 3600.0;
  return wh / 1000.0;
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
  // The chart ends on the last 5-minute mark at or before now.
  const int64_t end = nowSec - nowSec % kStep;
  const Kind kind = KindOf(device);
  Graph g;
  g.range = range;
  const bool day = range == GraphRange::Day;
  // Daily points: yesterday back over the range, then today so far.
  const int days = range == GraphRange::Week ? 7 : range == GraphRange::Month ? 31 : 365;
  const int64_t today = LocalMidnight(nowSec);

  // The house's energy over the whole range, one step every 5 minutes.
  const int64_t first = day ? end - kDay : today - days * kDay;
  std::vector<DemoEnergyStep> house;
  if (kind == Kind::Grid || kind == Kind::Battery || kind == Kind::Charge) {
    // Runs one step past `end`, so the step at `end` exists.
    house = SimulateDemoEnergy(first, end + kStep);
  }
  // Maps a moment to its step by its offset from `first`; moments outside the run are clamped to
  // its first or last step.
  auto houseAt = [&](int64_t t) -> const DemoEnergyStep& {
    const int64_t i =
        std::clamp<int64_t>((t - first) / kStep, 0, static_cast<int64_t>(house.size()) - 1);
    return house[static_cast<size_t>(i)];
  };
  const bool metered = kind == Kind::Gas || kind == Kind::Water;

  // Kinds charted as amounts per period: energy for power-like kinds, the device's unit for gas
  // and water, millimetres for rain.
  if (kind == Kind::Power || kind == Kind::Solar || kind == Kind::Rain || kind == Kind::Grid ||
      kind == Kind::Battery || metered) {
    // Power drawn (W); the grid's while taken from it, the battery's while it charges.
    auto power = [&](int64_t t) {
      switch (kind) {
        case Kind::Solar:
          return SolarPower(device.ID, t);
        case Kind::Grid:
          return std::max(houseAt(t).gridW, 0.0);
        case Kind::Battery:
          return std::max(houseAt(t).batteryW, 0.0);
        default:
          // Plain power meters use the house profile seeded by their ID; gas, water and rain also
          // land here, but their line is never kept.
          return HousePower(device.ID, t);
      }
    };
    const bool rain = kind == Kind::Rain;
    // The demo's gas and water records carry m³ as their unit.
    const std::string unit = rain ? "mm" : metered ? device.Unit : "kWh";
    GraphSeries bars = NewSeries(graphkey::kUsage, unit, GraphStyle::Bars);
    auto amount = [&](int64_t from, int64_t to) {
      if (metered) {
        double v = 0;
        for (int64_t t = from; t < to; t += kStep) {
          // Gas rates are already in m³/h and water's L/h is divided by 1000; each step then adds
          // rate × 1/12 h.
          v += (kind == Kind::Gas ? DemoGasRate(t) : DemoWaterRate(t) / 1000) * kStep / 3600.0;
        }
        return Round(v, 3);
      }
      if (!rain) return Energy(power, from, to);
      // Rain rests on one draw per day: only above 0.3 does it rain, and the amount scales with
      // the period's length. A draw of 0.8 over a whole day gives (0.8 − 0.3) × 12 = 6.0 mm.
      const double wet = Noise(device.ID, from / kDay);
      return wet > 0.3 ? Round((wet - 0.3) * 12 * static_cast<double>(to - from) / kDay, 1) : 0.0;
    };
    if (day) {
      GraphSeries line = NewSeries(graphkey::kPower, "W", GraphStyle::Line);
      const int64_t start = end - kDay;
      // From `start` to `end` inclusive: 289 points 5 minutes apart.
      for (int64_t t = start; t <= end; t += kStep)
        line.points.push_back({t, Round(power(t), 0)});
      // The hour in progress has its bar even in its first minutes: just after midnight
      // today's bars are then that one, not none.
      for (int64_t hour = start - start % 3600; hour <= end; hour += 3600)
        bars.points.push_back({hour, amount(std::max(hour, start), std::min(hour + 3600, end))});
      g.series.push_back(std::move(bars));
      // Bars come first; the watt line follows only for power-like kinds.
      if (!rain && !metered) g.series.push_back(std::move(line));
    } else {
      // Full days from `days` back up to yesterday, each starting whole multiples of 86400 s
      // before today's midnight, then today's partial bar; a week gives 8 bars.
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
    // Air and pressure are rounded to whole numbers, the rest to one decimal.
    const int step = kind == Kind::Air || kind == Kind::Pressure ? 0 : 1;
    if (day) {
      for (int64_t t = end - kDay; t <= end; t += kStep) {
        // Charge has no profile of its own and reads the simulated battery instead.
        const double v = kind == Kind::Charge ? houseAt(t).chargePercent : Reading(kind, device, t);
        main.points.push_back({t, Round(v, step)});
        if (withHumidity) {
          // Humidity for an indoor temperature sensor, 5 points below the plain humidity reading.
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
        // Samples every 15 minutes. `n == 0` forces one sample, so today's point exists and n is
        // never zero, even when `end` is exactly midnight.
        for (int64_t t = from; t < to || n == 0; t += 3 * kStep, ++n) {
          const double v =
              kind == Kind::Charge ? houseAt(t).chargePercent : Reading(kind, device, t);
          sum += v;
          lo = std::min(lo, v);
          hi = std::max(hi, v);
          hsum += Reading(Kind::Humidity, device, t) - 5;
        }
        main.points.push_back({from, Round(sum / n, step)});
        // Only temperature gets a low–high band per day.
        if (kind == Kind::Temp) main.band.push_back({from, Round(lo, step), Round(hi, step)});
        // The range's min and max over all days, taken from the rounded daily extremes.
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
