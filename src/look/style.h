// Fusion with the marks Velmo needs it to draw plainly in both themes: a ring round a focused
// slider's handle, and check boxes whose square stands out on a dark window.
#pragma once

class QStyle;

namespace velmo::look {

// A new style for QApplication::setStyle (which takes it); its name reads "fusion".
QStyle* NewStyle();
// Whether `style` is one NewStyle made.
bool IsVelmoStyle(const QStyle* style);

}  // namespace velmo::look
