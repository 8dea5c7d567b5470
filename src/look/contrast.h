// Contrast between colours, to keep texts and icons readable on any fill in either theme.
#pragma once

#include <QColor>

namespace velmo::look {

// WCAG contrast ratio of two opaque colours (1 to 21).
double ContrastRatio(const QColor& a, const QColor& b);
// `color`, moved toward black or white just enough to reach `minContrast` against `background`.
QColor Readable(const QColor& color, const QColor& background, double minContrast);

}  // namespace velmo::look
