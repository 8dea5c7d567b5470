// Visual importance of buttons (medium, high, low, danger, warning, success), drawn from the
// theme's named colours. A button carries its importance as a property; the application style
// sheet, rebuilt with each theme, gives every importance its look.
#pragma once

#include <QString>

class QAbstractButton;

namespace velmo::ui {

enum class Importance { Medium, High, Low, Danger, Warning, Success };

void SetImportance(QAbstractButton* button, Importance importance);
Importance ImportanceOf(const QAbstractButton* button);

// Style rules for every importance in the theme in force.
QString ImportanceStyleSheet();
// Installs the rules on the application (called whenever a theme is applied).
void InstallImportanceStyles();

}  // namespace velmo::ui
