// Fusion with the marks Velmo needs it to draw plainly in both themes: a ring round a focused
// slider's handle, check boxes whose square stands out on a dark window, and the line edits'
// clear button in the window's own icons.
#pragma once

class QIcon;
class QStyle;

namespace velmo::look {

// A new style for QApplication::setStyle (which takes it); its name reads "fusion".
QStyle* NewStyle();
// Whether `style` is one NewStyle made.
bool IsVelmoStyle(const QStyle* style);
// The icon line edits show to clear their text, given to the style in force when it is Velmo's.
// Until then Fusion's, a picture decoded from a PNG when the first search field is built.
void SetClearButtonIcon(const QIcon& icon);

}  // namespace velmo::look
