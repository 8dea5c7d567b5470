#include "look/device_icons.h"

#include <map>
#include <string>

#include "look/svg_templates.h"
#include "models/device_icon.h"

// Resources of a static library must be registered by name, outside any namespace.
static void InitDeviceIcons() {
  Q_INIT_RESOURCE(device_icons);
}

namespace velmo::look {

namespace {

using Drawings = SvgTemplates;

// Read once from the resources; they live as long as the program.
const Drawings& deviceDrawings() {
  static const Drawings d = [] {
    InitDeviceIcons();
    return ReadSvgTemplates(QStringLiteral(":/icons/device"));
  }();
  return d;
}

}  // namespace

std::string_view IconTemplate(std::string_view name) {
  const auto& d = deviceDrawings();
  if (auto it = d.byName.find(name); it != d.byName.end()) return it->second;
  return d.byName.at("sensor");
}

const std::vector<std::string_view>& IconNames() {
  return deviceDrawings().names;
}

IconPtr ColoredIcon(std::string_view name, const QColor& color) {
  return ColoredIcon(name, IconTemplate(name), color);
}

IconPtr DeviceIcon(const core::Device& device, const QColor& color) {
  return ColoredIcon(core::IconNameOf(device), color);
}

}  // namespace velmo::look
