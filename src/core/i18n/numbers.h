// Numbers as the chosen language writes them: the decimal separator of what is shown, and the
// reading of what the user types.
//
// Typing: the language's own decimal separator ("," in Italian, "." in English) is always the
// decimal point. The other mark is read as a decimal point too where nothing else can be meant
// ("19.5" in Italian, "19,5" in English); where it could also group thousands (one to three
// digits, the mark, exactly three digits: "1.500" in Italian, "1,500" in English) the number is
// refused as ambiguous, naming both readings. Thousands separators are never taken, so a number
// has at most one mark. Leading and trailing spaces, a "+" and a minus ("-" or "−") are fine;
// exponents, "inf" and "nan" are not numbers here.
#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace velmo::i18n {

// "," in Italian, "." in English.
char DecimalSeparator();

// `plain`, a number written with "." as its decimal point ("19.5", "-0.25"), with the current
// language's separator in its place ("19,5"). Meant for texts that hold only numbers.
std::string LocalNumber(std::string plain);

// The shortest text that reads back as `v`, in the current language ("19,5", "20", "-3"): what a
// field shows of a value the user may edit.
std::string FormatNumber(double v);

// What a typed number must be.
struct NumberRange {
  double min = 0;
  double max = 0;
  bool whole = false;  // an integer (levels)
};

// The number the user typed, read in the current language and checked against `range`. Nothing
// is ever rounded, clamped or dropped: anything else than a number inside the range is an error
// whose message (in the current language) names what is allowed ("“abc” is not a number: type a
// number from 5 to 30.").
[[nodiscard]] core::Result<double> ParseTypedNumber(std::string_view typed,
                                                    const NumberRange& range);

// The phrase naming the allowed numbers: "a number from 5 to 30", "a whole number from 0 to 100".
std::string RangePhrase(const NumberRange& range);

}  // namespace velmo::i18n
