/*
 * Formats device numbers for display. Readings pass through WholeNumber, so whole values print as
 * integers and others print with one decimal. Meters print three decimals and then trim, and a
 * slash-joined list is checked character by character. Fractional readings, meter numbers and
 * lists end in i18n::LocalNumber, which gets the text snprintf produced.
 */
#include "models/reading_number.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "i18n/numbers.h"
#include "util/format.h"

namespace velmo::core {

namespace {

// A double that is a whole number inside the int64 range, as that integer.
std::optional<int64_t> WholeNumber(double v) {
  // 2^63 is exactly representable; anything at or beyond it (and NaN) is not a valid int64.
  constexpr double kLimit = 9223372036854775808.0;
  // A negated range test also rejects NaN, for which every comparison is false; -2^63 passes, 2^63
  // does not.
  if (!(v >= -kLimit && v < kLimit)) return std::nullopt;
  const auto i = static_cast<int64_t>(v);
  // Rejects fractions: 1.5 truncates to 1, which converts back to 1.0.
  if (static_cast<double>(i) != v) return std::nullopt;
  return i;
}

std::string Fixed(double v, int decimals) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[512];
  const int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::string ReadingNumber(double v) {
  if (auto whole = WholeNumber(v)) return ToText(*whole);
  return i18n::LocalNumber(Fixed(v, 1));
}

std::optional<std::string> ReadingNumber(const Value& v) {
  if (auto i = IntOf(v)) return ToText(*i);
  if (auto d = NumberOf(v)) return ReadingNumber(*d);
  return std::nullopt;
}

std::string MeterNumber(double v) {
  if (!std::isfinite(v)) return Fixed(v, 1);
  std::string s = Fixed(v, 3);
  // Three decimals always leave a point, so trimming stops there: 0.820 gives 0.82, and 2.000
  // gives 2.
  while (s.ends_with('0'))
    s.pop_back();
  if (s.ends_with('.')) s.pop_back();
  // A value such as -0.0004 prints as -0.000 and trims to -0.
  if (s == "-0") s = "0";
  return i18n::LocalNumber(std::move(s));
}

std::string WithUnit(std::string text, std::string_view unit) {
  if (!unit.empty()) {
    text += ' ';
    text += unit;
  }
  return text;
}

std::optional<std::string> LocalNumberList(std::string_view text) {
  // Numbers: an optional minus, digits, an optional fraction; "/" between them.
  size_t i = 0;
  while (true) {
    if (i < text.size() && text[i] == '-') ++i;
    const size_t digits = i;
    while (i < text.size() && IsDigit(text[i]))
      ++i;
    // Each number needs a digit, and a point needs a digit after it, so .5, 4. and 4/ are
    // rejected.
    if (i == digits) return std::nullopt;
    if (i < text.size() && text[i] == '.') {
      const size_t fraction = ++i;
      while (i < text.size() && IsDigit(text[i]))
        ++i;
      if (i == fraction) return std::nullopt;
    }
    if (i == text.size()) break;
    if (text[i] != '/') return std::nullopt;
    ++i;
  }
  return i18n::LocalNumber(std::string(text));
}

}  // namespace velmo::core
