/*
 * Simulates the demo house's power flows in 5-minute steps and turns them into device readings.
 * SimulateDemoEnergy replays each day from local midnight with the battery at kMidnightPercent,
 * passing each step's charge to the next through StepAt and Charged. DemoEnergyAt adds that replay
 * up to a moment into today's totals plus a live step, and ApplyDemoEnergy writes those figures
 * into the demo's energy records and reports which changed. Gas and water come from hourly rate
 * curves, not the battery model. Nothing is kept between calls, so the same moment always gives
 * the same figures.
 */
#include "backend/mock/mock_energy.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include "backend/mock/mock_profiles.h"

namespace velmo::mock {

using namespace velmo::core;

namespace {

// Together with kMaxBatteryW, this bounds a step's battery power: 1 % of charge is 100 Wh.
constexpr double kCapacityWh = 10000;
constexpr double kMaxBatteryW = 1500;
// The battery keeps between these, and starts each day at the third.
constexpr double kLowPercent = 10;
constexpr double kHighPercent = 95;
constexpr double kMidnightPercent = 30;

// What the battery does with the house's surplus (solar − use; below 0 a shortfall) over one
// step, holding `charge` %.
double BatteryPower(double surplus, double charge) {
  // One step in hours: 300 s is 1/12 h.
  const double stepHours = static_cast<double>(kStep) / 3600;
  if (surplus > 0 && charge < kHighPercent) {
    // The power that would lift the charge exactly to kHighPercent in one step: at 94 % that is
    // 0.01 × 10000 Wh × 12 = 1200 W, so a 2000 W surplus charges at only 1200 W, below the 1500 W
    // cap.
    const double room = (kHighPercent - charge) / 100 * kCapacityWh / stepHours;
    return std::min({surplus, kMaxBatteryW, room});
  }
  if (surplus < 0 && charge > kLowPercent) {
    // Likewise the power that would drain it to kLowPercent in one step; returned negative while
    // discharging.
    const double stock = (charge - kLowPercent) / 100 * kCapacityWh / stepHours;
    return -std::min({-surplus, kMaxBatteryW, stock});
  }
  // No surplus, or the battery already at its limit: the grid takes the whole difference.
  return 0;
}

DemoEnergyStep StepAt(int64_t t, double charge, double homeWobble = 0) {
  DemoEnergyStep s;
  s.time = t;
  s.solarW = SolarPower(kDemoSolarID, t);
  s.homeW = HousePower(kDemoGridID, t) + homeWobble;
  s.batteryW = BatteryPower(s.solarW - s.homeW, charge);
  // The grid balances the rest, positive when importing: with 3000 W solar, 800 W use and the
  // battery charging at 1500 W, the grid is 800 − 3000 + 1500 = −700, so 700 W are exported.
  s.gridW = s.homeW - s.solarW + s.batteryW;
  // The charge at the start of the step; Charged works out the next one.
  s.chargePercent = charge;
  return s;
}

// Adds the energy moved: 1500 W for 300 s is 125 Wh, 1.25 % of 10 kWh. The result is clamped to
// 0–100 %.
double Charged(double charge, double batteryW, int64_t seconds) {
  return std::clamp(charge + batteryW * static_cast<double>(seconds) / 3600 / kCapacityWh * 100,
                    0.0, 100.0);
}

// A bell curve: `height` at hour `at`, falling to about 37 % (1/e) one `width` away.
double Bump(double h, double at, double width, double height) {
  const double x = (h - at) / width;
  return height * std::exp(-x * x);
}

// Whole seconds since the epoch, with any fraction dropped.
int64_t Seconds(const Instant& t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.Time().time_since_epoch()).count();
}

// Days since the epoch, for meter totals that grow from one day to the next.
double DaysOf(int64_t t) {
  // Integer division drops the time of day first, so the value steps once per UTC day; taking
  // 20000 off makes it negative before day 20000.
  return static_cast<double>(t / kDay - 20000);
}

}  // namespace

// Every role points at a demo ID; water is flagged as counted in litres, matching the daily figure
// ApplyDemoEnergy writes for it.
EnergyRoles DemoEnergyRoles() {
  EnergyRoles r;
  r.configured = true;
  r.grid = kDemoGridID;
  r.solar = kDemoSolarID;
  r.batteryPower = kDemoBatteryID;
  r.batteryCharge = kDemoChargeID;
  r.gas = kDemoGasID;
  r.water = kDemoWaterID;
  r.waterInLitres = true;
  return r;
}

std::vector<DemoEnergyStep> SimulateDemoEnergy(int64_t from, int64_t to) {
  // Aligns `from` to a step, so kept times fall on the same 5-minute grid the replay from midnight
  // walks.
  from -= from % kStep;
  std::vector<DemoEnergyStep> out;
  // An empty or reversed range gives no steps.
  if (to <= from) return out;
  out.reserve(static_cast<size_t>((to - from) / kStep + 1));
  // The replay always starts at the local midnight of `from`, so a step's charge is the same
  // whatever range is asked for; steps before `from` are run but not kept.
  int64_t day = LocalMidnight(from);
  // A day lasts 23 to 25 hours: the next midnight is the one before 26 hours on.
  int64_t next = LocalMidnight(day + kDay + 2 * 3600);
  double charge = kMidnightPercent;
  for (int64_t t = day; t < to; t += kStep) {
    // Crossing into the next local day resets the battery to kMidnightPercent.
    if (t >= next) {
      day = next;
      next = LocalMidnight(day + kDay + 2 * 3600);
      charge = kMidnightPercent;
    }
    const DemoEnergyStep s = StepAt(t, charge);
    if (t >= from) out.push_back(s);
    // The charge carried to the next step, using this step's battery power for a full 5 minutes.
    charge = Charged(charge, s.batteryW, kStep);
  }
  return out;
}

double DemoGasRate(int64_t t) {
  const double h = LocalHour(t);
  // +1 in mid-winter, 0 in mid-summer.
  const double winter = 0.5 + 0.5 * std::cos(2 * std::numbers::pi * (YearPhase(t) - 0.03));
  // Heating runs 6–9 and 17–23 at 0.35 m³/h, otherwise 0.04, both scaled by `winter`; in
  // mid-summer only the cooking bumps at 7:00, 12:30 and 19:30 remain.
  const bool heating = (h >= 6 && h < 9) || (h >= 17 && h < 23);
  return (heating ? 0.35 : 0.04) * winter + Bump(h, 7, 0.4, 0.15) + Bump(h, 12.5, 0.5, 0.12) +
         Bump(h, 19.5, 0.6, 0.18);
}

double DemoWaterRate(int64_t t) {
  const double h = LocalHour(t);
  // 3 L/h at all times, plus peaks of about 70 L/h at 7:00, 25 at 13:00 and 45 at 20:30.
  return 3 + Bump(h, 7, 0.5, 70) + Bump(h, 13, 0.6, 25) + Bump(h, 20.5, 0.8, 45);
}

DemoEnergy DemoEnergyAt(int64_t t) {
  DemoEnergy e;
  double charge = kMidnightPercent;
  // Replays today from local midnight up to `t`; at exactly midnight the replay is empty and every
  // total stays zero.
  for (const DemoEnergyStep& s : SimulateDemoEnergy(LocalMidnight(t), t)) {
    // The last step counts only up to `t`: at 12:07:30 the 12:05 step adds 150 s, every earlier
    // one a full 300 s.
    const int64_t dt = std::min(kStep, t - s.time);
    const double hours = static_cast<double>(dt) / 3600;
    e.producedKWh += s.solarW * hours / 1000;
    // Positive grid power is import and negative is export, so each side adds up on its own.
    e.importedKWh += std::max(s.gridW, 0.0) * hours / 1000;
    e.exportedKWh += std::max(-s.gridW, 0.0) * hours / 1000;
    e.gasM3 += DemoGasRate(s.time) * hours;
    e.waterL += DemoWaterRate(s.time) * hours;
    // Worked out from the step's own starting charge, so a partial last step leaves `charge` as it
    // is at `t` itself.
    charge = Charged(s.chargePercent, s.batteryW, dt);
  }
  // Now, with the small to and fro of a lived-in house every few seconds.
  e.now = StepAt(t, charge, 25 * Noise("live", t / 4));
  return e;
}

std::vector<size_t> ApplyDemoEnergy(std::vector<Device>& devices, const Instant& now) {
  const int64_t t = Seconds(now);
  const DemoEnergy e = DemoEnergyAt(t);
  const double days = DaysOf(t);
  // Powers are shown as whole watts, rounded to the nearest.
  auto watts = [](double w) { return static_cast<int64_t>(std::lround(w)); };
  std::vector<size_t> changed;
  for (size_t i = 0; i < devices.size(); ++i) {
    Device& d = devices[i];
    Value value;
    std::string unit;
    // Other energy records start from their present metadata, so keys not set below are kept.
    Metadata m = d.Metadata ? *d.Metadata : Metadata{};
    if (d.ID == kDemoSolarID) {
      value = watts(e.now.solarW);
      unit = "W";
      m[meta::kMeterKind] = std::string(meterkind::kProduction);
      m[meta::kToday] = Round(e.producedKWh, 3);
      m[meta::kTodayUnit] = std::string("kWh");
    } else if (d.ID == kDemoGridID) {
      // Only import is the value; export goes under a separate key.
      value = watts(std::max(e.now.gridW, 0.0));
      unit = "W";
      // Built afresh: the readings it leaves out at zero must go.
      m = Metadata{};
      m[meta::kTypeImg] = std::string("power");
      m[meta::kMeterKind] = std::string(meterkind::kGrid);
      // As a server's record: what is fed back only while it is not zero.
      if (watts(-e.now.gridW) > 0) m[meta::kPowerReturn] = static_cast<double>(watts(-e.now.gridW));
      m[meta::kToday] = Round(e.importedKWh, 3);
      m[meta::kTodayUnit] = std::string("kWh");
      if (Round(e.exportedKWh, 3) > 0) m[meta::kTodayReturn] = Round(e.exportedKWh, 3);
      // The lifetime total grows 7.5 kWh a day from a base of 3800, plus today's import so far.
      m[meta::kTotalKWh] = Round(3800 + 7.5 * days + e.importedKWh, 3);
    } else if (d.ID == kDemoBatteryID) {
      value = watts(e.now.batteryW);
      unit = "W";
      m[meta::kMeterKind] = std::string(meterkind::kElectricity);
    } else if (d.ID == kDemoChargeID) {
      value = static_cast<int64_t>(std::lround(e.now.chargePercent));
      unit = "%";
    } else if (d.ID == kDemoGasID) {
      // A base of 900 m³ plus 2.4 m³ a day plus today's use; the same figure serves as value and
      // counter.
      const double total = Round(900 + 2.4 * days + e.gasM3, 3);
      value = total;
      unit = "m³";
      m[meta::kMeterKind] = std::string(meterkind::kGas);
      m[meta::kCounterTotal] = total;
      m[meta::kCounterUnit] = std::string("m³");
      m[meta::kToday] = Round(e.gasM3, 3);
      m[meta::kTodayUnit] = std::string("m³");
    } else if (d.ID == kDemoWaterID) {
      // Litres are turned into m³ for the total, while today's figure stays in litres.
      const double total = Round(300 + 0.24 * days + e.waterL / 1000, 3);
      value = total;
      unit = "m³";
      m[meta::kMeterKind] = std::string(meterkind::kWater);
      m[meta::kCounterTotal] = total;
      m[meta::kCounterUnit] = std::string("m³");
      m[meta::kToday] = Round(e.waterL, 0);
      m[meta::kTodayUnit] = std::string("L");
    } else {
      // Any other record is left untouched and not reported.
      continue;
    }
    // Nothing differs: no new timestamp and not reported. A record without a metadata map always
    // counts as changed.
    if (value == d.Value && unit == d.Unit && d.Metadata && *d.Metadata == m) continue;
    d.Value = std::move(value);
    d.Unit = std::move(unit);
    // A new map: readers may still hold the previous one.
    d.Metadata = std::make_shared<const Metadata>(std::move(m));
    d.LastUpdate = now;
    // Indexes come out in ascending order, one per changed record.
    changed.push_back(i);
  }
  return changed;
}

}  // namespace velmo::mock
