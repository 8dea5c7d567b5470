// A number from the server that never fails to decode: Domoticz writes some readings as
// numbers, some as text, and "-" or "N/A" when it has none.
#pragma once

#include <cstdint>
#include <string_view>

namespace velmo::domoticz {

struct FlexFloat {
  double value = 0;

  double Float64() const { return value; }
  // Truncated toward zero (2.9 gives 2, -2.9 gives -2); saturates outside the int64 range.
  int64_t Int() const;

  // From a JSON string's text: empty, "-", "N/A" and "null" give 0; otherwise the whole text as
  // a decimal number, or 0 when it is not one (spaces or a trailing unit do not parse).
  static FlexFloat FromText(std::string_view text);
};

}  // namespace velmo::domoticz
