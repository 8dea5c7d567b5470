/*
 * Reads and writes the JSON configuration file, and keeps backend passwords in the password store
 * rather than in it. DecodeConfig walks the root object's keys, matched without regard to case,
 * through small Read helpers: each leaves a field untouched on null and fails on a value of the
 * wrong kind. EncodeConfig writes only the values that are set or differ from their default, in a
 * fixed key order. Load decodes the file, then fills each backend's password from the store. Save
 * first puts non-empty passwords into the store, then writes the file through SaveGeneralSettings.
 */
#include "app_config.h"

#include <algorithm>
#include <array>
#include <climits>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>

#include "config/file_io.h"
#include "config/password_store.h"
#include "util/log.h"
#include "util/text.h"

namespace velmo::config {

using core::EqualFold;
using core::Error;
using core::Fail;
using core::Failf;
using core::Logf;
using core::Result;
using nlohmann::ordered_json;

namespace {

constexpr float kCardSizeNormal = 108;
constexpr float kCardSizeLarge = 148;
// GetRefreshInterval's fallback when RefreshIntervalSec is zero or negative; the same five seconds
// as Service::kDefaultRefreshInterval.
constexpr int kDefaultRefreshSec = 5;

// A null value leaves the field as it is; any other kind than the field's is a decoding error.
Result<> ReadString(const ordered_json& v, std::string_view key, std::string& out) {
  if (v.is_null()) return {};
  if (!v.is_string()) return Failf("config: il campo %q deve essere un testo", key);
  out = v.get_ref<const std::string&>();
  return {};
}

// Same null-keeps rule as ReadString; the numbers 0 and 1 are not taken as booleans.
Result<> ReadBool(const ordered_json& v, std::string_view key, bool& out) {
  if (v.is_null()) return {};
  if (!v.is_boolean()) return Failf("config: il campo %q deve essere true o false", key);
  out = v.get<bool>();
  return {};
}

// A non-negative JSON integer is held as unsigned, so it is bounded against INT_MAX alone:
// 3000000000 fails as out of range. A negative one such as -1 takes the signed branch and is
// accepted. A fractional number such as 5.5 fails as not an integer.
Result<> ReadInt(const ordered_json& v, std::string_view key, int& out) {
  if (v.is_null()) return {};
  if (v.is_number_unsigned()) {
    const auto n = v.get<uint64_t>();
    if (n > static_cast<uint64_t>(INT_MAX)) {
      return Failf("config: il campo %q è fuori intervallo", key);
    }
    out = static_cast<int>(n);
    return {};
  }
  if (v.is_number_integer()) {
    const auto n = v.get<int64_t>();
    if (n < INT_MIN || n > INT_MAX) return Failf("config: il campo %q è fuori intervallo", key);
    out = static_cast<int>(n);
    return {};
  }
  return Failf("config: il campo %q deve essere un numero intero", key);
}

// Unknown keys are skipped. "Host" and "host" are distinct JSON keys that fill the same field, so
// the later one in the file wins. The first field error stops decoding and is returned.
Result<> DecodeEntry(const ordered_json& j, BackendEntry& b) {
  if (j.is_null()) return {};
  if (!j.is_object()) return Fail("config: ogni backend deve essere un oggetto");
  for (const auto& [key, v] : j.items()) {
    Result<> r;
    if (EqualFold(key, "id"))
      r = ReadString(v, "id", b.ID);
    else if (EqualFold(key, "name"))
      r = ReadString(v, "name", b.Name);
    else if (EqualFold(key, "type"))
      r = ReadString(v, "type", b.Type);
    else if (EqualFold(key, "enabled"))
      r = ReadBool(v, "enabled", b.Enabled);
    else if (EqualFold(key, "is_active"))
      r = ReadBool(v, "is_active", b.IsActive);
    else if (EqualFold(key, "host"))
      r = ReadString(v, "host", b.Host);
    else if (EqualFold(key, "port"))
      r = ReadInt(v, "port", b.Port);
    else if (EqualFold(key, "username"))
      r = ReadString(v, "username", b.Username);
    // Written by older versions only; read so that Save can move it into the secret store.
    else if (EqualFold(key, "password"))
      r = ReadString(v, "password", b.Password);
    else if (EqualFold(key, "ssl"))
      r = ReadBool(v, "ssl", b.SSL);
    else if (EqualFold(key, "skip_tls_verify"))
      r = ReadBool(v, "skip_tls_verify", b.SkipTLSVerify);
    else if (EqualFold(key, "pinned_public_key"))
      r = ReadString(v, "pinned_public_key", b.PinnedPublicKey);
    else if (EqualFold(key, "timeout"))
      r = ReadInt(v, "timeout", b.Timeout);
    else if (EqualFold(key, "login_way")) {
      // Only a hint: a value this version does not know means "try the usual order".
      std::string name;
      r = ReadString(v, "login_way", name);
      // On a read error r carries it and the loop returns below; Login is left as it was.
      if (r) b.Login = LoginWayFromName(name).value_or(LoginWay::None);
    }
    if (!r) return r;
  }
  return {};
}

// id, name, type, enabled and is_active are always written; every other field only when it differs
// from its default. Decoding the output therefore restores the same entry, apart from the
// password.
ordered_json EncodeEntry(const BackendEntry& b, bool maskPasswords) {
  ordered_json j = ordered_json::object();
  j["id"] = b.ID;
  j["name"] = b.Name;
  j["type"] = b.Type;
  j["enabled"] = b.Enabled;
  j["is_active"] = b.IsActive;
  if (!b.Host.empty()) j["host"] = b.Host;
  if (b.Port != 0) j["port"] = b.Port;
  if (!b.Username.empty()) j["username"] = b.Username;
  // Without masking, nothing about the password is written, not even whether one is set.
  if (maskPasswords && !b.Password.empty()) j["password"] = "***";
  if (b.SSL) j["ssl"] = true;
  if (b.SkipTLSVerify) j["skip_tls_verify"] = true;
  if (!b.PinnedPublicKey.empty()) j["pinned_public_key"] = b.PinnedPublicKey;
  if (b.Timeout != 0) j["timeout"] = b.Timeout;
  if (b.Login != LoginWay::None) j["login_way"] = std::string(LoginWayName(b.Login));
  return j;
}

// The on/off settings written only once the user chose, with their keys in the file.
template <class Config>
auto optionalFlags(Config& cfg) {
  // Pointers to members of cfg. For a const cfg they point to const optionals, so the same table
  // serves EncodeConfig (read-only) and optionalFlag (writable).
  return std::to_array<std::pair<const char*, decltype(&cfg.AlertSmoke)>>({
      {"alert_smoke", &cfg.AlertSmoke},
      {"alert_flood", &cfg.AlertFlood},
      {"alert_security_panel", &cfg.AlertSecurityPanel},
      {"alert_doors_while_armed", &cfg.AlertDoorsWhileArmed},
      {"tray_icon", &cfg.TrayIcon},
      {"keep_running_in_tray", &cfg.KeepRunningInTray},
  });
}

// Returns null for any key outside the table, which lets DecodeConfig's chain fall through to the
// later keys.
std::optional<bool>* optionalFlag(AppConfig& cfg, std::string_view key) {
  for (const auto& [name, flag] : optionalFlags(cfg)) {
    if (EqualFold(key, name)) return flag;
  }
  return nullptr;
}

// The defaults Load returns when no usable file exists; the same values GetTheme and GetLanguage
// fall back to.
AppConfig Fresh() {
  AppConfig c;
  c.Theme = "system";
  c.Language = "en";
  return c;
}

}  // namespace

std::string ConfigPath(const AppStorage& app) {
  return (std::filesystem::path(app.StorageDir()) / kConfigFileName).string();
}

// ordered_json keeps insertion order, so "backends" always comes first. Optional booleans are
// written whenever set, false included, so an explicit choice survives a reload; a zero interval
// or an empty text is left out.
Result<std::string> EncodeConfig(const AppConfig& cfg, bool maskPasswords) {
  try {
    ordered_json root = ordered_json::object();
    ordered_json backends = ordered_json::array();
    for (const auto& b : cfg.Backends)
      backends.push_back(EncodeEntry(b, maskPasswords));
    root["backends"] = std::move(backends);
    if (cfg.RefreshIntervalSec != 0) root["refresh_interval_sec"] = cfg.RefreshIntervalSec;
    if (!cfg.Theme.empty()) root["theme"] = cfg.Theme;
    if (!cfg.Language.empty()) root["language"] = cfg.Language;
    if (!cfg.CardSize.empty()) root["card_size"] = cfg.CardSize;
    if (!cfg.LastUpdateCheckDate.empty()) root["last_update_check_date"] = cfg.LastUpdateCheckDate;
    if (cfg.UpdateCheckEnabled) root["update_check_enabled"] = *cfg.UpdateCheckEnabled;
    if (cfg.ConfirmDangerous) root["confirm_dangerous"] = *cfg.ConfirmDangerous;
    for (const auto& [key, value] : optionalFlags(cfg)) {
      // *value is the optional, **value the bool it holds.
      if (*value) root[key] = **value;
    }
    if (!cfg.DashboardRoom.empty()) root["dashboard_room"] = cfg.DashboardRoom;
    if (!cfg.DashboardOrder.empty()) root["dashboard_order"] = cfg.DashboardOrder;
    if (cfg.FooterPages) root["footer_pages"] = *cfg.FooterPages;
    // Invalid UTF-8 in a text becomes U+FFFD rather than failing the whole save.
    return root.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
  } catch (const std::exception& e) {
    return Failf("errore codifica config: %s", e.what());
  }
}

// Empty text fails to parse. A literal null document gives a plain AppConfig with empty theme and
// language, not Fresh's values. Unknown root keys are ignored.
Result<AppConfig> DecodeConfig(std::string_view text) {
  ordered_json root;
  try {
    root = ordered_json::parse(text);
  } catch (const std::exception& e) {
    return Failf("errore decodifica config: %s", e.what());
  }
  AppConfig cfg;
  if (root.is_null()) return cfg;
  if (!root.is_object()) return Fail("errore decodifica config: il file non contiene un oggetto");
  try {
    for (const auto& [key, v] : root.items()) {
      Result<> r;
      if (EqualFold(key, "backends")) {
        if (v.is_null()) {
          cfg.Backends.clear();
          continue;
        }
        if (!v.is_array()) return Fail("config: il campo \"backends\" deve essere una lista");
        // Entries go into a fresh list that is assigned only when every item decodes. A later
        // "Backends" key therefore replaces an earlier one rather than adding to it.
        std::vector<BackendEntry> list;
        list.reserve(v.size());
        for (const auto& item : v) {
          BackendEntry b;
          if (r = DecodeEntry(item, b); !r) return std::unexpected(r.error());
          list.push_back(std::move(b));
        }
        cfg.Backends = std::move(list);
      } else if (EqualFold(key, "refresh_interval_sec")) {
        r = ReadInt(v, "refresh_interval_sec", cfg.RefreshIntervalSec);
      } else if (EqualFold(key, "theme")) {
        r = ReadString(v, "theme", cfg.Theme);
      } else if (EqualFold(key, "language")) {
        r = ReadString(v, "language", cfg.Language);
      } else if (EqualFold(key, "card_size")) {
        r = ReadString(v, "card_size", cfg.CardSize);
      } else if (EqualFold(key, "last_update_check_date")) {
        r = ReadString(v, "last_update_check_date", cfg.LastUpdateCheckDate);
      } else if (EqualFold(key, "update_check_enabled")) {
        if (v.is_null()) {
          cfg.UpdateCheckEnabled.reset();
        } else {
          bool enabled = false;
          r = ReadBool(v, "update_check_enabled", enabled);
          if (r) cfg.UpdateCheckEnabled = enabled;
        }
      } else if (auto* flag = optionalFlag(cfg, key)) {
        if (v.is_null()) {
          flag->reset();
        } else {
          bool on = false;
          r = ReadBool(v, key, on);
          if (r) *flag = on;
        }
      } else if (EqualFold(key, "dashboard_room")) {
        r = ReadString(v, "dashboard_room", cfg.DashboardRoom);
      } else if (EqualFold(key, "dashboard_order")) {
        r = ReadString(v, "dashboard_order", cfg.DashboardOrder);
      } else if (EqualFold(key, "footer_pages")) {
        if (v.is_null()) {
          cfg.FooterPages.reset();
        } else if (!v.is_array()) {
          return Fail("config: il campo \"footer_pages\" deve essere una lista");
        } else {
          std::vector<std::string> pages;
          for (const auto& item : v) {
            std::string page;
            // The first non-string item stops the loop; FooterPages keeps its previous value and
            // the check below returns the error.
            if (r = ReadString(item, "footer_pages", page); !r) break;
            pages.push_back(std::move(page));
          }
          if (r) cfg.FooterPages = std::move(pages);
        }
      } else if (EqualFold(key, "confirm_dangerous")) {
        if (v.is_null()) {
          cfg.ConfirmDangerous.reset();
        } else {
          bool ask = true;
          r = ReadBool(v, "confirm_dangerous", ask);
          if (r) cfg.ConfirmDangerous = ask;
        }
      }
      // Any field error aborts the whole decode, and Load then keeps its Fresh defaults.
      if (!r) return std::unexpected(r.error());
    }
  } catch (const std::exception& e) {
    return Failf("errore decodifica config: %s", e.what());
  }
  return cfg;
}

LoadResult Load(AppStorage& app) {
  // Starting from Fresh means every early return still hands back a usable configuration.
  LoadResult out{Fresh(), std::nullopt};
  FileContents file = ReadWholeFile(ConfigPath(app));
  switch (file.status) {
    case ReadStatus::kNotFound:
    case ReadStatus::kOpenFailed:
      // Before the first save there is no file: that is the defaults, not an error.
      return out;
    case ReadStatus::kReadFailed:
      out.error = Error(std::move(file.error));
      return out;
    case ReadStatus::kOk:
      break;
  }
  auto decoded = DecodeConfig(file.data);
  if (!decoded) {
    out.error = std::move(decoded.error());
    return out;
  }
  // Opened only when needed: the first opening in a process looks for the keyring.
  std::unique_ptr<PasswordStore> store;
  for (auto& b : decoded->Backends) {
    // Opened lazily, so a file without backends never touches the store.
    if (!store) store = OpenPasswordStore(app);
    auto secret = store->Get(b.ID);
    // On failure this backend keeps whatever password the file held, and the other backends are
    // still filled.
    if (!secret) {
      Logf("WARN: impossibile decifrare password per backend %s : %v", b.ID, secret.error());
      Logf("HINT: riaprire Impostazioni e ri-salvare la password del backend %s", b.Name);
      continue;
    }
    // No stored secret keeps what the file held (a legacy plain password until the next Save).
    if (!secret->empty()) {
      Scrub(b.Password);
      b.Password = std::move(*secret);
    }
  }
  out.config = std::move(*decoded);
  return out;
}

// A password the store cannot take is only logged; the file is still written, and the result
// reports the file write alone.
Result<> AppConfig::Save(AppStorage& app) const {
  std::unique_ptr<PasswordStore> store;
  for (const auto& b : Backends) {
    if (b.Password.empty()) continue;  // leaves a stored password untouched
    if (!store) store = OpenPasswordStore(app);
    if (auto r = store->Set(b.ID, b.Password); !r) {
      Logf("WARN: impossibile cifrare password per backend %s : %v", b.ID, r.error());
    }
  }
  return SaveGeneralSettings(app);
}

Result<> AppConfig::SaveGeneralSettings(const AppStorage& app) const {
  // The encoder never writes a real password, so no password-free copy is needed.
  auto text = EncodeConfig(*this);
  if (!text) return std::unexpected(std::move(text.error()));
  // Mode 0644: the text holds no password, since maskPasswords defaults to false.
  return WriteFileReplacing(ConfigPath(app), *text, 0644);
}

void AppConfig::UpsertBackend(const BackendEntry& entry) {
  auto it = std::ranges::find(Backends, entry.ID, &BackendEntry::ID);
  if (it != Backends.end()) {
    // Computed before the assignment below overwrites the old Login. Example: old entry Login=X; a
    // new entry with the same host, port, SSL, user and password but Login=None keeps X. A changed
    // host, or an empty password replacing a set one, makes SameLogin false and leaves None.
    const LoginWay learnt = it->SameLogin(entry) ? it->Login : LoginWay::None;
    *it = entry;
    if (it->Login == LoginWay::None) it->Login = learnt;
  } else {
    Backends.push_back(entry);
  }
}

bool AppConfig::RememberLoginWay(std::string_view id, LoginWay way) {
  auto it = std::ranges::find(Backends, id, &BackendEntry::ID);
  // Also false when the stored way already equals `way`, so callers can skip a save.
  if (it == Backends.end() || it->Login == way) return false;
  it->Login = way;
  return true;
}

void AppConfig::RemoveBackend(std::string_view id) {
  auto it = std::ranges::find(Backends, id, &BackendEntry::ID);
  if (it != Backends.end()) Backends.erase(it);
}

void AppConfig::RemoveBackendSecure(std::string_view id, AppStorage& app) {
  RemoveBackend(id);
  // Runs whether or not an entry matched, so a stored secret without an entry is still removed.
  ForgetPassword(app, id);
}

void ForgetPassword(AppStorage& app, std::string_view id) {
  // A new store is opened on each call; Remove's outcome is not checked here.
  OpenPasswordStore(app)->Remove(id);
}

void AppConfig::SetActive(std::string_view id) {
  // Every entry carrying the ID becomes active and all others inactive; duplicate IDs all end up
  // active.
  for (auto& b : Backends)
    b.IsActive = b.ID == id;
}

std::optional<BackendEntry> AppConfig::ActiveBackend() const {
  // The first active entry in list order; the copy includes its in-memory password.
  auto it = std::ranges::find(Backends, true, &BackendEntry::IsActive);
  if (it == Backends.end()) return std::nullopt;
  return *it;
}

float AppConfig::GetCardSizeDp() const {
  // Exact, case-sensitive match: "Large" gives normal cards.
  return CardSize == "large" ? kCardSizeLarge : kCardSizeNormal;
}

int AppConfig::GetRefreshInterval() const {
  return RefreshIntervalSec > 0 ? RefreshIntervalSec : kDefaultRefreshSec;
}

std::string AppConfig::GetTheme() const {
  return Theme.empty() ? "system" : Theme;
}

std::string AppConfig::GetLanguage() const {
  return Language.empty() ? "en" : Language;
}

bool AppConfig::ShouldCheckForUpdateToday(std::string_view today) const {
  // Plain text comparison: an empty stored date, or any other text, means a check is due.
  return LastUpdateCheckDate != today;
}

void AppConfig::MarkUpdateChecked(std::string_view today) {
  LastUpdateCheckDate = today;
}

void AppConfig::ResetUpdateCheckDate() {
  LastUpdateCheckDate.clear();
}

bool AppConfig::IsUpdateCheckEnabled() const {
  return UpdateCheckEnabled.value_or(true);
}

bool AppConfig::IsConfirmDangerous() const {
  return ConfirmDangerous.value_or(true);
}

void AppConfig::SetUpdateCheckEnabled(bool enabled) {
  UpdateCheckEnabled = enabled;
}

}  // namespace velmo::config
