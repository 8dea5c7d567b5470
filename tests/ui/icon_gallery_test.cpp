// Renders every built-in drawing at the card's two icon sizes on the light and the dark card
// fill, into PNG sheets in the build folder for a person to look at.
#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>
#include <algorithm>
#include <string_view>
#include <vector>

#include "look/accent.h"
#include "look/device_icons.h"
#include "look/icon_cache.h"
#include "look/theme.h"

namespace {

using velmo::look::ColoredIcon;
using velmo::look::IconNames;

struct Swatch {
  const velmo::look::ThemeTable* theme;
  QColor accent;
};

// One sheet: a row per icon name with, for each variant, the icon at `small` and `large` in
// the placeholder colour and in an accent.
QImage renderSheet(const std::vector<std::string_view>& names, int small, int large, int columns) {
  const Swatch swatches[] = {{&velmo::look::LightTheme(), QColor(21, 101, 192)},
                             {&velmo::look::DarkTheme(), QColor(100, 181, 246)}};
  const int labelW = 120;
  const int cellW = (small + large + 24) * 2 + 8;
  const int itemW = labelW + cellW * 2;
  const int rowH = large + 16;
  const int rows = static_cast<int>((names.size() + columns - 1) / columns);
  QImage sheet(itemW * columns, rowH * rows, QImage::Format_ARGB32_Premultiplied);
  sheet.fill(QColor(0xdd, 0xdd, 0xdd));
  QPainter p(&sheet);
  QFont font = p.font();
  font.setPixelSize(11);
  p.setFont(font);
  for (size_t i = 0; i < names.size(); ++i) {
    const int col = static_cast<int>(i) % columns;
    const int row = static_cast<int>(i) / columns;
    const int x0 = col * itemW;
    const int y0 = row * rowH;
    p.setPen(Qt::black);
    p.drawText(QRect(x0 + 4, y0, labelW - 8, rowH), Qt::AlignVCenter | Qt::AlignLeft,
               QString::fromUtf8(names[i].data(), static_cast<qsizetype>(names[i].size())));
    for (int s = 0; s < 2; ++s) {
      const Swatch& sw = swatches[s];
      const QRect cell(x0 + labelW + s * cellW, y0 + 2, cellW - 4, rowH - 4);
      p.fillRect(cell, sw.theme->button);
      int x = cell.x() + 6;
      for (const QColor& c : {sw.theme->placeholder, sw.accent}) {
        auto icon = ColoredIcon(names[i], c);
        for (int size : {small, large}) {
          const QImage img = icon->Image(size);
          p.drawImage(QPoint(x, cell.y() + (cell.height() - size) / 2), img);
          // A faint box shows the icon's square, to judge centring.
          p.setPen(QColor(255, 0, 0, 40));
          p.drawRect(QRect(x, cell.y() + (cell.height() - size) / 2, size - 1, size - 1));
          x += size + 6;
        }
      }
    }
  }
  return sheet;
}

TEST(IconGallery, RendersEveryDrawingAtCardSizes) {
  const QString dir = QStringLiteral(VELMO_BUILD_DIR);
  const auto& names = IconNames();
  // Pages small enough to view whole: at the card's sizes, and enlarged to judge the drawings.
  auto savePages = [&](const char* stem, size_t perPage, int small, int large, int columns) {
    for (size_t first = 0; first < names.size(); first += perPage) {
      const std::vector<std::string_view> page(
          names.begin() + static_cast<std::ptrdiff_t>(first),
          names.begin() + static_cast<std::ptrdiff_t>(std::min(names.size(), first + perPage)));
      const QImage sheet = renderSheet(page, small, large, columns);
      ASSERT_FALSE(sheet.isNull());
      EXPECT_TRUE(sheet.save(
          dir + QStringLiteral("/%1-%2.png").arg(QLatin1String(stem)).arg(first / perPage + 1)));
    }
  };
  savePages("icons-gallery", 30, 18, 41, 2);
  savePages("icons-gallery-large", 12, 48, 96, 1);

  // Every template is well-formed SVG on the 24 x 24 box.
  for (auto name : IconNames()) {
    SCOPED_TRACE(std::string(name));
    QSvgRenderer renderer(ColoredIcon(name, Qt::black)->Svg());
    EXPECT_TRUE(renderer.isValid());
    EXPECT_EQ(renderer.viewBoxF(), QRectF(0, 0, 24, 24));
  }
}

}  // namespace
