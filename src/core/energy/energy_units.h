// Conversions between the units energy amounts come in: Wh, kWh, MWh; L, m³.
#pragma once

#include <optional>
#include <string_view>

namespace velmo::core {

// What one `from` is in `to` (1000 from "m³" to "L"); nullopt unless both are known units of the
// same kind.
std::optional<double> UnitFactor(std::string_view from, std::string_view to);

}  // namespace velmo::core
