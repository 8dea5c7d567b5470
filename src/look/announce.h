// Saying a line through the screen reader without moving the focus.
#pragma once

class QString;
class QWidget;

namespace velmo::look {

// Has `text` spoken for the window of `from` (its main window, for a dialog). The AT-SPI readers of
// this Qt (Orca 43 among them) drop a label's or a list item's name change and have no Alert event,
// but they speak a notification that shows: each main window keeps one, a pixel wide, shown anew
// for every line.
void Announce(QWidget* from, const QString& text);

// The window's notification that carries the lines, once something was announced there.
QWidget* Announcer(QWidget* window);

}  // namespace velmo::look
