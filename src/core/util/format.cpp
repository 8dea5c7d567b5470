/*
 * Turns values into their default text and fills a format string with them. Format converts each
 * argument once into a FormatArg that holds its text and, for numbers, its value. FormatImpl then
 * walks the format and consumes those arguments left to right as verbs appear. Quote supplies the
 * escaped form that %q prints.
 */
#include "format.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace velmo::core {

std::string ToText(std::string_view s) {
  return std::string(s);
}
std::string ToText(const char* s) {
  return s ? std::string(s) : std::string();
}
std::string ToText(const std::string& s) {
  return s;
}
std::string ToText(bool b) {
  return b ? "true" : "false";
}
std::string ToText(long long v) {
  return std::to_string(v);
}
std::string ToText(unsigned long long v) {
  return std::to_string(v);
}
std::string ToText(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  // Shortest round-trip form; large or tiny magnitudes switch to exponent form like Go's %v.
  char buf[64];
  const double a = std::fabs(d);
  std::to_chars_result r;
  // Values such as 0.00005 and 1e21 take the exponent branch ("5e-05", "1e+21"); values such as 0,
  // 21.5 and 123456 stay in fixed form.
  if (a != 0 && (a < 1e-4 || a >= 1e21)) {
    r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  } else {
    r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  }
  return std::string(buf, r.ptr);
}

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  // Bytes are read unsigned, so 0x80 and above pass through untouched and UTF-8 text stays
  // readable. Other control bytes become \x and two hex digits, so byte 0x01 prints as \x01.
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
  return out;
}

namespace detail {

std::string FormatImpl(std::string_view fmt, const std::vector<FormatArg>& args) {
  std::string out;
  out.reserve(fmt.size() + 16);
  size_t next = 0;
  for (size_t i = 0; i < fmt.size(); ++i) {
    const char c = fmt[i];
    // A '%' as the last character has no verb and is copied as is.
    if (c != '%' || i + 1 >= fmt.size()) {
      out.push_back(c);
      continue;
    }
    const char verb = fmt[i + 1];
    if (verb == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    // %.Nf
    if (verb == '.' && i + 3 < fmt.size() + 0 &&
        std::isdigit(static_cast<unsigned char>(fmt[i + 2])) && fmt[i + 3] == 'f') {
      // Only one precision digit is read, so "%.2f" with 21.456 prints "21.46". A text argument
      // prints as %!f(text) and still uses up its slot.
      const int prec = fmt[i + 2] - '0';
      if (next < args.size()) {
        const FormatArg& a = args[next++];
        if (a.isNumber) {
          char buf[64];
          std::snprintf(buf, sizeof buf, "%.*f", prec, a.number);
          out += buf;
        } else {
          out += "%!f(" + a.text + ")";
        }
      } else {
        out += "%!f(MISSING)";
      }
      i += 3;
      continue;
    }
    if (verb == 's' || verb == 'v' || verb == 'd' || verb == 'w' || verb == 'q') {
      if (next < args.size()) {
        out += verb == 'q' ? Quote(args[next].text) : args[next].text;
        ++next;
      } else {
        out += std::string("%!") + verb + "(MISSING)";
      }
      ++i;
      continue;
    }
    // Any other verb, such as "%x", is copied literally and consumes no argument; its letter is
    // written on the next pass.
    out.push_back(c);
  }
  return out;
}

}  // namespace detail
}  // namespace velmo::core
