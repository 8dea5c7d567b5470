// The monochrome SVG icons kept as resources, their ink written "{{COLOR}}": read once per
// folder, by name, for the icon sets that draw them in the theme's colours.
#pragma once

#include <QString>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::look {

struct SvgTemplates {
  std::vector<std::string_view> names;  // sorted; views into byName's keys
  std::map<std::string, std::string, std::less<>> byName;
};

// Every file of a resource folder (":/icons/device"), by its name without ".svg". The folder's
// resources must be registered first.
SvgTemplates ReadSvgTemplates(const QString& folder);

}  // namespace velmo::look
