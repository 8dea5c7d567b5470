/*
 * Builds recoloured icons from SVG templates and shares them through one process-wide map keyed by
 * icon name plus colour text. ColoredIcon fills each "{{COLOR}}" with that text, wraps the bytes
 * in an IconResource and stores it; lookups take the shared lock and stores take the exclusive
 * one. The map is tagged with ThemeGeneration, so after a theme change lookups miss and the next
 * store or size query empties it. Each IconResource renders lazily, once per size and pixel ratio,
 * under its own mutex.
 */
#include "look/icon_cache.h"

#include <QCoreApplication>
#include <QPainter>
#include <QSvgRenderer>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <shared_mutex>
#include <unordered_map>

#include "look/theme.h"

namespace velmo::look {

namespace {

// Transparent hashing lets the map be searched with a string_view as well as a std::string.
struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

std::shared_mutex gCacheMu;
std::unordered_map<std::string, IconPtr, StringHash, std::equal_to<>> gCache;
// The theme generation the cache holds icons for: a new theme empties it at the next use.
uint64_t gCacheGeneration = 0;

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement is never rescanned.
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
    s.replace(pos, from.size(), to);
  }
}

// Empties the cache when the theme changed since its icons were made. Lock held (unique).
void dropOldLocked() {
  const uint64_t now = ThemeGeneration();
  if (now == gCacheGeneration) return;
  gCache.clear();
  gCacheGeneration = now;
}

}  // namespace

QImage IconResource::Image(int logicalSize, qreal devicePixelRatio) const {
  logicalSize = std::max(logicalSize, 1);
  if (!(devicePixelRatio > 0)) devicePixelRatio = 1.0;
  {
    std::lock_guard lock(mu_);
    for (const auto& r : rendered_) {
      if (r.size == logicalSize && r.dpr == devicePixelRatio) return r.image;
    }
  }
  // Render outside the lock; a concurrent render of the same size is harmless (equal images).
  const int px = std::max(1, static_cast<int>(std::lround(logicalSize * devicePixelRatio)));
  // For example, 24 logical pixels at ratio 1.5 give a 36-pixel square.
  QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QSvgRenderer renderer(svg_);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    renderer.render(&painter, QRectF(0, 0, px, px));
  }
  image.setDevicePixelRatio(devicePixelRatio);
  std::lock_guard lock(mu_);
  // Checked again under the lock: if another thread stored this size first, its image is returned,
  // so only one entry per size and ratio is kept.
  for (const auto& r : rendered_) {
    if (r.size == logicalSize && r.dpr == devicePixelRatio) return r.image;
  }
  rendered_.push_back({logicalSize, devicePixelRatio, image});
  return image;
}

QPixmap IconResource::Pixmap(int logicalSize, qreal devicePixelRatio) const {
  Q_ASSERT(!QCoreApplication::instance() ||
           QThread::currentThread() == QCoreApplication::instance()->thread());
  return QPixmap::fromImage(Image(logicalSize, devicePixelRatio));
}

std::string ColorText(const QColor& color) {
  const QRgba64 p = color.rgba64().premultiplied();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "#";
  // QColor(255, 128, 0) has 16-bit channels 0xffff, 0x8080 and 0, which shift down to "#ff8000".
  for (unsigned c : {p.red() >> 8, p.green() >> 8, p.blue() >> 8}) {
    out += kHex[(c >> 4) & 0xf];
    out += kHex[c & 0xf];
  }
  return out;
}

IconPtr ColoredIcon(std::string_view name, std::string_view svgTemplate, const QColor& color) {
  std::string key(name);
  key += ColorText(color);
  {
    std::shared_lock lock(gCacheMu);
    if (gCacheGeneration == ThemeGeneration()) {
      if (auto it = gCache.find(key); it != gCache.end()) return it->second;
    }
  }
  std::string svg(svgTemplate);
  // The colour text is the key after the name: "fan" with "#ff8000" gives key "fan#ff8000" and
  // fills in "#ff8000".
  replaceAll(svg, "{{COLOR}}", std::string_view(key).substr(name.size()));
  auto icon = std::make_shared<const IconResource>(
      key + ".svg", QByteArray(svg.data(), static_cast<qsizetype>(svg.size())));
  std::unique_lock lock(gCacheMu);
  dropOldLocked();
  gCache.insert_or_assign(std::move(key), icon);
  return icon;
}

size_t IconCacheSize() {
  std::unique_lock lock(gCacheMu);
  dropOldLocked();
  return gCache.size();
}

}  // namespace velmo::look
