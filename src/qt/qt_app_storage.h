// AppStorage of the desktop application: the storage folder from QStandardPaths
// (AppDataLocation, ~/.local/share/Velmo/Velmo on Linux) and the preferences in QSettings
// (~/.config/Velmo/Velmo.conf). ApplyAppIdentity must have run before construction.
#pragma once

#include <string>

#include "config/app_storage.h"

namespace velmo::qt {

class QtAppStorage final : public config::AppStorage {
 public:
  explicit QtAppStorage(std::string id = config::kAppID);

  std::string StorageDir() const override { return dir_; }
  std::string UniqueID() const override { return id_; }
  // Each call uses its own QSettings object, which makes these safe from any thread.
  std::string Preference(const std::string& key) const override;
  void SetPreference(const std::string& key, const std::string& value) override;
  void RemovePreference(const std::string& key) override;

 private:
  std::string dir_;
  std::string id_;
};

}  // namespace velmo::qt
