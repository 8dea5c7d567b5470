#include "look/importance.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>

#include "look/contrast.h"
#include "look/theme.h"

namespace velmo::look {

namespace {

constexpr const char* kProperty = "velmoImportance";

// White text, the usual look of a filled button, wherever it reaches the contrast body text
// needs; else white or near-black, whichever reads better (the dark theme's signal colours are
// light enough that white text would fade).
QColor TextOn(const QColor& fill) {
  constexpr double kTextContrast = 4.5;
  const double white = ContrastRatio(Qt::white, fill);
  if (white >= kTextContrast || white >= ContrastRatio(Qt::black, fill)) return Qt::white;
  return {20, 20, 20};
}

// The fill of a filled importance; invalid for the plain ones (medium, low).
QColor Fill(Importance importance) {
  switch (importance) {
    case Importance::High:
      return ThemeColor(ColorName::Primary);
    case Importance::Danger:
      return ThemeColor(ColorName::Error);
    case Importance::Warning:
      return ThemeColor(ColorName::Warning);
    case Importance::Success:
      return ThemeColor(ColorName::Success);
    case Importance::Medium:
    case Importance::Low:
      break;
  }
  return QColor();
}

QString Css(const QColor& c) {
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
  const QColor fill = Fill(importance);
  if (fill.isValid()) {
    const QColor text = TextOn(fill);
    pal.setColor(QPalette::Button, fill);
    pal.setColor(QPalette::ButtonText, text);
    button->setStyleSheet(FilledStyle(fill, text));
  } else {
    pal.setColor(QPalette::Button, ThemeColor(ColorName::Button));
    pal.setColor(QPalette::ButtonText, ThemeColor(ColorName::Foreground));
    button->setStyleSheet(QString());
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
  const QColor fill = Fill(importance);
  return fill.isValid() ? TextOn(fill) : ThemeColor(ColorName::Foreground);
}

Importance ImportanceOf(const QAbstractButton* button) {
  const QVariant v = button ? button->property(kProperty) : QVariant();
  return v.isValid() ? static_cast<Importance>(v.toInt()) : Importance::Medium;
}

void MarkChosenWhenChecked(QAbstractButton* button) {
  auto mark = [button](bool on) {
    SetImportance(button, on ? Importance::High : Importance::Medium);
  };
  mark(button->isChecked());
  QObject::connect(button, &QAbstractButton::toggled, button, mark);
}

}  // namespace velmo::look
