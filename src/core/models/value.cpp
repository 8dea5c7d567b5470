/*
 * Implements the metadata readers and the default text of a Value. Each map reader calls Lookup,
 * which uses the map's binary-search find, and hands the entry to the matching Value reader. So a
 * null map, a missing key and a value of another kind all yield null or nullopt.
 */
#include "value.h"

#include "util/format.h"

namespace velmo::core {

const Value* Lookup(const MetadataPtr& meta, std::string_view key) {
  if (!meta) return nullptr;
  auto it = meta->find(key);
  return it == meta->end() ? nullptr : &it->second;
}

const std::string* TextOf(const MetadataPtr& meta, std::string_view key) {
  const Value* v = Lookup(meta, key);
  return v ? TextOf(*v) : nullptr;
}

std::optional<int64_t> IntOf(const MetadataPtr& meta, std::string_view key) {
  const Value* v = Lookup(meta, key);
  return v ? IntOf(*v) : std::nullopt;
}

std::optional<double> NumberOf(const MetadataPtr& meta, std::string_view key) {
  const Value* v = Lookup(meta, key);
  return v ? NumberOf(*v) : std::nullopt;
}

std::optional<bool> BoolOf(const MetadataPtr& meta, std::string_view key) {
  const Value* v = Lookup(meta, key);
  return v ? BoolOf(*v) : std::nullopt;
}

const TextList* ListOf(const MetadataPtr& meta, std::string_view key) {
  const Value* v = Lookup(meta, key);
  return v ? ListOf(*v) : nullptr;
}

std::string ValueText(const Value& v) {
  struct Visitor {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(int64_t i) const { return ToText(i); }
    // Doubles use ToText, not the one-decimal form of ReadingNumber.
    std::string operator()(double d) const { return ToText(d); }
    // Returns a copy of the stored text.
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(bool b) const { return ToText(b); }
    // Items are joined by single spaces without quoting; an empty list gives [].
    std::string operator()(const TextList& l) const {
      std::string out = "[";
      for (size_t i = 0; i < l.size(); ++i) {
        if (i) out += ' ';
        out += l[i];
      }
      return out + "]";
    }
  };
  return std::visit(Visitor{}, v);
}

}  // namespace velmo::core
