/*
 * Answers three questions about an EnergyRoles record's six device-ID fields: the distinct IDs it
 * names, whether it names a given ID, and whether it names none. An empty field means no device.
 */
#include "energy/energy_roles.h"

#include <algorithm>

namespace velmo::core {

std::vector<std::string> EnergyRoles::DeviceIDs() const {
  std::vector<std::string> ids;
  for (const std::string* id : {&grid, &solar, &batteryPower, &batteryCharge, &gas, &water}) {
    // The linear check keeps the first occurrence, so a device holding two parts is listed once,
    // at its earlier field's place.
    if (!id->empty() && std::ranges::find(ids, *id) == ids.end()) ids.push_back(*id);
  }
  return ids;
}

bool EnergyRoles::Names(std::string_view id) const {
  // Without this, an empty id would match every unset field.
  if (id.empty()) return false;
  return id == grid || id == solar || id == batteryPower || id == batteryCharge || id == gas ||
         id == water;
}

bool EnergyRoles::Empty() const {
  return grid.empty() && solar.empty() && batteryPower.empty() && batteryCharge.empty() &&
         gas.empty() && water.empty();
}

}  // namespace velmo::core
