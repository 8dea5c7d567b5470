// The server's energy dashboard settings (getenergydashboarddevices). Internal to the Domoticz
// provider.
#pragma once

#include "backend/domoticz/json_answer.h"
#include "energy/energy_roles.h"

namespace velmo::domoticz {

// Reads result.ESettings: idP1, idSolar, idBatteryWatt, idBatterySoc, idGas, idWater (0: not
// set; numbers or numeric text) and ConvertWaterM3ToLiter. "ERR" (never set up) and "ERROR" (a
// server without the command) read as not configured, and so do settings that name no device.
// Fails only when the answer is not an object.
[[nodiscard]] core::Result<core::EnergyRoles> decodeEnergyDashboard(json::element root);

}  // namespace velmo::domoticz
