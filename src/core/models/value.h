// The loosely typed value of device readings and metadata entries, and kind-checking readers.
// A reader that meets a value of another kind treats it as absent.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "models/meta_key.h"
#include "util/text.h"

namespace velmo::core {

using TextList = std::vector<std::string>;
// Absent, integer, number, text, boolean, list of text.
using Value = std::variant<std::monostate, int64_t, double, std::string, bool, TextList>;

// A device's metadata: few entries (a dozen or so), read often, built once. Kept as one sorted
// array rather than a tree of nodes: a 5,000-device list holds tens of thousands of entries, and
// one allocation per map instead of one per entry halves their memory and the time to make and
// free them. Keys are views of lasting texts (MetaKey). The interface is the part of std::map the
// program uses.
class Metadata {
 public:
  using value_type = std::pair<MetaKey, Value>;
  using const_iterator = std::vector<value_type>::const_iterator;
  using iterator = std::vector<value_type>::iterator;

  Metadata() = default;
  Metadata(std::initializer_list<value_type> entries) {
    for (const auto& e : entries)
      (*this)[e.first] = e.second;
  }

  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void reserve(size_t n) { entries_.reserve(n); }

  const_iterator find(std::string_view key) const {
    auto it = lowerBound(entries_, key);
    return it != entries_.end() && it->first == key ? it : entries_.end();
  }

  // The entry of `key`, added absent when missing. A key past MetaKey's bound is not taken: what
  // is written through the reference is then dropped.
  Value& operator[](MetaKey key) {
    auto it = lowerBound(entries_, key);
    if (it == entries_.end() || it->first != key) {
      if (!key.kept()) {
        thread_local Value dropped;
        dropped = Value();
        return dropped;
      }
      it = entries_.emplace(it, key, Value());
    }
    return it->second;
  }
  // Adds an entry unless the key is present, its value built in place from `args` (an integer,
  // a number, a text, std::in_place_type<std::string> and a view, ...). Cheapest when entries
  // come in key order: one comparison with the last key and no search.
  template <class... A>
  void Add(MetaKey key, A&&... args) {
    if (!key.kept()) return;
    if (entries_.empty() || entries_.back().first < key) {
      AppendInOrder(key, std::forward<A>(args)...);
      return;
    }
    emplace_hint(end(), key, Value(std::forward<A>(args)...));
  }
  // Appends an entry whose key the caller knows to be above every key present (a decoder that
  // writes its keys in order): no comparison, the value built in place. Decoders add tens of
  // thousands of entries per device list.
  template <class... A>
  void AppendInOrder(MetaKey key, A&&... args) {
    entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                          std::forward_as_tuple(std::forward<A>(args)...));
  }
  // The same with a text value, copied without a library call when short.
  [[gnu::flatten]] void AppendTextInOrder(MetaKey key, std::string_view text) {
    value_type& e = entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                                          std::forward_as_tuple(std::in_place_type<std::string>));
    SetText(*std::get_if<std::string>(&e.second), text);
  }

  // Inserts unless the key is present; cheap when entries come in key order at the end.
  std::pair<iterator, bool> emplace_hint(const_iterator, MetaKey key, Value v) {
    if (!key.kept()) return {end(), false};
    if (entries_.empty() || entries_.back().first < key) {
      entries_.emplace_back(key, std::move(v));
      return {entries_.end() - 1, true};
    }
    auto it = lowerBound(entries_, key);
    if (it != entries_.end() && it->first == key) return {it, false};
    return {entries_.emplace(it, key, std::move(v)), true};
  }

  bool operator==(const Metadata&) const = default;

 private:
  // A const_iterator for const entries, an iterator otherwise.
  template <class Entries>
  static auto lowerBound(Entries& entries, std::string_view key) -> decltype(entries.begin()) {
    return std::lower_bound(entries.begin(), entries.end(), key,
                            [](const value_type& e, std::string_view k) { return e.first < k; });
  }
  std::vector<value_type> entries_;
};
// Shared with the provider that made it and read-only for everyone else.
using MetadataPtr = std::shared_ptr<const Metadata>;

inline bool IsAbsent(const Value& v) {
  return std::holds_alternative<std::monostate>(v);
}
inline const std::string* TextOf(const Value& v) {
  return std::get_if<std::string>(&v);
}
inline std::optional<int64_t> IntOf(const Value& v) {
  if (auto p = std::get_if<int64_t>(&v)) return *p;
  return std::nullopt;
}
inline std::optional<double> NumberOf(const Value& v) {
  if (auto p = std::get_if<double>(&v)) return *p;
  return std::nullopt;
}
inline std::optional<bool> BoolOf(const Value& v) {
  if (auto p = std::get_if<bool>(&v)) return *p;
  return std::nullopt;
}
inline const TextList* ListOf(const Value& v) {
  return std::get_if<TextList>(&v);
}

// Metadata readers: an absent map, an absent key and a value of another kind read the same.
const Value* Lookup(const MetadataPtr& meta, std::string_view key);
const std::string* TextOf(const MetadataPtr& meta, std::string_view key);
std::optional<int64_t> IntOf(const MetadataPtr& meta, std::string_view key);
std::optional<double> NumberOf(const MetadataPtr& meta, std::string_view key);
std::optional<bool> BoolOf(const MetadataPtr& meta, std::string_view key);
const TextList* ListOf(const MetadataPtr& meta, std::string_view key);

// The default textual form: integers in decimal, numbers shortest round-trip ("20", "21.5"),
// text as is, booleans true/false, absent as empty, lists as "[a b]".
std::string ValueText(const Value& v);

}  // namespace velmo::core
