/*
 * Writes numbers in the current language and reads typed ones. Output swaps the plain "." decimal
 * point for the language's separator. ParseTypedNumber trims the text, takes an optional sign, and
 * allows digits with at most one "." or ",". It refuses a mark that could group thousands and
 * checks the value against a NumberRange. Each failure becomes a translated message built from the
 * trimmed text and the range phrase.
 */
#include "i18n/numbers.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "i18n/registry.h"
#include "util/format.h"

namespace velmo::i18n {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Spaces around a typed number, the no-break ones included.
std::string_view Trim(std::string_view s) {
  // The no-break spaces are multi-byte UTF-8 sequences, matched as whole strings so none is cut in
  // half.
  static constexpr std::string_view kSpaces[] = {" ", "\t", "\n", "\r", "\u00A0", "\u202F"};
  // Passes repeat until one removes nothing, so mixed runs such as a space, a no-break space and a
  // tab are all removed.
  for (bool trimmed = true; trimmed && !s.empty();) {
    trimmed = false;
    for (std::string_view sp : kSpaces) {
      if (s.starts_with(sp)) {
        s.remove_prefix(sp.size());
        trimmed = true;
      }
      if (s.ends_with(sp)) {
        s.remove_suffix(sp.size());
        trimmed = true;
      }
    }
  }
  return s;
}

std::optional<double> FromPlain(const std::string& plain) {
  double v = 0;
  auto [p, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), v);
  // Rejects trailing characters, values out of a double's range and non-finite results.
  if (ec != std::errc() || p != plain.data() + plain.size() || !std::isfinite(v)) {
    return std::nullopt;
  }
  return v + 0.0;  // no "-0"
}

}  // namespace

char DecimalSeparator() {
  // Every language other than Italian uses ".".
  return CurrentLanguage() == "it" ? ',' : '.';
}

std::string LocalNumber(std::string plain) {
  const char sep = DecimalSeparator();
  if (sep != '.') {
    for (char& c : plain) {
      if (c == '.') c = sep;
    }
  }
  return plain;
}

std::string FormatNumber(double v) {
  // Infinity and NaN have no fixed form, so ToText writes them.
  if (!std::isfinite(v)) return core::ToText(v);
  // The shortest digits that read back as `v`, never in exponent form: what is shown can be
  // typed back.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v + 0.0, std::chars_format::fixed);
  if (ec != std::errc()) return core::ToText(v);
  return LocalNumber(std::string(buf, end));
}

std::string RangePhrase(const NumberRange& range) {
  return core::Format(T(range.whole ? "number.range.whole" : "number.range.any"),
                      FormatNumber(range.min), FormatNumber(range.max));
}

core::Result<double> ParseTypedNumber(std::string_view typed, const NumberRange& range) {
  const std::string_view text = Trim(typed);
  const std::string shown(text);
  auto fail = [&](std::string_view key) {
    return core::Fail(core::Format(T(key), shown, RangePhrase(range)));
  };
  // Empty input gets its own message, which names only the range.
  if (text.empty()) return core::Fail(core::Format(T("number.empty"), RangePhrase(range)));

  std::string_view body = text;
  bool negative = false;
  if (body.starts_with('+')) {
    body.remove_prefix(1);
  } else if (body.starts_with('-')) {
    body.remove_prefix(1);
    negative = true;
  } else if (body.starts_with("\u2212")) {
    // The Unicode minus U+2212 is three bytes in UTF-8, hence the prefix of 3.
    body.remove_prefix(3);
    negative = true;
  }
  size_t marks = 0, markAt = 0, digits = 0;
  // After the sign only digits and "." or "," may follow, so a second sign, an inner space or an
  // exponent fails here.
  for (size_t i = 0; i < body.size(); ++i) {
    if (IsDigit(body[i])) {
      ++digits;
    } else if (body[i] == '.' || body[i] == ',') {
      ++marks;
      markAt = i;
    } else {
      return fail("number.invalid");
    }
  }
  // Rejects a lone sign or mark, and grouped numbers such as "1.234.567".
  if (digits == 0 || marks > 1) return fail("number.invalid");

  std::string whole(body.substr(0, marks ? markAt : body.size()));
  std::string fraction(marks ? body.substr(markAt + 1) : std::string_view());
  const std::string sign = negative ? "-" : "";
  // Only the foreign mark, with one to three digits before it and exactly three after, is
  // ambiguous. In Italian "1.500" is refused, while "1,500" reads as 1.5, "12.5" as 12.5 and
  // ".500" as 0.5.
  if (marks && body[markAt] != DecimalSeparator() && !whole.empty() && whole.size() <= 3 &&
      fraction.size() == 3) {
    // "1.500" in Italian: one thousand five hundred, or one and a half?
    const auto grouped = FromPlain(sign + whole + fraction);
    const auto decimal = FromPlain(sign + whole + "." + fraction);
    if (!grouped || !decimal) return fail("number.invalid");
    // Both readings are parsed only to show them in the message; neither is returned.
    return core::Fail(
        core::Format(T("number.ambiguous"), shown, FormatNumber(*grouped), FormatNumber(*decimal)));
  }
  // A leading mark reads as a zero whole part (".5" is 0.5), and a trailing mark adds no fraction
  // ("5." is 5).
  if (whole.empty()) whole = "0";
  const auto v = FromPlain(sign + whole + (fraction.empty() ? "" : "." + fraction));
  if (!v) return fail("number.invalid");
  // Checked on the value, so "20.0" passes a whole range and "20.5" fails.
  if (range.whole && std::trunc(*v) != *v) return fail("number.not_whole");
  // Both bounds are inclusive.
  if (*v < range.min || *v > range.max) return fail("number.out_of_range");
  return *v;
}

}  // namespace velmo::i18n
