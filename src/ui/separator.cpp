/*
 * Draws a one-pixel line that stretches across its layout's width, filled with the theme's
 * separator colour on every paint.
 */
#include "ui/separator.h"

#include <QPainter>

#include "ui/theme.h"

namespace velmo::ui {

SeparatorLine::SeparatorLine(QWidget* parent) : QWidget(parent) {
  setFixedHeight(1);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SeparatorLine::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), ThemeColor(ColorName::Separator));
}

}  // namespace velmo::ui
