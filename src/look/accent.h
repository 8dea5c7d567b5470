// The accent colour of a device (strip, value text, icon when on) and the other colours a card
// takes from the theme.
#pragma once

#include <QColor>

#include "models/device.h"

namespace velmo::look {

QColor DeviceAccent(const core::Device& device);
// Temperature and humidity colours, lighter on dark themes.
QColor colorTemp();
QColor colorHumidity();
// The card fill: the current theme's button colour.
QColor cardBgColor();

}  // namespace velmo::look
