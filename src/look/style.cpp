/*
 * Wraps Fusion in a QProxyStyle that lets Fusion draw first and then adds marks on top. It draws a
 * focus ring round a focused slider's handle and a stronger outline for check boxes on dark
 * palettes, and it can swap in another icon for the line edit clear button. All colours come from
 * the palette passed in each style option, so the style follows whatever palette the theme
 * installs without knowing the theme. SetClearButtonIcon reaches the style only through
 * QApplication::style(), so it only has an effect once NewStyle's style is installed.
 */
#include "look/style.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace velmo::look {

namespace {

// The colours come from the palette the theme installs (look/theme.cpp): the style knows no
// theme of its own.
bool IsDark(const QPalette& p) {
  // Lightness runs from 0 to 255: the dark background 18191b gives about 25 and the light f2f3f5
  // about 243.
  return p.color(QPalette::Window).lightness() < 128;
}

// The ring of a focused control: opaque, and light enough to read on the dark window.
QColor FocusRing(const QPalette& p) {
  // On dark windows the link colour is used, because the active highlight may lack contrast there.
  return IsDark(p) ? p.color(QPalette::Link) : p.color(QPalette::Active, QPalette::Highlight);
}

class VelmoStyle final : public QProxyStyle {
 public:
  // QProxyStyle takes ownership of the Fusion style it is given; the object name keeps code that
  // checks the style's name treating it as Fusion.
  VelmoStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {
    setObjectName(QStringLiteral("fusion"));
  }

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget) const override {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    // Only a slider with focus gets the ring, drawn after Fusion so that it lies over the handle.
    if (control != CC_Slider || !(option->state & State_HasFocus)) return;
    const QRect handle = subControlRect(CC_Slider, option, SC_SliderHandle, widget);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(FocusRing(option->palette), 2));
    painter->setBrush(Qt::NoBrush);
    // Growing the handle rect by 1.5 on each side puts the 2 px pen just outside the handle.
    painter->drawRoundedRect(QRectF(handle).adjusted(-1.5, -1.5, 1.5, 1.5), 4, 4);
    painter->restore();
  }

  void setClearButtonIcon(const QIcon& icon) { clearButtonIcon_ = icon; }

  QIcon standardIcon(StandardPixmap icon, const QStyleOption* option,
                     const QWidget* widget) const override {
    // A null icon means none was given, and Fusion's own clear button is used.
    if (icon == SP_LineEditClearButton && !clearButtonIcon_.isNull()) return clearButtonIcon_;
    return QProxyStyle::standardIcon(icon, option, widget);
  }

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    // Light palettes keep Fusion's outline untouched; only dark ones get it redrawn.
    if (element != PE_IndicatorCheckBox || !IsDark(option->palette)) return;
    // Fusion outlines the square in the window colour darkened, which a dark window swallows.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool focused = option->state & State_HasFocus;
    const bool enabled = option->state & State_Enabled;
    // The pen is 2 px in the focus ring colour when focused, 1.2 px in the placeholder colour when
    // enabled, otherwise the disabled text colour.
    painter->setPen(QPen(focused   ? FocusRing(option->palette)
                         : enabled ? option->palette.color(QPalette::PlaceholderText)
                                   : option->palette.color(QPalette::Disabled, QPalette::Text),
                         focused ? 2 : 1.2));
    painter->setBrush(Qt::NoBrush);
    // The half-pixel inset keeps the stroke inside the indicator's rect.
    painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    painter->restore();
  }

 private:
  QIcon clearButtonIcon_;
};

}  // namespace

QStyle* NewStyle() {
  return new VelmoStyle();
}

bool IsVelmoStyle(const QStyle* style) {
  return dynamic_cast<const VelmoStyle*>(style) != nullptr;
}

void SetClearButtonIcon(const QIcon& icon) {
  // Does nothing under any other style.
  if (auto* style = dynamic_cast<VelmoStyle*>(QApplication::style()))
    style->setClearButtonIcon(icon);
}

}  // namespace velmo::look
