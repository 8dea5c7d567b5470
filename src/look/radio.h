// Radio buttons drawn from the theme's colours: Fusion outlines an unchecked one in a shade of the
// window colour, which all but vanishes on the dark theme's background. The look follows theme
// changes.
#pragma once

class QRadioButton;

namespace velmo::look {

void StyleRadio(QRadioButton* button);

}  // namespace velmo::look
