/*
 * Styles buttons by importance. SetImportance stores the level in a dynamic property, installs a
 * Repainter once per button, and calls Paint. Paint gives High, Danger, Warning and Success a
 * theme fill, a readable text colour and their own style sheet. Medium and Low fall back to plain
 * button colours with no sheet, and Low is also flat. Repainter re-runs Paint with the stored
 * level on each application palette change, so colours follow theme switches.
 */
#include "ui/importance.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>
#include <cmath>

#include "ui/theme.h"

namespace velmo::ui {

namespace {

constexpr const char* kProperty = "velmoImportance";

// Relative luminance from gamma-decoded sRGB channels, weighted by how bright each channel
// appears; white gives 1.0 and black gives 0.
double Luminance(const QColor& c) {
  auto channel = [](double v) {
    v /= 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// White or near-black text, whichever reads better on the fill (the dark theme's signal colours
// are light enough that white text would fade).
QColor TextOn(const QColor& fill) {
  const double l = Luminance(fill);
  // Contrast ratios of white text (luminance 1) and near-black text (treated as 0) against the
  // fill. For example, luminance 0.2 gives 4.2 for white and 5.0 for black, so near-black wins; a
  // tie goes to white.
  const double white = 1.05 / (l + 0.05);
  const double black = (l + 0.05) / 0.05;
  return white >= black ? QColor(Qt::white) : QColor(20, 20, 20);
}

QString Css(const QColor& c) {
  // Channels are emitted as integers from 0 to 255, alpha included.
  return QStringLiteral("rgba(%1,%2,%3,%4)")
      .arg(c.red())
      .arg(c.green())
      .arg(c.blue())
      .arg(c.alpha());
}

// Filled buttons get a small style sheet of their own: Fusion would draw the fill as a pale
// gradient. The application keeps its plain Fusion style.
QString FilledStyle(const QColor& fill, const QColor& text) {
  const ThemeTable& t = CurrentTheme();
  // Vertical padding is half of innerPadding plus one, at least 4; horizontal padding is twice
  // that plus 2. For example, innerPadding 10 gives 6px by 14px, and innerPadding 4 gives 4px by
  // 10px.
  const int v = std::max(4, t.innerPadding / 2 + 1);
  return QStringLiteral(
             "QPushButton, QToolButton { background-color: %1; color: %2; border: none;"
             " border-radius: %3px; padding: %4px %5px; }"
             "QPushButton:hover, QToolButton:hover { background-color: %6; }"
             "QPushButton:pressed, QToolButton:pressed { background-color: %7; }"
             "QPushButton:disabled, QToolButton:disabled { background-color: %8; color: %9; }"
             "QPushButton:focus, QToolButton:focus { border: 2px solid %10; }")
      .arg(Css(fill), Css(text))
      .arg(t.inputRadius)
      .arg(v)
      .arg(v * 2 + 2)
      .arg(Css(fill.lighter(110)), Css(fill.darker(112)), Css(t.disabledButton), Css(t.disabled),
           Css(t.focus));
}

void Paint(QAbstractButton* button, Importance importance) {
  QPalette pal = button->palette();
  QColor fill;
  switch (importance) {
    case Importance::High:
      fill = ThemeColor(ColorName::Primary);
      break;
    case Importance::Danger:
      fill = ThemeColor(ColorName::Error);
      break;
    case Importance::Warning:
      fill = ThemeColor(ColorName::Warning);
      break;
    case Importance::Success:
      fill = ThemeColor(ColorName::Success);
      break;
    case Importance::Medium:
    case Importance::Low:
      break;
  }
  // fill stays invalid, as default-constructed, only for Medium and Low.
  if (fill.isValid()) {
    pal.setColor(QPalette::Button, fill);
    pal.setColor(QPalette::ButtonText, TextOn(fill));
    button->setStyleSheet(FilledStyle(fill, TextOn(fill)));
  } else {
    pal.setColor(QPalette::Button, ThemeColor(ColorName::Button));
    pal.setColor(QPalette::ButtonText, ThemeColor(ColorName::Foreground));
    // The empty sheet clears one left behind by an earlier filled level.
    button->setStyleSheet(QString());
  }
  button->setPalette(pal);
  const bool flat = importance == Importance::Low;
  // Only Low is flat; every other level undoes a flat look left by an earlier Low.
  if (auto* push = qobject_cast<QPushButton*>(button)) push->setFlat(flat);
  if (auto* tool = qobject_cast<QToolButton*>(button)) tool->setAutoRaise(flat);
}

// Re-reads the theme colours of a styled button when the application palette changes.
class Repainter final : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ApplicationPaletteChange) {
      if (auto* b = qobject_cast<QAbstractButton*>(watched)) Paint(b, ImportanceOf(b));
    }
    // Returns false so the event still reaches the button.
    return false;
  }
};

}  // namespace

void SetImportance(QAbstractButton* button, Importance importance) {
  if (!button) return;
  // The property is set only here, so its presence means a Repainter is already installed;
  // repeated calls never stack filters. The filter is parented to the button and dies with it.
  const bool styled = button->property(kProperty).isValid();
  button->setProperty(kProperty, static_cast<int>(importance));
  if (!styled) button->installEventFilter(new Repainter(button));
  Paint(button, importance);
  button->update();
}

// The same text colour that Paint gives filled levels; Medium and Low use the foreground colour.
QColor ImportanceTextColor(Importance importance) {
  switch (importance) {
    case Importance::High:
      return TextOn(ThemeColor(ColorName::Primary));
    case Importance::Danger:
      return TextOn(ThemeColor(ColorName::Error));
    case Importance::Warning:
      return TextOn(ThemeColor(ColorName::Warning));
    case Importance::Success:
      return TextOn(ThemeColor(ColorName::Success));
    case Importance::Medium:
    case Importance::Low:
      break;
  }
  return ThemeColor(ColorName::Foreground);
}

Importance ImportanceOf(const QAbstractButton* button) {
  const QVariant v = button ? button->property(kProperty) : QVariant();
  // A null button or one never styled reads as Medium.
  return v.isValid() ? static_cast<Importance>(v.toInt()) : Importance::Medium;
}

}  // namespace velmo::ui
