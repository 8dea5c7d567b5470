/*
 * Holds the two translation tables and an atomic pointer to the current one. Each table is built
 * once from the parallel key and text arrays into a hash map of views. Lookups load the pointer
 * and fall back to the key itself. SetLanguage only swaps the pointer, so switching language
 * neither rebuilds nor frees a table, and views into the tables stay valid.
 */
#include "i18n/registry.h"

#include <atomic>
#include <string>
#include <unordered_map>

namespace velmo::i18n {

namespace {

struct Hash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using Table = std::unordered_map<std::string_view, std::string_view, Hash, std::equal_to<>>;

struct Language {
  std::string_view code;
  Table table;
};

// Pairs kKeys[i] with texts[i]. For a duplicate key, emplace keeps the first text.
Table Build(const std::array<std::string_view, kKeyCount>& texts) {
  Table t;
  t.reserve(kKeyCount);
  for (size_t i = 0; i < kKeyCount; ++i)
    t.emplace(detail::kKeys[i], texts[i]);
  return t;
}

const Language& English() {
  static const Language lang{"en", Build(detail::kEnglish)};
  return lang;
}

const Language& Italian() {
  static const Language lang{"it", Build(detail::kItalian)};
  return lang;
}

// Built before anything else runs; afterwards only this pointer changes.
const bool kBuilt = (English(), Italian(), true);

std::atomic<const Language*>& Current() {
  static std::atomic<const Language*> current{&English()};
  return current;
}

}  // namespace

std::string_view TView(std::string_view key) {
  (void)kBuilt;
  // This acquire load pairs with the release store in SetLanguage.
  const Table& t = Current().load(std::memory_order_acquire)->table;
  auto it = t.find(key);
  // For a missing key the result is a view of the caller's key, valid only as long as that string.
  return it == t.end() ? key : it->second;
}

std::string T(std::string_view key) {
  return std::string(TView(key));
}

void SetLanguage(std::string_view code) {
  if (code == "en") {
    Current().store(&English(), std::memory_order_release);
  } else if (code == "it") {
    Current().store(&Italian(), std::memory_order_release);
  }
}

std::string CurrentLanguage() {
  return std::string(Current().load(std::memory_order_acquire)->code);
}

const std::vector<LangEntry>& Languages() {
  static const std::vector<LangEntry> langs{{"en", "English"}, {"it", "Italiano"}};
  return langs;
}

}  // namespace velmo::i18n
