#include "energy/energy_overview.h"

#include <algorithm>
#include <cmath>

#include "energy/energy_units.h"
#include "models/value.h"

namespace velmo::core {

namespace {

// Below this a flow is noise (a meter's rounding, a standby draw).
constexpr double kIdleW = 1;

std::optional<double> Number(const Value& v) {
  if (auto d = NumberOf(v)) return *d;
  if (auto i = IntOf(v)) return static_cast<double>(*i);
  return std::nullopt;
}

std::optional<double> MetaNumber(const MetadataPtr& m, std::string_view key) {
  const Value* v = Lookup(m, key);
  return v ? Number(*v) : std::nullopt;
}

// The device's value as power in W; absent when its unit is not one of power.
std::optional<double> PowerOf(const Device& d) {
  auto v = Number(d.Value);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  if (d.Unit == "W") return *v;
  if (d.Unit == "kW") return *v * 1000;
  return std::nullopt;
}

// Today's amount under `key`, in `unit`. A reading without a unit is taken to be in `unit`
// already; one in a unit of another kind (kWh for water) is left out.
std::optional<Quantity> TodayIn(const Device& d, std::string_view key, std::string_view unit) {
  auto v = MetaNumber(d.Metadata, key);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  const std::string* from = TextOf(d.Metadata, meta::kTodayUnit);
  if (from == nullptr || from->empty() || *from == unit) return Quantity{*v, std::string(unit)};
  auto factor = UnitFactor(*from, unit);
  if (!factor) return std::nullopt;
  return Quantity{*v * *factor, std::string(unit)};
}

void ReadGrid(GridPart& g, const Device& d) {
  if (auto p = PowerOf(d)) {
    // A smart meter reports both ways at once; a plain meter with a signed value, one way.
    const double in = std::max(*p, 0.0);
    const double out =
        std::max(-*p, 0.0) + std::max(MetaNumber(d.Metadata, meta::kPowerReturn).value_or(0), 0.0);
    const double net = in - out;
    g.importW = in;
    g.exportW = out;
    g.flow = net >= kIdleW ? GridFlow::Import : net <= -kIdleW ? GridFlow::Export : GridFlow::Idle;
    g.powerW = g.flow == GridFlow::Idle ? 0 : std::fabs(net);
  }
  if (auto in = TodayIn(d, meta::kToday, "kWh")) {
    g.importedToday = std::move(in);
    // The record leaves out a zero export.
    g.exportedToday = TodayIn(d, meta::kTodayReturn, "kWh").value_or(Quantity{0, "kWh"});
  }
}

void ReadBattery(BatteryPart& b, const Device& d) {
  auto p = PowerOf(d);
  if (!p) return;
  b.flow = *p >= kIdleW    ? BatteryFlow::Charging
           : *p <= -kIdleW ? BatteryFlow::Discharging
                           : BatteryFlow::Idle;
  b.powerW = b.flow == BatteryFlow::Idle ? 0 : std::fabs(*p);
}

void WorkOutHome(EnergyOverview& o, const EnergyRoles& roles) {
  const bool solarKnown = roles.solar.empty() ? !roles.solarUncertain : o.solar.powerW.has_value();
  const bool batteryKnown = roles.batteryPower.empty() || o.battery.powerW.has_value();
  if (o.grid.importW && o.grid.exportW && solarKnown && batteryKnown) {
    double use = *o.grid.importW - *o.grid.exportW + o.solar.powerW.value_or(0);
    if (o.battery.flow == BatteryFlow::Charging) use -= *o.battery.powerW;
    if (o.battery.flow == BatteryFlow::Discharging) use += *o.battery.powerW;
    // Readings taken moments apart can add up to a little under zero.
    o.home.powerW = std::max(use, 0.0);
  }
  const bool producedKnown =
      roles.solar.empty() ? !roles.solarUncertain : o.solar.producedToday.has_value();
  if (o.grid.importedToday && o.grid.exportedToday && producedKnown && roles.batteryPower.empty()) {
    const double used = o.grid.importedToday->value - o.grid.exportedToday->value +
                        (o.solar.producedToday ? o.solar.producedToday->value : 0);
    o.home.usedToday = Quantity{std::max(used, 0.0), "kWh"};
  }
}

}  // namespace

std::string_view GridFlowName(GridFlow flow) {
  switch (flow) {
    case GridFlow::Import:
      return "import";
    case GridFlow::Export:
      return "export";
    case GridFlow::Idle:
      break;
  }
  return "idle";
}

std::string_view BatteryFlowName(BatteryFlow flow) {
  switch (flow) {
    case BatteryFlow::Charging:
      return "charging";
    case BatteryFlow::Discharging:
      return "discharging";
    case BatteryFlow::Idle:
      break;
  }
  return "idle";
}

EnergyOverview ComputeEnergyOverview(const EnergyRoles& roles, const DeviceLookup& find) {
  EnergyOverview o;
  o.configured = roles.configured;
  auto device = [&find](const std::string& id) { return id.empty() ? nullptr : find(id); };

  o.grid.deviceID = roles.grid;
  if (const Device* d = device(roles.grid)) {
    o.grid.found = true;
    ReadGrid(o.grid, *d);
  }
  o.solar.deviceID = roles.solar;
  if (const Device* d = device(roles.solar)) {
    o.solar.found = true;
    // An inverter draws a little at night: that is no production.
    if (auto p = PowerOf(*d)) o.solar.powerW = std::max(*p, 0.0);
    o.solar.producedToday = TodayIn(*d, meta::kToday, "kWh");
  }
  o.battery.deviceID = roles.batteryPower;
  o.battery.chargeDeviceID = roles.batteryCharge;
  if (const Device* d = device(roles.batteryPower)) {
    o.battery.found = true;
    ReadBattery(o.battery, *d);
  }
  if (const Device* d = device(roles.batteryCharge)) {
    o.battery.chargeFound = true;
    if (auto c = Number(d->Value); c && std::isfinite(*c)) {
      o.battery.chargePercent = std::clamp(*c, 0.0, 100.0);
    }
  }
  o.gas.deviceID = roles.gas;
  if (const Device* d = device(roles.gas)) {
    o.gas.found = true;
    o.gas.today = TodayIn(*d, meta::kToday, "m³");
  }
  o.water.deviceID = roles.water;
  if (const Device* d = device(roles.water)) {
    o.water.found = true;
    o.water.today = TodayIn(*d, meta::kToday, roles.waterInLitres ? "L" : "m³");
  }
  WorkOutHome(o, roles);
  return o;
}

EnergyOverview ComputeEnergyOverview(const EnergyRoles& roles, std::span<const Device> devices) {
  return ComputeEnergyOverview(roles, [devices](std::string_view id) -> const Device* {
    auto it = std::ranges::find(devices, id, &Device::ID);
    return it == devices.end() ? nullptr : &*it;
  });
}

}  // namespace velmo::core
