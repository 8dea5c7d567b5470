// Reading the server's JSON answers with simdjson's DOM parser: parsers borrowed from a small
// pool, keys matched without regard to letter case, and a mending pass for input that is valid
// JSON in spirit but that simdjson refuses as a whole.
// Internal to the Domoticz provider: only its sources include this header.
#pragma once

#include <simdjson.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"
#include "util/text.h"

namespace velmo::domoticz::json {

using simdjson::dom::element;
using simdjson::dom::element_type;
using simdjson::dom::object;

// A parser borrowed from a small process-wide pool for as long as its elements are in use.
// A thread-bound parser would keep the memory of the largest answer it ever read (tens of
// megabytes for thousands of devices) on every worker thread; borrowing keeps one idle parser.
class Parser {
 public:
  Parser();
  ~Parser();
  Parser(Parser&&) noexcept;
  Parser& operator=(Parser&&) noexcept;
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Parses `body`; the element stays valid while this parser lives and parses nothing else.
  // Invalid UTF-8 and lone UTF-16 surrogate escapes become U+FFFD and numbers beyond the range
  // of a double or a 64-bit integer become -0.0, so that one odd value spoils at most the record
  // that holds it; `body` is rewritten in that case.
  [[nodiscard]] core::Result<element> Parse(std::string& body);

 private:
  std::unique_ptr<simdjson::dom::parser> parser_;
};

// The mended text, or the input unchanged when nothing needed mending.
std::string Mend(std::string_view text);

using core::EqualFold;

using simdjson::dom::array;

// The object or list inside an element already known to be one (empty otherwise).
inline object ObjectOf(element e) {
  object o;
  if (e.get(o) != simdjson::SUCCESS) return {};
  return o;
}
inline array ArrayOf(element e) {
  array a;
  if (e.get(a) != simdjson::SUCCESS) return {};
  return a;
}

// The value of the last key equal to `key` apart from letter case (later keys overwrite
// earlier ones, as in a field-by-field decoder).
std::optional<element> Find(object obj, std::string_view key);

// The Italian name of a JSON kind, for messages.
std::string_view KindName(element_type t);

// A text field: the string, empty for null; any other kind is an error naming the field.
[[nodiscard]] core::Result<std::string_view> Text(element e, std::string_view field);

}  // namespace velmo::domoticz::json
