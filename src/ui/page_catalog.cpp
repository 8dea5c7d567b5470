/*
 * Holds the fixed page table, answers lookups in it, and picks the footer's pages. FooterPages
 * either checks the user's list against the table or, with no list, walks the table in order and
 * keeps the footer pages that the presence flags allow.
 */
#include "ui/page_catalog.h"

#include <algorithm>
#include <array>

namespace velmo::ui {

namespace {

constexpr std::array<PageEntry, 10> kPages = {{
    {"home", "nav.home", "home", true},
    {"dashboard", "nav.dashboard", "dashboard", true},
    {"switches", "nav.switches", "switch", true},
    {"temperatures", "nav.temperatures", "temp", true},
    {"scenes", "nav.scenes", "scenes", true},
    {"weather", "nav.weather", "weather", true},
    {"utility", "nav.utility", "utility", true},
    {"energy", "nav.energy", "energy", true},
    {"settings", "nav.settings", "settings", false},
    {"about", "nav.about", "about", false},
}};

// Maps a page ID to its presence flag. Any ID without a flag of its own counts as present.
bool Present(std::string_view id, const PagePresence& p) {
  if (id == "switches") return p.switches;
  if (id == "temperatures") return p.temperatures;
  if (id == "scenes") return p.scenes;
  if (id == "weather") return p.weather;
  if (id == "utility") return p.utility;
  if (id == "energy") return p.energy;
  return true;  // home and dashboard always
}

}  // namespace

std::span<const PageEntry> AllPages() {
  return kPages;
}

const PageEntry* FindPage(std::string_view id) {
  for (const PageEntry& p : kPages) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

std::vector<std::string> FooterPages(const std::vector<std::string>* chosen,
                                     const PagePresence& presence) {
  std::vector<std::string> out;
  // A non-null list is used as given, even when it is empty: an empty list gives an empty footer,
  // and presence is ignored. Example: {"energy", "settings", "energy", "x"} gives {"energy"}.
  if (chosen != nullptr) {
    for (const std::string& id : *chosen) {
      const PageEntry* page = FindPage(id);
      if (page == nullptr || !page->inFooter) continue;
      if (std::ranges::find(out, id) != out.end()) continue;
      out.push_back(id);
    }
    return out;
  }
  for (const PageEntry& p : kPages) {
    if (p.inFooter && Present(p.id, presence)) out.emplace_back(p.id);
  }
  return out;
}

}  // namespace velmo::ui
