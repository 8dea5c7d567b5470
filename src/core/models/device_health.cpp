/*
 * Reads battery and signal levels from integer metadata, treating missing, negative or too large
 * values as unknown. BatteryLow and BatteryMark build on the battery reading, and the mark stays
 * empty unless the battery is low.
 */
#include "models/device_health.h"

#include "util/format.h"

namespace velmo::core {

namespace {

std::optional<int> Percent(const Device& d, std::string_view key, int max) {
  const auto v = IntOf(d.Metadata, key);
  if (!v || *v < 0 || *v > max) return std::nullopt;
  return static_cast<int>(*v);
}

}  // namespace

std::optional<int> BatteryLevelOf(const Device& d) {
  return Percent(d, meta::kBatteryLevel, 100);
}

std::optional<int> SignalLevelOf(const Device& d) {
  return Percent(d, meta::kSignalLevel, 100);
}

bool BatteryLow(const Device& d) {
  const auto level = BatteryLevelOf(d);
  return level && *level <= kLowBatteryPercent;
}

std::string BatteryMark(const Device& d) {
  if (!BatteryLow(d)) return {};
  return "\U0001F50B" + ToText(*BatteryLevelOf(d)) + " %";
}

}  // namespace velmo::core
