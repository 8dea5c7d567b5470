// Which devices play which part in the house's energy: the grid meter, the solar production, the
// home battery, gas and water. Either the server's own choice (its energy dashboard settings) or
// Velmo's, made by kind (energy_guess.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmo::core {

struct EnergyRoles {
  // True when the server's settings name these devices; false when Velmo chose them.
  bool configured = false;
  // Device IDs; empty where no device has the part.
  std::string grid;           // electricity taken from and fed back to the grid (a smart meter)
  std::string solar;          // electricity produced
  std::string batteryPower;   // the home battery's power: above 0 charging, below 0 discharging
  std::string batteryCharge;  // the battery's state of charge (%)
  std::string gas;
  std::string water;
  // Water amounts in litres, else in m³ (the server's ConvertWaterM3ToLiter).
  bool waterInLitres = true;
  // Velmo's choice met several meters that could be the solar production and took none of them:
  // the home's use cannot be worked out.
  bool solarUncertain = false;

  // The named devices in the order above, each once.
  std::vector<std::string> DeviceIDs() const;
  // True when `id` plays a part (so a change of it changes the overview).
  bool Names(std::string_view id) const;
  // True when no device is named.
  bool Empty() const;

  bool operator==(const EnergyRoles&) const = default;
};

}  // namespace velmo::core
