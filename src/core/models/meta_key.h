// The key of a metadata entry: a view of a text that lives as long as the program. A device list
// holds tens of thousands of entries over a vocabulary of a few dozen keys; a view makes each
// entry 16 bytes smaller than a copy of its key, and a decoder writes one without copying text.
#pragma once

#include <compare>
#include <cstddef>
#include <string>
#include <string_view>

namespace velmo::core {

// A key known when the program is built (a constant of the vocabulary or a literal): the compiler
// checks that it is one, so its text outlives every map.
struct LastingKey {
  consteval LastingKey(std::string_view t) : text(t) {}
  consteval LastingKey(const char* t) : text(t) {}
  std::string_view text;
};

class MetaKey {
 public:
  constexpr MetaKey() = default;
  constexpr MetaKey(LastingKey k) : text_(k.text) {}
  // A text met at run time (a stored file, a test): the vocabulary's own text when it is one of
  // its keys, else a copy kept for the rest of the run (see Keep).
  MetaKey(std::string_view text) : text_(Keep(text)) {}
  MetaKey(const char* text) : MetaKey(std::string_view(text)) {}
  MetaKey(const std::string& text) : MetaKey(std::string_view(text)) {}

  constexpr std::string_view view() const { return text_; }
  constexpr operator std::string_view() const { return text_; }
  constexpr size_t size() const { return text_.size(); }
  constexpr bool empty() const { return text_.empty(); }
  // False only for a text past the table's bound (see Keep).
  constexpr bool kept() const { return text_.data() != nullptr; }
  std::string str() const { return std::string(text_); }

  friend constexpr bool operator==(MetaKey a, MetaKey b) { return a.text_ == b.text_; }
  friend constexpr bool operator==(MetaKey a, std::string_view b) { return a.text_ == b; }
  friend constexpr std::strong_ordering operator<=>(MetaKey a, MetaKey b) {
    return a.text_ <=> b.text_;
  }
  friend constexpr std::strong_ordering operator<=>(MetaKey a, std::string_view b) {
    return a.text_ <=> b;
  }

  // The lasting text equal to `text`. Texts outside the vocabulary are copied into a table that
  // only grows, up to kMaxKept distinct texts a run (a stored file names at most the keys this
  // program wrote); past that a view of nothing (no data), which a map does not take.
  static std::string_view Keep(std::string_view text);
  static constexpr size_t kMaxKept = 4096;

 private:
  std::string_view text_;
};

}  // namespace velmo::core
