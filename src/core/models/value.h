// The loosely typed value of device readings and metadata entries, and kind-checking readers.
// A reader that meets a value of another kind treats it as absent.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmo::core {

using TextList = std::vector<std::string>;
// Absent, integer, number, text, boolean, list of text.
using Value = std::variant<std::monostate, int64_t, double, std::string, bool, TextList>;

using Metadata = std::map<std::string, Value, std::less<>>;
// Shared with the provider that made it and read-only for everyone else.
using MetadataPtr = std::shared_ptr<const Metadata>;

inline bool IsAbsent(const Value& v) { return std::holds_alternative<std::monostate>(v); }
inline const std::string* TextOf(const Value& v) { return std::get_if<std::string>(&v); }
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
inline const TextList* ListOf(const Value& v) { return std::get_if<TextList>(&v); }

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
