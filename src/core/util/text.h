// Small text helpers shared by the decoders of outside input.
#pragma once

#include <cstdint>
#include <cstring>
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

// Equal texts, compared in place eight bytes at a time: the decoders compare thousands of short
// keys and names per answer, and a library call for each cost more than the comparison.
inline bool SameText(std::string_view a, std::string_view b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  if (n < 8) {
    if (n < 4) {
      for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return false;
      }
      return true;
    }
    uint32_t x, y, u, v;  // the first four bytes and the last four, overlapping
    std::memcpy(&x, a.data(), 4);
    std::memcpy(&y, b.data(), 4);
    std::memcpy(&u, a.data() + n - 4, 4);
    std::memcpy(&v, b.data() + n - 4, 4);
    return x == y && u == v;
  }
  uint64_t x, y;
  for (size_t i = 0; i + 8 <= n; i += 8) {
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) return false;
  }
  std::memcpy(&x, a.data() + n - 8, 8);
  std::memcpy(&y, b.data() + n - 8, 8);
  return x == y;
}

// Sets a string to a text. A short one (most keys, names and words of a device) is copied into
// the string's own buffer in place: the library's assignment is a call and a copy routine for
// each, and a device list makes tens of thousands of them.
[[gnu::always_inline]] inline void SetText(std::string& s, std::string_view v) {
  const size_t n = v.size();
  if (n > 15) {
    s.assign(v);
    return;
  }
  s.resize_and_overwrite(n, [v](char* p, size_t n) {
    const char* q = v.data();
    if (n >= 8) {  // two overlapping words
      uint64_t a, b;
      std::memcpy(&a, q, 8);
      std::memcpy(&b, q + n - 8, 8);
      std::memcpy(p, &a, 8);
      std::memcpy(p + n - 8, &b, 8);
    } else if (n >= 4) {
      uint32_t a, b;
      std::memcpy(&a, q, 4);
      std::memcpy(&b, q + n - 4, 4);
      std::memcpy(p, &a, 4);
      std::memcpy(p + n - 4, &b, 4);
    } else {
      for (size_t i = 0; i < n; ++i)
        p[i] = q[i];
    }
    return n;
  });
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
