#include "ui/importance.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPushButton>
#include <QToolButton>
#include <cmath>

#include "ui/theme.h"

namespace velmo::ui {

namespace {

constexpr const char* kProperty = "velmoImportance";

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
  const double white = 1.05 / (l + 0.05);
  const double black = (l + 0.05) / 0.05;
  return white >= black ? QColor(Qt::white) : QColor(20, 20, 20);
}

void Paint(QAbstractButton* button, Importance importance) {
  QPalette pal = button->palette();
  const auto fill = [&](ColorName bg) {
    const QColor c = ThemeColor(bg);
    pal.setColor(QPalette::Button, c);
    pal.setColor(QPalette::ButtonText, TextOn(c));
  };
  switch (importance) {
    case Importance::High: fill(ColorName::Primary); break;
    case Importance::Danger: fill(ColorName::Error); break;
    case Importance::Warning: fill(ColorName::Warning); break;
    case Importance::Success: fill(ColorName::Success); break;
    case Importance::Medium:
    case Importance::Low:
      pal.setColor(QPalette::Button, ThemeColor(ColorName::Button));
      pal.setColor(QPalette::ButtonText, ThemeColor(ColorName::Foreground));
      break;
  }
  button->setPalette(pal);
  const bool flat = importance == Importance::Low;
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
    return false;
  }
};

}  // namespace

void SetImportance(QAbstractButton* button, Importance importance) {
  if (!button) return;
  const bool styled = button->property(kProperty).isValid();
  button->setProperty(kProperty, static_cast<int>(importance));
  if (!styled) button->installEventFilter(new Repainter(button));
  Paint(button, importance);
  button->update();
}

QColor ImportanceTextColor(Importance importance) {
  switch (importance) {
    case Importance::High: return TextOn(ThemeColor(ColorName::Primary));
    case Importance::Danger: return TextOn(ThemeColor(ColorName::Error));
    case Importance::Warning: return TextOn(ThemeColor(ColorName::Warning));
    case Importance::Success: return TextOn(ThemeColor(ColorName::Success));
    case Importance::Medium:
    case Importance::Low: break;
  }
  return ThemeColor(ColorName::Foreground);
}

Importance ImportanceOf(const QAbstractButton* button) {
  const QVariant v = button ? button->property(kProperty) : QVariant();
  return v.isValid() ? static_cast<Importance>(v.toInt()) : Importance::Medium;
}

}  // namespace velmo::ui
