#include "ui/importance.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPushButton>
#include <QToolButton>

#include "ui/theme.h"

namespace velmo::ui {

namespace {

constexpr const char* kProperty = "velmoImportance";

void Paint(QAbstractButton* button, Importance importance) {
  QPalette pal = button->palette();
  const auto fill = [&](ColorName bg, ColorName fg) {
    pal.setColor(QPalette::Button, ThemeColor(bg));
    pal.setColor(QPalette::ButtonText, ThemeColor(fg));
  };
  switch (importance) {
    case Importance::High: fill(ColorName::Primary, ColorName::OnPrimary); break;
    case Importance::Danger: fill(ColorName::Error, ColorName::OnPrimary); break;
    case Importance::Warning: fill(ColorName::Warning, ColorName::OnPrimary); break;
    case Importance::Success: fill(ColorName::Success, ColorName::OnPrimary); break;
    case Importance::Medium:
    case Importance::Low: fill(ColorName::Button, ColorName::Foreground); break;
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

Importance ImportanceOf(const QAbstractButton* button) {
  const QVariant v = button ? button->property(kProperty) : QVariant();
  return v.isValid() ? static_cast<Importance>(v.toInt()) : Importance::Medium;
}

}  // namespace velmo::ui
