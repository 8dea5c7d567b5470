// Which drawing a device's card shows: chosen from its type and state, or from the picture the
// server gives it (its icon family, "type_img"). The one place icons are chosen; the look layer
// only draws the named picture.
#pragma once

#include <string_view>

#include "models/device.h"

namespace velmo::core {

// The icon name chosen by device type and status ("lit" types show "on" also when unknown).
std::string_view DeviceIconName(std::string_view type, std::string_view status);
// The icon name chosen by the server's picture family, else by DeviceIconName.
std::string_view DeviceIconNameResolved(std::string_view type, std::string_view status,
                                        std::string_view imageName);
// The icon a device's card shows.
std::string_view IconNameOf(const Device& d);

}  // namespace velmo::core
