// Every page the window can show, in the one order the menu and the footer both follow, and
// which of them the footer shows: the user's choice, or at first the pages the server has
// something for.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::ui {

struct PageEntry {
  const char* id;      // "home", "energy"... as the configuration keeps it
  const char* navKey;  // its name in the menu and the footer's tooltip
  const char* icon;    // a chrome icon
  bool inFooter;       // may be a footer shortcut (settings and about live in the menu only)
};

// Home, Dashboard, Switches, Temperatures, Scenes & groups, Weather, Utility, Energy, Settings,
// About.
std::span<const PageEntry> AllPages();
const PageEntry* FindPage(std::string_view id);

// Which footer pages have something to show: filled by the caller from the device list.
struct PagePresence {
  bool switches = false;
  bool temperatures = false;
  bool scenes = false;
  bool weather = false;
  bool utility = false;
  bool energy = false;
};

// The footer's pages: the chosen ones in their order (unknown or repeated IDs dropped), or, when
// none were chosen, Home, Dashboard and every other page that has something to show.
std::vector<std::string> FooterPages(const std::vector<std::string>* chosen,
                                     const PagePresence& presence);

}  // namespace velmo::ui
