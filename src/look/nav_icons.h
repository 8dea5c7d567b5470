// The monochrome icon set of the window chrome: the navigation icons of the sidebar and footer
// and the small action icons of buttons ("warning", "viewRefresh", "delete", ...). Each drawing
// is a 24 x 24 SVG template with "{{COLOR}}" where its ink goes; the ink is chosen when the icon
// is painted, so icons follow theme changes without being rebuilt.
#pragma once

#include <QIcon>
#include <string_view>
#include <vector>

#include "look/importance.h"

namespace velmo::look {

// Names: navigation "home", "switch", "temp", "dashboard", "settings", "users", "about",
// "menudouble"; actions "moreHorizontal", "warning", "viewRefresh", "delete", "help",
// "document", "documentCreate", "documentSave", "computer", "mailSend", "contentAdd", "send",
// "confirm", "cancel". An unknown name draws the "about" icon.
// `on` is the importance of the button the icon sits on: the icon takes that button's text colour.
QIcon ThemeIcon(std::string_view name, Importance on = Importance::Medium);
// The template of a name (the "about" drawing for unknown names).
std::string_view ThemeIconTemplate(std::string_view name);
const std::vector<std::string_view>& ThemeIconNames();

namespace navicons {
// The navigation icon for a name or emoji: "home"/"🏠", "switch"/"💡",
// "temp"/"temperature"/"🌡"(+U+FE0F), "dashboard"/"📊", "settings"/"⚙️", "users"/"👥";
// "about", "ℹ️" and every other name give the about icon. Exact, case-sensitive.
std::string_view resolveIconName(std::string_view name);
QIcon resolveIcon(std::string_view name);
}  // namespace navicons

}  // namespace velmo::look
