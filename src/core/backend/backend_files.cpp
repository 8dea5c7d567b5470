/*
 * Removes what the storage folder keeps for a backend outside the configuration: first its saved
 * password, then its snapshot, whose failure is only logged.
 */
#include "backend/backend_files.h"

#include "config/app_config.h"
#include "snapshot/snapshot_file.h"
#include "util/log.h"

namespace velmo::core {

void ForgetBackendFiles(std::string_view id, config::AppStorage& app) {
  config::ForgetPassword(app, id);
  if (auto r = snapshot::DeleteSnapshot(app.StorageDir(), id); !r) {
    Logf("WARN: impossibile eliminare l'istantanea del backend %s: %v", id, r.error());
  }
}

}  // namespace velmo::core
