// What the storage folder keeps for a server besides its entry in the configuration.
#pragma once

#include <string_view>

#include "config/app_storage.h"

namespace velmo::core {

// Deletes a backend's stored password and the snapshot of its last known state, for a backend
// that has left the configuration; failures are logged.
void ForgetBackendFiles(std::string_view id, config::AppStorage& app);

}  // namespace velmo::core
