/*
 * Gives a push button its importance: the value is stored as the "importance" property, Low makes
 * the button flat, Medium keeps the palette as it is, and the other importances get a palette
 * filled by FillOf with white text.
 */
#include "components/button_style.h"

#include <QPalette>
#include <QPushButton>

namespace velmo::components {

namespace {

QColor FillOf(ButtonImportance importance, const QPalette& pal) {
  switch (importance) {
    case ButtonImportance::High:
      return pal.color(QPalette::Highlight);
    case ButtonImportance::Warning:
      return QColor(245, 124, 0);
    case ButtonImportance::Success:
      return QColor(67, 160, 71);
    case ButtonImportance::Danger:
      return QColor(211, 47, 47);
    case ButtonImportance::Medium:
    case ButtonImportance::Low:
      break;
  }
  // Only Medium and Low fall through to the palette's usual button colour.
  return pal.color(QPalette::Button);
}

}  // namespace

void SetButtonImportance(QPushButton* button, ButtonImportance importance) {
  // The property is set for every importance, before the early returns for Low and Medium.
  button->setProperty("importance", static_cast<int>(importance));
  if (importance == ButtonImportance::Low) {
    button->setFlat(true);
    return;
  }
  if (importance == ButtonImportance::Medium) return;
  QPalette pal = button->palette();
  pal.setColor(QPalette::Button, FillOf(importance, pal));
  pal.setColor(QPalette::ButtonText, Qt::white);
  button->setPalette(pal);
}

}  // namespace velmo::components
