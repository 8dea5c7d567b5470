// Device icons and accent colours: which drawing and colour a device gets, the built-in SVG
// drawings (24 x 24, every colour written as "{{COLOR}}"), and the process-wide cache of
// recoloured icons that a theme change empties.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "models/device.h"

namespace velmo::look {

// One recoloured icon: its name (cache key + ".svg") and the SVG bytes with the colour filled
// in. Immutable apart from its own render cache, so it can be shared between threads.
class IconResource {
 public:
  IconResource(std::string name, QByteArray svg) : name_(std::move(name)), svg_(std::move(svg)) {}
  IconResource(const IconResource&) = delete;
  IconResource& operator=(const IconResource&) = delete;

  const std::string& Name() const { return name_; }
  const QByteArray& Svg() const { return svg_; }

  // The drawing rendered into a square of `logicalSize` device-independent pixels at the given
  // device pixel ratio (the image carries that ratio). Rendered once per size and ratio, then
  // served from this resource's cache; safe from any thread.
  QImage Image(int logicalSize, qreal devicePixelRatio = 1.0) const;
  // The same as a pixmap, for labels and buttons. GUI thread only.
  QPixmap Pixmap(int logicalSize, qreal devicePixelRatio = 1.0) const;

 private:
  struct Rendered {
    int size;
    qreal dpr;
    QImage image;
  };
  std::string name_;
  QByteArray svg_;
  mutable std::mutex mu_;
  mutable std::vector<Rendered> rendered_;
};

using IconPtr = std::shared_ptr<const IconResource>;

// "#rrggbb" in lower case from the colour's alpha-premultiplied 16-bit components shifted down
// to 8 bits; alpha itself is dropped.
std::string ColorText(const QColor& color);

// The recoloured icon for a name and template, from the process-wide cache (keyed by name and
// colour text) or built and stored there. Safe from any thread; never null.
IconPtr ColoredIcon(std::string_view name, std::string_view svgTemplate, const QColor& color);
// The same with the built-in drawing of that icon name (see IconTemplate).
IconPtr ColoredIcon(std::string_view name, const QColor& color);

// The built-in drawing for an icon name ("light_on", "keypad", "history", "star_on", "error",
// ...); the "sensor" drawing for a name it does not know.
std::string_view IconTemplate(std::string_view name);
// Every icon name that has a drawing, in table order.
const std::vector<std::string_view>& IconNames();

// The icon name chosen by device type and status ("lit" types show "on" also when unknown).
std::string_view DeviceIconName(std::string_view type, std::string_view status);
// The icon name chosen by the server's image name, else by DeviceIconName.
std::string_view DeviceIconNameResolved(std::string_view type, std::string_view status,
                                        std::string_view imageName);

IconPtr DeviceIcon(std::string_view type, std::string_view status, const QColor& color);
// The icon a card shows: by the server image name ("type_img"), else by type.
IconPtr DeviceIconResolved(std::string_view type, std::string_view status, const QColor& color,
                           std::string_view imageName);

// The accent colour of a device (strip, value text, icon when on).
QColor DeviceAccent(const core::Device& device);
// Temperature and humidity colours, lighter on dark themes.
QColor colorTemp();
QColor colorHumidity();
// The card fill: the current theme's button colour.
QColor cardBgColor();

// Raises the theme generation and empties the icon cache; called after a theme is in force.
void NotifyThemeChanged();
// Starts at 0 and grows by one on every NotifyThemeChanged; cards compare it to redraw.
uint64_t ThemeGeneration();
// Number of recoloured icons held by the cache (for tests and diagnostics).
size_t IconCacheSize();

}  // namespace velmo::look
