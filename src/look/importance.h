// Visual importance of buttons (medium, high, low, danger, warning, success), drawn from the
// theme's named colours. The colours follow theme changes: each styled button re-reads them when
// the application palette changes.
#pragma once

#include <QColor>

class QAbstractButton;

namespace velmo::look {

enum class Importance { Medium, High, Low, Danger, Warning, Success };

void SetImportance(QAbstractButton* button, Importance importance);
// A checkable choice (a range, a meter) filled with the accent while it is the chosen one, in
// either theme: a checked Fusion button alone reads as a disabled one.
void MarkChosenWhenChecked(QAbstractButton* button);
Importance ImportanceOf(const QAbstractButton* button);
// The text colour a button of this importance uses in the theme in force (icons drawn on a
// filled button should use it too).
QColor ImportanceTextColor(Importance importance);

}  // namespace velmo::look
