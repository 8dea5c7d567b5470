// The device drawings (resource files, 24 x 24, every colour written "{{COLOR}}") and the
// recoloured icon of a device as the core chooses it.
#pragma once

#include <QColor>

#include <string_view>
#include <vector>

#include "look/icon_cache.h"
#include "models/device.h"

namespace velmo::look {

// The drawing for an icon name ("light_on", "keypad", "history", "star_on", "error", ...); the
// "sensor" drawing for a name it does not know.
std::string_view IconTemplate(std::string_view name);
// Every icon name that has a drawing, in alphabetical order.
const std::vector<std::string_view>& IconNames();

// The icon of that name in that colour, from the cache.
IconPtr ColoredIcon(std::string_view name, const QColor& color);
// The icon a device's card shows (core::IconNameOf) in that colour.
IconPtr DeviceIcon(const core::Device& device, const QColor& color);

}  // namespace velmo::look
