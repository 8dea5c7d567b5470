// AppStorage without Qt, for the command-line tool: the same storage folder and preference file
// the desktop application uses, so that both see one configuration and one set of secrets.
//
// Preferences are read from the [General] group of the application's QSettings file (INI form,
// the Linux default). Changes to preferences stay in memory: the file belongs to the desktop
// application and is never rewritten here.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "config/app_storage.h"
#include "util/error.h"

namespace velmo::config {

struct StorageLocations {
  std::string storageDir;       // config.json and the secret files
  std::string preferencesFile;  // empty: no preferences
};

// Where the desktop application keeps its files, from the environment:
// - VELMO_STORAGE_DIR, when set, is the storage folder, with no preferences (tools and tests);
// - otherwise $XDG_DATA_HOME (else ~/.local/share) + "/Velmo/Velmo" and, for the preferences,
//   $XDG_CONFIG_HOME (else ~/.config) + "/Velmo/Velmo.conf".
[[nodiscard]] core::Result<StorageLocations> DesktopStorageLocations();

class FileAppStorage : public AppStorage {
 public:
  // Reads the preference file now; a missing or unreadable file means no preferences.
  FileAppStorage(StorageLocations where, std::string id = kAppID);

  std::string StorageDir() const override { return where_.storageDir; }
  std::string UniqueID() const override { return id_; }
  std::string Preference(const std::string& key) const override;
  void SetPreference(const std::string& key, const std::string& value) override;
  void RemovePreference(const std::string& key) override;

 private:
  StorageLocations where_;
  std::string id_;
  mutable std::mutex mu_;
  std::map<std::string, std::string> prefs_;
};

// The string values of the [General] group of a QSettings INI text. Values that QSettings would
// not read back as one string (lists, typed "@Variant(...)" values) are left out.
std::map<std::string, std::string> ReadQSettingsGeneral(std::string_view text);

}  // namespace velmo::config
