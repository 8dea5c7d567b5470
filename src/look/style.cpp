#include "look/style.h"

#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include "look/theme.h"

namespace velmo::look {

namespace {

// The ring of a focused control: opaque, and light enough to read on the dark window.
QColor FocusRing() {
  return IsDarkTheme() ? ThemeColor(ColorName::Hyperlink) : ThemeColor(ColorName::Primary);
}

class VelmoStyle final : public QProxyStyle {
 public:
  VelmoStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {
    setObjectName(QStringLiteral("fusion"));
  }

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget) const override {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    if (control != CC_Slider || !(option->state & State_HasFocus)) return;
    const QRect handle = subControlRect(CC_Slider, option, SC_SliderHandle, widget);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(FocusRing(), 2));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(QRectF(handle).adjusted(-1.5, -1.5, 1.5, 1.5), 4, 4);
    painter->restore();
  }

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if (element != PE_IndicatorCheckBox || !IsDarkTheme()) return;
    // Fusion outlines the square in the window colour darkened, which a dark window swallows.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool focused = option->state & State_HasFocus;
    const bool enabled = option->state & State_Enabled;
    painter->setPen(QPen(focused   ? FocusRing()
                         : enabled ? ThemeColor(ColorName::Placeholder)
                                   : ThemeColor(ColorName::Disabled),
                         focused ? 2 : 1.2));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    painter->restore();
  }
};

}  // namespace

QStyle* NewStyle() {
  return new VelmoStyle();
}

bool IsVelmoStyle(const QStyle* style) {
  return dynamic_cast<const VelmoStyle*>(style) != nullptr;
}

}  // namespace velmo::look
