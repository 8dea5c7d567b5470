// Visual importance of a push button: a filled button in one of the theme's signal colours, or a
// low-key one.
#pragma once

class QPushButton;

namespace velmo::components {

enum class ButtonImportance { Medium, High, Warning, Success, Danger, Low };

void SetButtonImportance(QPushButton* button, ButtonImportance importance);

}  // namespace velmo::components
