#include "look/nav_icons.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <map>
#include <mutex>
#include <tuple>

#include "look/importance.h"
#include "look/theme.h"

namespace velmo::look {

namespace {

struct Drawing {
  std::string_view name;
  std::string_view svg;
};

#define VELMO_SVG(body) "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>" body "</svg>"
#define VELMO_STROKE \
  "fill='none' stroke='{{COLOR}}' stroke-width='2' stroke-linecap='round' stroke-linejoin='round'"

// Navigation icons are single-ink fills; action icons are 2-unit strokes with round ends.
constexpr Drawing kDrawings[] = {
    {"home", VELMO_SVG("<path fill='{{COLOR}}' d='M12 2.6 1.6 12H5v9h5.2v-6h3.6v6H19v-9h3.4z'/>")},
    {"switch",
     VELMO_SVG("<path fill='{{COLOR}}' fill-rule='evenodd' d='M7 5.5h10a6.5 6.5 0 0 1 0 13H7a6.5 "
               "6.5 0 0 1 0-13zm0 1.9a4.6 4.6 0 0 0 0 9.2h10a4.6 4.6 0 0 0 0-9.2z'/>"
               "<circle fill='{{COLOR}}' cx='17' cy='12' r='3.4'/>")},
    {"temp",
     VELMO_SVG(
         "<path fill='{{COLOR}}' fill-rule='evenodd' d='M9.4 4.6a2.6 2.6 0 0 1 5.2 0v8.5a5.1 5.1 0 "
         "1 1-5.2 0zm1.7 0v9.4l-.5.3a3.4 3.4 0 1 0 2.8 0l-.5-.3V4.6a.9.9 0 0 0-1.8 0z'/>"
         "<path fill='{{COLOR}}' d='M11.2 9h1.6v6.2a2.3 2.3 0 1 1-1.6 0z'/>")},
    {"dashboard", VELMO_SVG("<g fill='{{COLOR}}'><rect x='3' y='3' width='8' height='10' rx='1.5'/>"
                            "<rect x='3' y='15' width='8' height='6' rx='1.5'/>"
                            "<rect x='13' y='3' width='8' height='6' rx='1.5'/>"
                            "<rect x='13' y='11' width='8' height='10' rx='1.5'/></g>")},
    {"settings",
     VELMO_SVG("<path fill='{{COLOR}}' fill-rule='evenodd' d='M19.16 9.47 21.95 9.77 21.95 14.23 "
               "19.16 14.53 18.86 15.27 20.61 17.46 17.46 20.61 15.27 18.86 14.53 19.16 14.23 "
               "21.95 9.77 21.95 9.47 19.16 8.73 18.86 6.54 20.61 3.39 17.46 5.14 15.27 4.84 14.53 "
               "2.05 14.23 2.05 9.77 4.84 9.47 5.14 8.73 3.39 6.54 6.54 3.39 8.73 5.14 9.47 4.84 "
               "9.77 2.05 14.23 2.05 14.53 4.84 15.27 5.14 17.46 3.39 20.61 6.54 18.86 8.73ZM15.2 "
               "12A3.2 3.2 0 1 0 8.8 12 3.2 3.2 0 1 0 15.2 12Z'/>")},
    {"users",
     VELMO_SVG(
         "<g fill='{{COLOR}}'><circle cx='8.5' cy='8' r='3.4'/><circle cx='16.8' cy='9' r='2.8'/>"
         "<path d='M1.8 20v-1a6.7 5.6 0 0 1 13.4 0v1z'/>"
         "<path d='M16.6 20v-1c0-1.8-.6-3.4-1.7-4.6a5.4 4.6 0 0 1 7.3 4.3V20z'/></g>")},
    {"about",
     VELMO_SVG("<path fill='{{COLOR}}' fill-rule='evenodd' d='M12 2a10 10 0 1 1 0 20 10 10 0 0 1 "
               "0-20zm-1.3 8.4v7.4h2.6v-7.4zM12 5.8a1.5 1.5 0 1 0 0 3 1.5 1.5 0 0 0 0-3z'/>")},
    {"menudouble",
     VELMO_SVG("<g fill='{{COLOR}}'><rect x='1' y='3' width='10' height='2.5' rx='1'/>"
               "<rect x='13' y='3' width='10' height='2.5' rx='1'/>"
               "<rect x='1' y='8' width='10' height='2.5' rx='1'/>"
               "<rect x='13' y='8' width='10' height='2.5' rx='1'/>"
               "<rect x='1' y='13' width='10' height='2.5' rx='1'/>"
               "<rect x='13' y='13' width='10' height='2.5' rx='1'/></g>")},
    {"moreHorizontal", VELMO_SVG("<g fill='{{COLOR}}'><circle cx='5' cy='12' r='2'/><circle "
                                 "cx='12' cy='12' r='2'/><circle cx='19' cy='12' r='2'/></g>")},
    {"warning", VELMO_SVG("<path fill='{{COLOR}}' fill-rule='evenodd' d='M10.3 3.4a2 2 0 0 1 3.4 "
                          "0l8.6 15a2 2 0 0 1-1.7 3H3.4a2 2 0 0 1-1.7-3zM10.9 8.5l.3 "
                          "6.5h1.6l.3-6.5zM12 16.3a1.3 1.3 0 1 0 0 2.6 1.3 1.3 0 0 0 0-2.6z'/>")},
    {"viewRefresh", VELMO_SVG("<path " VELMO_STROKE " d='M20 12a8 8 0 1 1-2.4-5.7M20 4v5h-5'/>")},
    {"delete", VELMO_SVG("<path " VELMO_STROKE
                         " d='M4 7h16M9.5 7V4h5v3M6 7l1 13h10l1-13M10 11v5.5M14 11v5.5'/>")},
    {"help", VELMO_SVG("<circle " VELMO_STROKE " cx='12' cy='12' r='9'/><path " VELMO_STROKE
                       " d='M9.5 9.5a2.5 2.5 0 1 1 3.6 2.2c-.7.4-1.1.9-1.1 1.7v.4'/><circle "
                       "fill='{{COLOR}}' cx='12' cy='17' r='1.2'/>")},
    {"document",
     VELMO_SVG("<path " VELMO_STROKE " d='M6 2.5h8l5 5v14H6zM14 2.5v5h5M9 12.5h7M9 16.5h7'/>")},
    {"documentCreate", VELMO_SVG("<path " VELMO_STROKE " d='M4 20h4L19 9l-4-4L4 16zM13 7l4 4'/>")},
    {"documentSave",
     VELMO_SVG("<path " VELMO_STROKE " d='M5 3h11l3 3v15H5zM8 3v5h7V3M8 21v-7h8v7'/>")},
    {"computer", VELMO_SVG("<path " VELMO_STROKE " d='M3 4h18v12H3zM8 20h8M12 16v4'/>")},
    {"mailSend", VELMO_SVG("<path " VELMO_STROKE " d='M3 5h18v14H3zM3.5 6l8.5 7 8.5-7'/>")},
    {"contentAdd", VELMO_SVG("<path " VELMO_STROKE " d='M12 5v14M5 12h14'/>")},
    {"send", VELMO_SVG("<path " VELMO_STROKE " d='M21 3 3 10.5l7.5 3L21 3l-7.5 18-3-7.5'/>")},
    {"confirm", VELMO_SVG("<path " VELMO_STROKE " d='M5 12.5 9.5 17 19 7'/>")},
    {"cancel", VELMO_SVG("<path " VELMO_STROKE " d='M6 6l12 12M18 6 6 18'/>")},
};

#undef VELMO_SVG
#undef VELMO_STROKE

QColor InkColor(Importance on, QIcon::Mode mode) {
  return mode == QIcon::Disabled ? ThemeColor(ColorName::Disabled) : ImportanceTextColor(on);
}

// Renders the template in the ink of the theme in force at paint time, keeping a few rendered
// sizes per colour so that repaints do not parse SVG again.
class TemplateIconEngine final : public QIconEngine {
 public:
  TemplateIconEngine(std::string_view svg, Importance on) : svg_(svg), on_(on) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->drawPixmap(rect, Render(rect.size(), mode, dpr));
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
    return Render(size, mode, 1.0);
  }

  QIconEngine* clone() const override { return new TemplateIconEngine(svg_, on_); }

 private:
  QPixmap Render(const QSize& size, QIcon::Mode mode, qreal dpr) {
    const QColor ink = InkColor(on_, mode);
    const auto key = std::make_tuple(ink.rgba(), size.width(), size.height(), dpr);
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    QByteArray svg(svg_.data(), static_cast<qsizetype>(svg_.size()));
    svg.replace("{{COLOR}}", ink.name(QColor::HexRgb).toLatin1());
    QPixmap pm(size * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QSvgRenderer renderer(svg);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const int side = std::min(size.width(), size.height());
    renderer.render(&p,
                    QRectF((size.width() - side) / 2.0, (size.height() - side) / 2.0, side, side));
    p.end();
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
  for (const auto& d : kDrawings) {
    if (d.name == name) return d.svg;
  }
  return ThemeIconTemplate("about");
}

const std::vector<std::string_view>& ThemeIconNames() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> v;
    for (const auto& d : kDrawings)
      v.push_back(d.name);
    return v;
  }();
  return names;
}

QIcon ThemeIcon(std::string_view name, Importance on) {
  return QIcon(new TemplateIconEngine(ThemeIconTemplate(name), on));
}

namespace navicons {

std::string_view resolveIconName(std::string_view name) {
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
  return ThemeIcon(resolveIconName(name));
}

}  // namespace navicons

}  // namespace velmo::look
