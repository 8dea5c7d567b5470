// Identity of the application as the platform knows it.
#pragma once

#include "config/app_storage.h"

namespace velmo::qt {

inline constexpr const char* kAppID = config::kAppID;

// Sets the organisation and application names under which Qt files our data
// (QStandardPaths::AppDataLocation, QSettings). Call once, right after creating the
// QApplication and before anything reads the storage.
void ApplyAppIdentity();

}  // namespace velmo::qt
