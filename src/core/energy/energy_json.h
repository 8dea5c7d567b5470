// The energy overview as one JSON document, for the command-line client.
#pragma once

#include <nlohmann/json.hpp>

#include "energy/energy_overview.h"

namespace velmo::core {

// {"configured",
//  "grid": {"device", "found", "direction": "import"|"export"|"idle", "power", "import",
//           "export", "today": {"imported", "exported"}},
//  "solar": {"device", "found", "power", "today": {"produced"}},
//  "battery": {"device", "charge_device", "found", "direction": "charging"|"discharging"|"idle",
//              "power", "charge"},
//  "gas": {"device", "found", "today": {"used"}}, "water": {same},
//  "home": {"power", "today": {"used"}}}
// Amounts are {"value", "unit"} ("W", "kWh", "m³", "L", "%"), rounded to thousandths; a part
// without a device is null, a reading that is not known is null.
nlohmann::ordered_json ToJson(const EnergyOverview& overview);

}  // namespace velmo::core
