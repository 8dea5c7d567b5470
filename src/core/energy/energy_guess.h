// Velmo's own choice of the energy devices, for servers whose energy dashboard was never set up.
#pragma once

#include <span>

#include "energy/energy_roles.h"
#include "models/device.h"

namespace velmo::core {

// Chooses by kind (the devices' meter_kind), in the list's order:
// - grid: the first smart meter (electricity both ways);
// - gas and water: the first gas meter and the first water meter;
// - solar: the one meter set up as producing electricity; where there is none, the one
//   electricity meter (or solar device) whose name speaks of solar panels ("solar", "solare",
//   "solaire", "PV", "photovoltaic", "fotovoltaico", "zonnepanelen"). Where two or more would
//   do, none is taken and solarUncertain is set;
// - no battery: a battery's power and charge cannot be told apart from other meters by kind.
// Water in litres. `configured` is false.
EnergyRoles GuessEnergyRoles(std::span<const Device> devices);

// The server's choice where it has one (configured and naming a device), else Velmo's (with
// the server's water unit).
EnergyRoles ChooseEnergyRoles(const EnergyRoles& server, std::span<const Device> devices);

}  // namespace velmo::core
