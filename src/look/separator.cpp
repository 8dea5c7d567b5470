/*
 * Draws a one-pixel-high horizontal line that stretches to its layout's width, filling itself with
 * the theme's separator colour at each paint.
 */
#include "look/separator.h"

#include <QPainter>

#include "look/theme.h"

namespace velmo::look {

SeparatorLine::SeparatorLine(QWidget* parent) : QWidget(parent) {
  setFixedHeight(1);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SeparatorLine::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), ThemeColor(ColorName::Separator));
}

}  // namespace velmo::look
