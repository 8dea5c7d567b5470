// What the configuration and the secret store need from the platform: the per-application
// storage folder, the application's unique identifier and the key-value preferences. The Qt
// application, the command-line tool and the tests each supply their own.
#pragma once

#include <string>

namespace velmo::config {

// The application's unique identifier. It also seeds the secret store's key, so it never changes.
inline constexpr const char* kAppID = "com.velmo.app";
// Organisation and application names the desktop platform files our data under
// (~/.local/share/Velmo/Velmo and ~/.config/Velmo/Velmo.conf on Linux).
inline constexpr const char* kOrganizationName = "Velmo";
inline constexpr const char* kApplicationName = "Velmo";

// Implementations are safe to use from several threads at once: configuration loads and saves
// run on the UI thread and in background tasks.
class AppStorage {
 public:
  virtual ~AppStorage() = default;

  // Folder of the application's own files. It may not exist yet: writers create it.
  virtual std::string StorageDir() const = 0;
  virtual std::string UniqueID() const = 0;

  // Key-value preferences; an absent key reads as empty text.
  virtual std::string Preference(const std::string& key) const = 0;
  virtual void SetPreference(const std::string& key, const std::string& value) = 0;
  virtual void RemovePreference(const std::string& key) = 0;
};

}  // namespace velmo::config
