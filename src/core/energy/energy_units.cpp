/*
 * Converts between energy units (Wh, kWh, MWh) and volume units (L, m³, m3) through a table giving
 * each unit's size in its kind's base unit.
 */
#include "energy/energy_units.h"

#include <array>

namespace velmo::core {

namespace {

struct Scale {
  std::string_view unit;
  int kind;     // 0 energy, 1 volume
  double base;  // in Wh or L
};
constexpr std::array<Scale, 6> kScales{{
    {"Wh", 0, 1},
    {"kWh", 0, 1e3},
    {"MWh", 0, 1e6},
    {"L", 1, 1},
    {"m³", 1, 1e3},
    {"m3", 1, 1e3},
}};

const Scale* Find(std::string_view unit) {
  for (const Scale& s : kScales) {
    // The match is exact and case-sensitive, so "kwh" finds nothing.
    if (s.unit == unit) return &s;
  }
  return nullptr;
}

}  // namespace

std::optional<double> UnitFactor(std::string_view from, std::string_view to) {
  const Scale* a = Find(from);
  const Scale* b = Find(to);
  if (a == nullptr || b == nullptr || a->kind != b->kind) return std::nullopt;
  // This is the ratio of base sizes: "kWh" to "Wh" is 1e3 / 1 = 1000, and "L" to "m³" is 1 / 1e3 =
  // 0.001.
  return a->base / b->base;
}

}  // namespace velmo::core
