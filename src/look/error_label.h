// Where a dialog says what went wrong: wrapped, in the theme's error colour, hidden until told.
#pragma once

class QLabel;
class QWidget;

namespace velmo::look {

QLabel* NewErrorLabel(const char* objectName, QWidget* parent);

}  // namespace velmo::look
