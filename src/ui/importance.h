// Visual importance of buttons (medium, high, low, danger, warning, success), drawn from the
// theme's named colours. The colours follow theme changes: each styled button re-reads them when
// the application palette changes.
#pragma once

class QAbstractButton;

namespace velmo::ui {

enum class Importance { Medium, High, Low, Danger, Warning, Success };

void SetImportance(QAbstractButton* button, Importance importance);
Importance ImportanceOf(const QAbstractButton* button);

}  // namespace velmo::ui
