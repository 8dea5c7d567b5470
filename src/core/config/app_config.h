// The persisted configuration: the configured backends and the general settings, kept in
// "config.json" in the storage folder. Backend passwords never reach that file; they live in the
// password store (password_store.h: the keyring or encrypted files).
//
// There is no shared configuration object here: each reader calls Load, works on its own copy
// and writes the whole file back with Save or SaveGeneralSettings. The desktop application reads
// the file once at start-up and keeps that copy up to date through its single writer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_storage.h"
#include "config/login_way.h"
#include "util/error.h"

namespace velmo::config {

// Kind of server behind a backend entry.
using BackendType = std::string;
inline constexpr const char* kBackendTypeDomoticz = "domoticz";

inline constexpr const char* kConfigFileName = "config.json";

struct BackendEntry {
  std::string ID;
  std::string Name;
  BackendType Type;
  bool Enabled = false;
  bool IsActive = false;
  std::string Host;
  int Port = 0;
  std::string Username;  // empty: no authentication
  std::string Password;  // in memory only; never written to the file
  bool SSL = false;
  bool SkipTLSVerify = false;
  int Timeout = 0;  // seconds; 0 means the provider's default (10)
  // The server key the user trusted ("sha256//<base64>", net/certificate.h); not a secret.
  std::string PinnedPublicKey{};
  // How the server last let us in ("login_way" in the file): the next start asks that way first.
  LoginWay Login = LoginWay::None;

  bool operator==(const BackendEntry&) const = default;
  // Same server, same credentials: what was learnt about logging in still holds.
  bool SameLogin(const BackendEntry& o) const {
    return Host == o.Host && Port == o.Port && SSL == o.SSL && Username == o.Username &&
           Password == o.Password;
  }
};

struct AppConfig {
  std::vector<BackendEntry> Backends;
  int RefreshIntervalSec = 0;              // 0 or below means 5
  std::string Theme;                       // "system", "light", "dark"; empty means "system"
  std::string Language;                    // "en", "it"; empty means "en"
  std::string CardSize;                    // only "large" selects large cards
  std::string LastUpdateCheckDate;         // local date "YYYY-MM-DD" of the last check
  std::optional<bool> UpdateCheckEnabled;  // absent means enabled
  std::optional<bool> ConfirmDangerous;    // ask before locks, gates, doors; absent means ask
  // Desktop alerts per kind; absent means on.
  std::optional<bool> AlertSmoke;
  std::optional<bool> AlertFlood;
  std::optional<bool> AlertSecurityPanel;
  std::optional<bool> AlertDoorsWhileArmed;
  // The tray icon, and closing the window into it; absent means off.
  std::optional<bool> TrayIcon;
  std::optional<bool> KeepRunningInTray;
  std::string DashboardRoom;   // room ID the dashboard shows; empty means all rooms
  std::string DashboardOrder;  // "name", "last_change"; empty means the server's
  // The footer's pages (page IDs), in order; absent: the pages the server has devices for.
  std::optional<std::vector<std::string>> FooterPages;

  bool operator==(const AppConfig&) const = default;

  // Stores every non-empty password in the secret store, then writes the file without passwords.
  // This copy keeps its passwords.
  [[nodiscard]] core::Result<> Save(AppStorage& app) const;
  // Writes the file without passwords and leaves the secret store alone.
  [[nodiscard]] core::Result<> SaveGeneralSettings(const AppStorage& app) const;

  // Replaces the entry with the same ID in place (every field), else appends. An entry that
  // brings no login way keeps the one learnt for the same server and credentials; another server
  // or other credentials start without one.
  void UpsertBackend(const BackendEntry& entry);
  // Keeps how the backend's server let us in (None forgets it); false for an unknown ID or when
  // nothing changed.
  bool RememberLoginWay(std::string_view id, LoginWay way);
  // Removes the first entry with that ID; an unknown ID changes nothing.
  void RemoveBackend(std::string_view id);
  // RemoveBackend, then ForgetPassword (also when no entry matched).
  void RemoveBackendSecure(std::string_view id, AppStorage& app);
  // Marks exactly the entries with this ID active; an unknown ID leaves none active.
  void SetActive(std::string_view id);
  std::optional<BackendEntry> ActiveBackend() const;

  float GetCardSizeDp() const;
  int GetRefreshInterval() const;
  std::string GetTheme() const;
  std::string GetLanguage() const;

  bool ShouldCheckForUpdateToday(std::string_view today) const;
  void MarkUpdateChecked(std::string_view today);
  void ResetUpdateCheckDate();
  bool IsUpdateCheckEnabled() const;
  bool IsConfirmDangerous() const;
  bool IsTrayIconEnabled() const { return TrayIcon.value_or(false); }
  // Only with the tray icon: without it a hidden window could not be brought back.
  bool IsKeepRunningInTray() const {
    return IsTrayIconEnabled() && KeepRunningInTray.value_or(false);
  }
  void SetUpdateCheckEnabled(bool enabled);
};

struct LoadResult {
  AppConfig config;  // always usable
  std::optional<core::Error> error;
};

// Reads the file and merges the passwords from the secret store. A missing file gives the
// defaults without error; an unreadable or damaged one gives the defaults and the error.
[[nodiscard]] LoadResult Load(AppStorage& app);

// Path of the configuration file in the storage folder.
std::string ConfigPath(const AppStorage& app);

// Deletes the stored password of backend `id`, every copy; failures are logged.
void ForgetPassword(AppStorage& app, std::string_view id);

// The configuration as the file holds it (two-space indentation, no trailing newline). With
// `maskPasswords`, a set password appears as "***" (for display; files never hold passwords).
[[nodiscard]] core::Result<std::string> EncodeConfig(const AppConfig& cfg,
                                                     bool maskPasswords = false);
// Decodes a file's text; absent keys stay empty or zero.
[[nodiscard]] core::Result<AppConfig> DecodeConfig(std::string_view text);

}  // namespace velmo::config
