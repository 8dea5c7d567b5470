/*
 * Draws a fixed-height tile: a caption, a large amount tinted by its tone, and an optional detail
 * line. It is painted directly from the current theme. SetFigure and SetCaption store the text,
 * refresh the accessible text and tooltip through describe, and repaint.
 */
#include "components/energy_tile.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include "look/theme.h"

namespace velmo::components {

using look::ColorName;
using look::CurrentTheme;
using look::ThemeColor;

// The amount shows a dash until the first SetFigure.
EnergyTile::EnergyTile(QString caption, QWidget* parent)
    : QWidget(parent), caption_(std::move(caption)), amount_(QStringLiteral("—")) {
  // A fixed vertical policy makes sizeHint's height the tile's height.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  describe();
}

void EnergyTile::SetFigure(const QString& amount, const QString& detail, Tone tone) {
  // Unchanged figures cost no repaint.
  if (amount == amount_ && detail == detail_ && tone == tone_) return;
  amount_ = amount;
  detail_ = detail;
  tone_ = tone;
  describe();
  update();
}

void EnergyTile::SetCaption(const QString& caption) {
  caption_ = caption;
  describe();
  update();
}

void EnergyTile::describe() {
  // A screen reader reads the tile as one sentence.
  setAccessibleName(caption_);
  // Amount "3 kW" with detail "from grid" reads "3 kW, from grid"; with no detail there is no
  // tooltip.
  setAccessibleDescription(detail_.isEmpty() ? amount_ : amount_ + QStringLiteral(", ") + detail_);
  setToolTip(detail_.isEmpty() ? QString() : caption_ + QStringLiteral(": ") + detail_);
}

QSize EnergyTile::sizeHint() const {
  const auto& t = CurrentTheme();
  // Padding above and below, caption, amount and detail lines, four line spacings and 8 spare
  // pixels. With padding 8, caption 12, heading 24 and spacing 4: 16 + 12 + 24 + 12 + 16 + 8 = 88.
  const int h = t.innerPadding * 2 + t.captionTextSize + t.headingTextSize + t.captionTextSize +
                t.lineSpacing * 4 + 8;
  return {180, h};
}

QSize EnergyTile::minimumSizeHint() const {
  // Keeps the full height while letting the width shrink to 120.
  return {120, sizeHint().height()};
}

void EnergyTile::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  // Colours are read from the theme at paint time, so a palette or style change only needs a
  // repaint.
  if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange) update();
}

void EnergyTile::paintEvent(QPaintEvent*) {
  const auto& t = CurrentTheme();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset puts the 1-pixel border on whole pixels, inside the widget.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath shape;
  shape.addRoundedRect(box, t.cornerRadius, t.cornerRadius);
  p.fillPath(shape, ThemeColor(ColorName::Button));
  p.setPen(QPen(ThemeColor(ColorName::Shadow), 1));
  p.drawPath(shape);

  const int pad = t.innerPadding + 4;
  QRect area = rect().adjusted(pad, t.innerPadding, -pad, -t.innerPadding);

  QFont small = font();
  small.setPixelSize(t.captionTextSize + 1);
  QFont big = font();
  big.setPixelSize(t.headingTextSize);
  big.setWeight(QFont::DemiBold);

  p.setFont(small);
  p.setPen(ThemeColor(ColorName::Placeholder));
  const int captionH = QFontMetrics(small).height();
  p.drawText(QRect(area.left(), area.top(), area.width(), captionH),
             Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(small).elidedText(caption_, Qt::ElideRight, area.width()));

  // Neutral stays in the foreground colour.
  QColor ink = ThemeColor(ColorName::Foreground);
  if (tone_ == Tone::Gain) ink = ThemeColor(ColorName::Success);
  if (tone_ == Tone::Draw) ink = ThemeColor(ColorName::Warning);
  p.setFont(big);
  p.setPen(ink);
  const int bigH = QFontMetrics(big).height();
  // Lines stack top down: caption, spacing, amount, spacing, detail.
  const int bigTop = area.top() + captionH + t.lineSpacing;
  p.drawText(QRect(area.left(), bigTop, area.width(), bigH), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(big).elidedText(amount_, Qt::ElideRight, area.width()));

  // Without a detail the space below the amount stays empty; the height does not change.
  if (detail_.isEmpty()) return;
  p.setFont(small);
  p.setPen(ThemeColor(ColorName::Placeholder));
  p.drawText(QRect(area.left(), bigTop + bigH + t.lineSpacing, area.width(), captionH),
             Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(small).elidedText(detail_, Qt::ElideRight, area.width()));
}

}  // namespace velmo::components
