// What kind of page is on screen, for the chrome around it: device pages get the refresh button
// and the device shortcuts in the footer.
#pragma once

namespace velmo::ui {

enum class PageKind { General = 0, Device = 1 };

}  // namespace velmo::ui
