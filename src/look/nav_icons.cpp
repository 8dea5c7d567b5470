/*
 * Reads the chrome SVG templates from resources once and turns each into a QIcon whose ink is
 * written into the SVG only when it is painted. ThemeIcon looks a template up by name and wraps it
 * in TemplateIconEngine. The engine picks the ink from the button's importance, or the disabled
 * colour, at every paint. It keeps rendered pixmaps keyed by ink, size and pixel ratio, so a theme
 * change misses the cache instead of reusing old colours. The engine holds a string_view into the
 * static template table, which lives until the program ends. navicons maps navigation names and
 * their emoji aliases onto template names.
 */
#include "look/nav_icons.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "look/importance.h"
#include "look/svg_templates.h"
#include "look/theme.h"

// Resources of a static library must be registered by name, outside any namespace.
static void InitChromeIcons() {
  Q_INIT_RESOURCE(chrome_icons);
}

namespace velmo::look {

namespace {

using Drawings = SvgTemplates;

// Read once from the resources; they live as long as the program.
const Drawings& chromeDrawings() {
  // A function-local static is built once, even under concurrent first calls; the resource is
  // registered before the folder is read, or the folder would appear empty.
  static const Drawings d = [] {
    InitChromeIcons();
    return ReadSvgTemplates(QStringLiteral(":/icons/chrome"));
  }();
  return d;
}

QColor InkColor(Importance on, QIcon::Mode mode) {
  // The disabled mode overrides the importance, so a disabled high-importance button draws its
  // icon in the same grey as any other.
  return mode == QIcon::Disabled ? ThemeColor(ColorName::Disabled) : ImportanceTextColor(on);
}

// Renders the template in the ink of the theme in force at paint time, keeping a few rendered
// sizes per colour so that repaints do not parse SVG again.
class TemplateIconEngine final : public QIconEngine {
 public:
  // `svg` must outlive the engine; ThemeIconTemplate's views point into the static table, so they
  // do.
  TemplateIconEngine(std::string_view svg, Importance on) : svg_(svg), on_(on) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    // Rendering at the device's pixel ratio keeps the icon sharp on high-DPI screens; a painter
    // without a device falls back to a ratio of 1.
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->drawPixmap(rect, Render(rect.size(), mode, dpr));
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
    return Render(size, mode, 1.0);
  }

  // The clone shares the template view and the importance but starts with an empty cache.
  QIconEngine* clone() const override { return new TemplateIconEngine(svg_, on_); }

 private:
  QPixmap Render(const QSize& size, QIcon::Mode mode, qreal dpr) {
    const QColor ink = InkColor(on_, mode);
    // The ink is part of the key, so the same 20 x 20 icon at ratio 2 drawn in the light and then
    // the dark theme leaves two entries rather than one stale one.
    const auto key = std::make_tuple(ink.rgba(), size.width(), size.height(), dpr);
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    QByteArray svg(svg_.data(), static_cast<qsizetype>(svg_.size()));
    // Every "{{COLOR}}" becomes "#rrggbb"; HexRgb carries no alpha, so the ink is drawn opaque.
    svg.replace("{{COLOR}}", ink.name(QColor::HexRgb).toLatin1());
    // The pixmap has device pixels: 20 x 20 at ratio 2.0 gives 40 x 40, and setting the ratio
    // makes it report 20 x 20 logical again.
    QPixmap pm(size * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QSvgRenderer renderer(svg);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The drawing stays square and centred: a 30 x 20 rect gives a side of 20 and a left offset of
    // 5.
    const int side = std::min(size.width(), size.height());
    renderer.render(&p,
                    QRectF((size.width() - side) / 2.0, (size.height() - side) / 2.0, side, side));
    p.end();
    // Past 32 entries the whole cache is dropped rather than trimmed, which bounds memory per
    // icon.
    if (cache_.size() > 32) cache_.clear();
    cache_.emplace(key, pm);
    return pm;
  }

  std::string_view svg_;
  Importance on_;
  std::map<std::tuple<QRgb, int, int, qreal>, QPixmap> cache_;
};

}  // namespace

std::string_view ThemeIconTemplate(std::string_view name) {
  const auto& d = chromeDrawings();
  if (auto it = d.byName.find(name); it != d.byName.end()) return it->second;
  // Unknown names draw "about"; std::map::at throws std::out_of_range if the folder has no "about"
  // file.
  return d.byName.at("about");
}

const std::vector<std::string_view>& ThemeIconNames() {
  // Sorted, because they follow the template map's key order.
  return chromeDrawings().names;
}

QIcon ThemeIcon(std::string_view name, Importance on) {
  // QIcon takes ownership of the engine.
  return QIcon(new TemplateIconEngine(ThemeIconTemplate(name), on));
}

namespace navicons {

std::string_view resolveIconName(std::string_view name) {
  // Comparisons are exact and case-sensitive, so "Home" falls through to "about".
  if (name == "home" || name == "\U0001F3E0") return "home";
  if (name == "switch" || name == "\U0001F4A1") return "switch";
  if (name == "temp" || name == "temperature" || name == "\U0001F321" ||
      name == "\U0001F321\uFE0F") {
    return "temp";
  }
  if (name == "dashboard" || name == "\U0001F4CA") return "dashboard";
  if (name == "settings" || name == "\u2699\uFE0F") return "settings";
  if (name == "users" || name == "\U0001F465") return "users";
  return "about";
}

QIcon resolveIcon(std::string_view name) {
  // No importance is given, so navigation icons take the medium button's text colour.
  return ThemeIcon(resolveIconName(name));
}

}  // namespace navicons

}  // namespace velmo::look
