// Small text helpers shared by the decoders of outside input.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmo::core {

// Equal apart from ASCII letter case (keys of JSON written by hand or by other programs).
inline bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const unsigned char x = static_cast<unsigned char>(a[i]);
    const unsigned char y = static_cast<unsigned char>(b[i]);
    if (x == y) continue;
    if ((x | 0x20) != (y | 0x20) || (x | 0x20) < 'a' || (x | 0x20) > 'z') return false;
  }
  return true;
}

// The value of a hexadecimal digit, or -1 for any other character.
inline int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Padded Base64, standard or URL-safe alphabet; line breaks are ignored, anything else outside
// the alphabet or a wrong length fails.
std::optional<std::string> DecodeBase64(std::string_view in, bool urlSafe = false);
// Padded Base64 in the standard alphabet, on one line.
std::string EncodeBase64(std::string_view bytes);

}  // namespace velmo::core
