// Identity of the application as the platform knows it.
#pragma once

namespace velmo::app {

inline constexpr const char* kAppID = "com.velmo.app";

}  // namespace velmo::app
