// Small printf-like formatter for the system's message texts.
//
// Supported verbs: %s %v %d (any argument in its default textual form), %q (double-quoted,
// escaped), %.Nf (fixed with N decimals), %% (a percent sign). %w is handled by Wrap in
// error.h. Missing arguments print "%!v(MISSING)"; extra ones are ignored.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace velmo::core {

// The default textual form of a value: integers in decimal, doubles in the shortest form that
// reads back to the same number ("20", "21.5"), booleans as true/false (errors as their message:
// error.h).
std::string ToText(std::string_view s);
std::string ToText(const char* s);
std::string ToText(const std::string& s);
std::string ToText(bool b);
std::string ToText(double d);
std::string ToText(long long v);
std::string ToText(unsigned long long v);
template <std::integral I>
requires(!std::same_as<I, bool> && !std::same_as<I, char>) std::string ToText(I v) {
  if constexpr (std::is_signed_v<I>) {
    return ToText(static_cast<long long>(v));
  } else {
    return ToText(static_cast<unsigned long long>(v));
  }
}

// Double-quoted and escaped, as %q prints it.
std::string Quote(std::string_view s);

namespace detail {
struct FormatArg {
  std::string text;
  bool isNumber = false;
  double number = 0;
};
template <class T>
FormatArg MakeArg(const T& v) {
  if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) {
    return FormatArg{ToText(v), true, static_cast<double>(v)};
  } else {
    return FormatArg{ToText(v), false, 0};
  }
}
std::string FormatImpl(std::string_view fmt, const std::vector<FormatArg>& args);
}  // namespace detail

template <class... Args>
std::string Format(std::string_view fmt, const Args&... args) {
  return detail::FormatImpl(fmt, {detail::MakeArg(args)...});
}

}  // namespace velmo::core
