/*
 * Serialises an EnergyOverview into ordered_json, whose keys keep their insertion order, so the
 * parts always print in the same sequence. A part is null when it names no device. Otherwise it
 * carries its device ID and found flag. Every reading passes through Amount, which turns an absent
 * optional into null and a known one into a rounded value with its unit.
 */
#include "energy/energy_json.h"

#include <cmath>

namespace velmo::core {

namespace {

using ordered_json = nlohmann::ordered_json;

ordered_json Amount(const std::optional<double>& v, std::string_view unit) {
  if (!v) return nullptr;
  // Worked-out figures (987.65 m³ in litres) would otherwise print their binary tails.
  const double rounded = std::round(*v * 1000) / 1000 + 0.0;
  // Whole figures (most powers) print without a decimal point.
  ordered_json value = rounded;
  // Below 9e15 a whole double converts to int64_t exactly, so 1500.0 prints as 1500; larger or
  // fractional values stay doubles.
  if (rounded == std::trunc(rounded) && std::fabs(rounded) < 9e15) {
    value = static_cast<int64_t>(rounded);
  }
  return {{"value", std::move(value)}, {"unit", unit}};
}

ordered_json Amount(const std::optional<Quantity>& q) {
  if (!q) return nullptr;
  return Amount(q->value, q->unit);
}

ordered_json Part(const std::string& id, bool found) {
  return {{"device", id}, {"found", found}};
}

}  // namespace

ordered_json ToJson(const EnergyOverview& o) {
  ordered_json j;
  j["configured"] = o.configured;

  if (o.grid.deviceID.empty()) {
    j["grid"] = nullptr;
  } else {
    ordered_json g = Part(o.grid.deviceID, o.grid.found);
    // Direction appears only when power is known, since without a reading flow just keeps its idle
    // default.
    g["direction"] = o.grid.powerW ? ordered_json(GridFlowName(o.grid.flow)) : nullptr;
    g["power"] = Amount(o.grid.powerW, "W");
    g["import"] = Amount(o.grid.importW, "W");
    g["export"] = Amount(o.grid.exportW, "W");
    g["today"] = {{"imported", Amount(o.grid.importedToday)},
                  {"exported", Amount(o.grid.exportedToday)}};
    j["grid"] = std::move(g);
  }

  if (o.solar.deviceID.empty()) {
    j["solar"] = nullptr;
  } else {
    ordered_json s = Part(o.solar.deviceID, o.solar.found);
    s["power"] = Amount(o.solar.powerW, "W");
    s["today"] = {{"produced", Amount(o.solar.producedToday)}};
    j["solar"] = std::move(s);
  }

  // A battery with only a charge device still gets an object, with an empty "device".
  if (o.battery.deviceID.empty() && o.battery.chargeDeviceID.empty()) {
    j["battery"] = nullptr;
  } else {
    ordered_json b = Part(o.battery.deviceID, o.battery.found);
    b["charge_device"] = o.battery.chargeDeviceID;
    b["direction"] = o.battery.powerW ? ordered_json(BatteryFlowName(o.battery.flow)) : nullptr;
    b["power"] = Amount(o.battery.powerW, "W");
    b["charge"] = Amount(o.battery.chargePercent, "%");
    j["battery"] = std::move(b);
  }

  for (const auto& [name, part] : {std::pair{"gas", &o.gas}, std::pair{"water", &o.water}}) {
    if (part->deviceID.empty()) {
      j[name] = nullptr;
      continue;
    }
    ordered_json m = Part(part->deviceID, part->found);
    m["today"] = {{"used", Amount(part->today)}};
    j[name] = std::move(m);
  }

  j["home"] = {{"power", Amount(o.home.powerW, "W")},
               {"today", {{"used", Amount(o.home.usedToday)}}}};
  return j;
}

}  // namespace velmo::core
