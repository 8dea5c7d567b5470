// Translation tables (English, Italian) and the current language. Every text the user sees is
// looked up here by key; a missing key reads as the key itself.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::i18n {

inline constexpr size_t kKeyCount = 422;

struct LangEntry {
  std::string Code;
  std::string Label;
};

// The current language's text for `key`, or `key` itself when the table lacks it.
std::string T(std::string_view key);
// The same text as a view of the table, which lives as long as the program.
std::string_view TView(std::string_view key);
// Selects "en" or "it"; any other code leaves the current table unchanged.
void SetLanguage(std::string_view code);
// Code of the current table ("en" at start).
std::string CurrentLanguage();
// {"en", "English"}, {"it", "Italiano"}.
const std::vector<LangEntry>& Languages();

namespace detail {
// One list of keys and two lists of texts in the same order.
extern const std::array<std::string_view, kKeyCount> kKeys;
extern const std::array<std::string_view, kKeyCount> kEnglish;
extern const std::array<std::string_view, kKeyCount> kItalian;
}  // namespace detail

}  // namespace velmo::i18n
