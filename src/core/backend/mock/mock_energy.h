// The demo house's energy, made up from the moment: a small solar roof ("Pannello Solare"), the
// household's use, a 10 kWh home battery that stores the surplus and covers the shortfall, the
// grid meter between them, and gas and water used through the day. Each day starts at midnight
// with the battery at 30 %, so any moment's state is worked out again from there.
#pragma once

#include <cstdint>
#include <vector>

#include "energy/energy_roles.h"
#include "models/device.h"
#include "util/instant.h"

namespace velmo::mock {

inline constexpr const char* kDemoSolarID = "e2";
inline constexpr const char* kDemoGridID = "e4";
inline constexpr const char* kDemoBatteryID = "e5";
inline constexpr const char* kDemoChargeID = "e6";
inline constexpr const char* kDemoGasID = "e7";
inline constexpr const char* kDemoWaterID = "e8";

// The demo's energy settings, as a server set up for them would answer.
core::EnergyRoles DemoEnergyRoles();

// The house at one moment; powers in W, the battery's positive while it charges, the grid's
// positive while the house takes from it.
struct DemoEnergyStep {
  int64_t time = 0;
  double solarW = 0, homeW = 0, batteryW = 0, gridW = 0;
  double chargePercent = 0;
};

// One step every 5 minutes from `from` (rounded down to a step) up to before `to`.
std::vector<DemoEnergyStep> SimulateDemoEnergy(int64_t from, int64_t to);

// Gas (m³) and water (L) used per hour at moment `t`.
double DemoGasRate(int64_t t);
double DemoWaterRate(int64_t t);

struct DemoEnergy {
  DemoEnergyStep now;
  // Since midnight.
  double producedKWh = 0, importedKWh = 0, exportedKWh = 0, gasM3 = 0, waterL = 0;
};
DemoEnergy DemoEnergyAt(int64_t t);

// Writes the readings at `now` into the demo's energy records (those among `devices`); the
// indexes of the records that changed.
std::vector<size_t> ApplyDemoEnergy(std::vector<core::Device>& devices, const core::Instant& now);

}  // namespace velmo::mock
