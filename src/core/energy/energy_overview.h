// The house's energy now and today, worked out from the devices that play a part in it: what
// the grid gives or takes, what the sun produces, what the battery does, what the house uses,
// and today's gas and water. A pure function of the role devices, cheap enough to work out
// again on every pushed change.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "energy/energy_roles.h"
#include "models/device.h"

namespace velmo::core {

enum class GridFlow {
  Idle,    // neither taken nor fed back (under 1 W either way)
  Import,  // taken from the grid
  Export,  // fed back to the grid
};

enum class BatteryFlow {
  Idle,  // under 1 W either way
  Charging,
  Discharging,
};

// "idle", "import", "export"; "idle", "charging", "discharging".
std::string_view GridFlowName(GridFlow flow);
std::string_view BatteryFlowName(BatteryFlow flow);

// An amount and its unit: "kWh", "m³" or "L".
struct Quantity {
  double value = 0;
  std::string unit;
  bool operator==(const Quantity&) const = default;
};

// Powers are in W and never negative: the flow says which way.
struct GridPart {
  std::string deviceID;  // empty: no grid meter
  bool found = false;    // the device is among the records
  GridFlow flow = GridFlow::Idle;
  std::optional<double> powerW;           // the flow's size now (0 when idle)
  std::optional<double> importW;          // taken now
  std::optional<double> exportW;          // fed back now
  std::optional<Quantity> importedToday;  // kWh
  std::optional<Quantity> exportedToday;  // kWh
};

struct SolarPart {
  std::string deviceID;
  bool found = false;
  std::optional<double> powerW;
  std::optional<Quantity> producedToday;  // kWh
};

struct BatteryPart {
  std::string deviceID;        // the power device
  std::string chargeDeviceID;  // the state of charge device
  bool found = false;          // the power device is among the records
  bool chargeFound = false;
  BatteryFlow flow = BatteryFlow::Idle;
  std::optional<double> powerW;
  std::optional<double> chargePercent;  // 0-100
};

// Gas (m³) and water (L or m³, as the roles say).
struct MeterPart {
  std::string deviceID;
  bool found = false;
  std::optional<Quantity> today;
};

struct HomePart {
  // What the house uses now: grid import − grid export + solar production + battery discharge −
  // battery charge, at least 0. Absent unless the grid's power is known and so is every other
  // part that is named (an unnamed part counts as 0, except a solar production Velmo could not
  // choose).
  std::optional<double> powerW;
  // Today: imported − exported + produced (kWh), at least 0; absent with a battery (its day is
  // not known) and on the same terms as powerW.
  std::optional<Quantity> usedToday;
};

struct EnergyOverview {
  bool configured = false;  // the roles are the server's choice
  GridPart grid;
  SolarPart solar;
  BatteryPart battery;
  MeterPart gas;
  MeterPart water;
  HomePart home;
};

// Finds a device record by ID; null when there is none.
using DeviceLookup = std::function<const Device*(std::string_view id)>;

// Reads the role devices: power now from the value when its unit is W or kW (the grid's export
// from power_return), today's amounts from today/today_unit (the grid's export from
// today_return), the battery's charge from its charge device's value. A part whose device is
// missing, or lacks a reading, leaves that reading out.
EnergyOverview ComputeEnergyOverview(const EnergyRoles& roles, const DeviceLookup& find);
EnergyOverview ComputeEnergyOverview(const EnergyRoles& roles, std::span<const Device> devices);

}  // namespace velmo::core
