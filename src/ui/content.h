// What the central area holds before the first page is shown.
#pragma once

class QWidget;

namespace velmo::ui {

QWidget* NewContentPlaceholder(QWidget* parent = nullptr);

}  // namespace velmo::ui
