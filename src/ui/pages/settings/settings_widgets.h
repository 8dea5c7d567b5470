// The small pieces the settings' widgets share: labels, rows, a scrolling column, a message box,
// status colours and the reading of a typed whole number.
#pragma once

#include <QMessageBox>
#include <QString>

#include <optional>

#include "look/theme.h"

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QWidget;

namespace velmo::ui::settings {

// A plain-text label, optionally wrapped and bold.
QLabel* Label(const QString& text, QWidget* parent, bool wrapped = false, bool bold = false);
// A row without margins, its items spaced by the theme's padding; `layout` gets its layout.
QWidget* Row(QWidget* parent, QHBoxLayout** layout);
// A frameless area that scrolls `body` vertically and is no Tab stop itself.
QScrollArea* VerticalScroll(QWidget* body, QWidget* parent);
// A window-modal message box named `name`, deleted on close, its text plain.
QMessageBox* MessageBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                        QWidget* window, const char* name);
// Colours a status text in a theme colour, or back in the ordinary text colour.
void Tint(QLabel* label, std::optional<look::ColorName> color);
// A whole number as typed, with an optional sign and nothing around it.
std::optional<int> ParseWhole(const QString& text);

}  // namespace velmo::ui::settings
