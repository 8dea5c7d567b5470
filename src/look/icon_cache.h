// Recoloured icons: an SVG drawing with its colour filled in, rendered once per size and pixel
// ratio, and the process-wide cache of them (keyed by name and colour) that a theme change
// empties.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPixmap>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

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

// The recoloured icon for a name and template ("{{COLOR}}" where the colour goes), from the
// cache or built and stored there. Safe from any thread; never null.
IconPtr ColoredIcon(std::string_view name, std::string_view svgTemplate, const QColor& color);

// Number of recoloured icons held by the cache (for tests and diagnostics).
size_t IconCacheSize();

}  // namespace velmo::look
