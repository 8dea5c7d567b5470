/*
 * Implements FlexFloat's lenient conversions: Int saturates instead of overflowing, and FromText
 * gives 0 for placeholders or malformed text.
 */
#include "backend/domoticz/flex_float.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace velmo::domoticz {

int64_t FlexFloat::Int() const {
  if (std::isnan(value)) return 0;
  constexpr double kMax = 9223372036854775807.0;  // 2^63, the first double above int64
  // The literal rounds to 2^63 as a double, so any value at or above it saturates rather than
  // overflowing the cast.
  if (value >= kMax) return std::numeric_limits<int64_t>::max();
  if (value <= -kMax) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

FlexFloat FlexFloat::FromText(std::string_view text) {
  if (text.empty() || text == "-" || text == "N/A" || text == "null") return {};
  const char* begin = text.data();
  const char* end = begin + text.size();
  // from_chars refuses a leading '+', which a decimal number may carry.
  if (*begin == '+') {
    ++begin;
    // "+" alone, "+-3" or "++3" read as 0.
    if (begin == end || *begin == '-' || *begin == '+') return {};
  }
  double d = 0;
  auto [p, ec] = std::from_chars(begin, end, d, std::chars_format::general);
  if (ec != std::errc() || p != end || !std::isfinite(d)) return {};
  // Adding 0.0 turns -0 into +0.
  return FlexFloat{d + 0.0};
}

}  // namespace velmo::domoticz
