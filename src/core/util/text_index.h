// A lookup table over a fixed list of short texts (the keys of a format, a vocabulary).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "util/text.h"

namespace velmo::core {

// Open addressing over up to 127 texts: a lookup costs one hash of the text's length and three
// of its letters (case folded) and usually one comparison, without allocating. Decoders look up
// every key of every record this way. The texts must outlive the table.
class TextIndex {
 public:
  template <size_t N>
  explicit TextIndex(const std::array<std::string_view, N>& texts) : texts_(texts) {
    static_assert(N < 128, "positions are kept in a signed byte");
    slot_.fill(-1);
    for (size_t i = 0; i < N; ++i) {
      size_t h = Hash(texts[i]);
      while (slot_[h] >= 0)
        h = (h + 1) & (kSlots - 1);
      slot_[h] = static_cast<int8_t>(i);
    }
  }

  // The position of the text equal to `key` (apart from ASCII letter case when `anyCase`), or
  // -1. Texts written as listed are settled by a plain comparison.
  int Find(std::string_view key, bool anyCase = false) const {
    if (key.empty()) return -1;
    for (size_t h = Hash(key); slot_[h] >= 0; h = (h + 1) & (kSlots - 1)) {
      const std::string_view t = texts_[static_cast<size_t>(slot_[h])];
      if (t.size() != key.size()) continue;
      if (SameText(t, key) || (anyCase && EqualFold(t, key))) return slot_[h];
    }
    return -1;
  }

 private:
  static constexpr size_t kSlots = 256;
  static size_t Hash(std::string_view k) {
    auto f = [](char c) { return static_cast<size_t>(static_cast<unsigned char>(c) | 0x20); };
    return (k.size() * 31 + f(k[0]) * 7 + f(k[k.size() - 1]) * 13 + f(k[k.size() / 2]) * 3) &
           (kSlots - 1);
  }

  std::span<const std::string_view> texts_;
  std::array<int8_t, kSlots> slot_;
};

}  // namespace velmo::core
