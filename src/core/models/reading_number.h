// How device texts write numbers: in the chosen language's form ("19,5" in Italian), one
// decimal for readings, up to three for meters, and always a space before the unit.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "models/value.h"

namespace velmo::core {

// A reading: whole numbers without a fraction ("20"), others with one decimal ("21.5", 19.96
// gives "20.0"); nothing for a value that is not a number.
std::optional<std::string> ReadingNumber(const Value& v);
std::string ReadingNumber(double v);
// A meter's number: up to three decimals, trailing zeros dropped ("0.82", "0.012", "1526.1").
std::string MeterNumber(double v);
// `text`, a space and `unit`; `text` alone when the unit is empty.
std::string WithUnit(std::string text, std::string_view unit);
// A text that holds only numbers joined by "/" ("4.1/3.9/5.2", one reading per phase), in the
// chosen language's form; nullopt for any other text.
std::optional<std::string> LocalNumberList(std::string_view text);

}  // namespace velmo::core
