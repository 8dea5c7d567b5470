/*
 * Gives the command-line tool the desktop application's storage folder and preferences without Qt.
 * DesktopStorageLocations works out the paths from the environment. The FileAppStorage constructor
 * reads the preference file once through ReadWholeFile and ReadQSettingsGeneral, which splits the
 * INI text into lines and keeps the [General] group. Each key is decoded with UnescapeKey and each
 * value with UnescapeValue. After construction the preferences live only in the prefs_ map,
 * guarded by mu_ for every read and change, and nothing is written back.
 */
#include "file_app_storage.h"

#include <cstdlib>
#include <optional>

#include "config/file_io.h"
#include "util/text.h"

namespace velmo::config {

using core::Fail;
using core::HexDigit;
using core::Result;

namespace {

// An unset variable and one set to empty text both come back empty, so callers treat them alike.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// An XDG base folder from the environment; relative paths are ignored as the XDG rules say.
std::string XdgBase(const char* var, const std::string& home, const char* fallback) {
  std::string v = Env(var);
  // Only a value starting with '/' replaces the fallback. Example: with HOME=/home/u and
  // XDG_DATA_HOME unset or set to "data", the result is /home/u/.local/share.
  if (!v.empty() && v.front() == '/') return v;
  return home + fallback;
}

// Encodes a code point of at most 16 bits as one to three UTF-8 bytes. Example: 0xE9 is below
// 0x800, so it gives 0xC0|3 = 0xC3 and then 0x80|0x29 = 0xA9.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | cp >> 6));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | cp >> 12));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  // '\r' is stripped only at the end, which removes the carriage return that CRLF line endings
  // leave once ReadQSettingsGeneral splits on '\n'.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// QSettings writes "/" in a key as "\" and other characters outside [A-Za-z0-9_.-] as %XX or
// %UXXXX.
std::string UnescapeKey(std::string_view k) {
  std::string out;
  for (size_t i = 0; i < k.size(); ++i) {
    const char c = k[i];
    if (c == '\\') {
      out.push_back('/');
    } else if (c == '%' && i + 5 < k.size() && k[i + 1] == 'U') {
      uint32_t cp = 0;
      bool ok = true;
      for (size_t j = 2; j < 6; ++j) {
        const int h = HexDigit(k[i + j]);
        ok = ok && h >= 0;
        cp = cp << 4 | static_cast<uint32_t>(h < 0 ? 0 : h);
      }
      if (!ok) {
        out.push_back(c);
        continue;
      }
      AppendUtf8(out, cp);
      i += 5;
    } else if (c == '%' && i + 2 < k.size() && HexDigit(k[i + 1]) >= 0 && HexDigit(k[i + 2]) >= 0) {
      AppendUtf8(out, static_cast<uint32_t>(HexDigit(k[i + 1]) * 16 + HexDigit(k[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// One INI value as QSettings reads it back: quotes group text, backslash escapes as in C, spaces
// around unquoted text dropped, an unquoted comma makes a list (nullopt here).
std::optional<std::string> UnescapeValue(std::string_view v) {
  // Quotes toggle inQuotes and are never copied, and spaces after a closing quote are skipped.
  // Example: "a" "b" reads as ab.
  v = Trim(v);
  std::string out;
  bool inQuotes = false;
  for (size_t i = 0; i < v.size();) {
    const char c = v[i];
    if (c == '"') {
      inQuotes = !inQuotes;
      ++i;
      if (!inQuotes) {
        while (i < v.size() && (v[i] == ' ' || v[i] == '\t'))
          ++i;
      }
      continue;
    }
    // An unquoted comma anywhere marks a list, so x, y is left out, while the quoted "x, y" stays
    // one string.
    if (c == ',' && !inQuotes) return std::nullopt;
    if (c != '\\') {
      out.push_back(c);
      ++i;
      continue;
    }
    // A backslash at the very end of the value is dropped.
    if (++i >= v.size()) break;
    const char e = v[i++];
    switch (e) {
      case 'a':
        out.push_back('\a');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'v':
        out.push_back('\v');
        break;
      case '"':
      case '?':
      case '\'':
      case '\\':
        out.push_back(e);
        break;
      case 'x': {
        uint32_t cp = 0;
        size_t digits = 0;
        while (i < v.size() && HexDigit(v[i]) >= 0) {
          // \x takes every following hex digit and keeps the low 16 bits. Example: \x41 appends
          // 'A'. With no digits nothing is appended.
          cp = (cp << 4 | static_cast<uint32_t>(HexDigit(v[i++]))) & 0xFFFF;
          ++digits;
        }
        if (digits > 0) AppendUtf8(out, cp);
        break;
      }
      default:
        if (e >= '0' && e <= '7') {
          uint32_t cp = static_cast<uint32_t>(e - '0');
          // Octal escapes likewise take every following octal digit. Example: \101 is 65 and
          // appends 'A'.
          while (i < v.size() && v[i] >= '0' && v[i] <= '7') {
            cp = (cp << 3 | static_cast<uint32_t>(v[i++] - '0')) & 0xFFFF;
          }
          AppendUtf8(out, cp);
        }
        break;  // any other escaped character is dropped, as QSettings does
    }
  }
  // A doubled '@' stands for one literal '@', so @@home reads as @home. Other text starting with
  // '@' and ending in ')' is skipped.
  if (out.starts_with("@@")) return out.substr(1);
  if (out.starts_with('@') && out.ends_with(')')) return std::nullopt;  // a typed value
  return out;
}

}  // namespace

std::map<std::string, std::string> ReadQSettingsGeneral(std::string_view text) {
  std::map<std::string, std::string> prefs;
  bool general = true;  // keys before any group header belong to [General]
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // A last line with no newline is still handled: text becomes empty and the loop ends after it.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    line = Trim(line);
    // Lines starting with ';' or '#' are comments. A header sets general only when it is exactly
    // [General], so keys under any other group are skipped until the next [General].
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      general = line == "[General]";
      continue;
    }
    if (!general) continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key = UnescapeKey(Trim(line.substr(0, eq)));
    // Keys written with '\' decode to contain '/', mark a subgroup, and are skipped. A repeated
    // key keeps its last value.
    if (key.empty() || key.find('/') != std::string::npos) continue;
    if (auto value = UnescapeValue(line.substr(eq + 1))) prefs[std::move(key)] = std::move(*value);
  }
  return prefs;
}

Result<StorageLocations> DesktopStorageLocations() {
  StorageLocations where;
  // With VELMO_STORAGE_DIR set, preferencesFile stays empty, so FileAppStorage reads no
  // preferences.
  const std::string override = Env("VELMO_STORAGE_DIR");
  if (!override.empty()) {
    where.storageDir = override;
    return where;
  }
  const std::string home = Env("HOME");
  if (home.empty()) return Fail("cartella dell'utente sconosciuta: HOME non impostata");
  // Example: HOME=/home/u with no XDG variables gives /home/u/.local/share/Velmo/Velmo and
  // /home/u/.config/Velmo/Velmo.conf.
  const std::string app = std::string("/") + kOrganizationName + "/" + kApplicationName;
  where.storageDir = XdgBase("XDG_DATA_HOME", home, "/.local/share") + app;
  where.preferencesFile = XdgBase("XDG_CONFIG_HOME", home, "/.config") + app + ".conf";
  return where;
}

FileAppStorage::FileAppStorage(StorageLocations where, std::string id)
    : where_(std::move(where)), id_(std::move(id)) {
  // This runs before the object can be shared, so prefs_ is filled without taking mu_. Any read
  // status other than kOk, including a missing file, leaves prefs_ empty.
  if (where_.preferencesFile.empty()) return;
  FileContents file = ReadWholeFile(where_.preferencesFile);
  if (file.status == ReadStatus::kOk) prefs_ = ReadQSettingsGeneral(file.data);
}

std::string FileAppStorage::Preference(const std::string& key) const {
  std::lock_guard l(mu_);
  auto it = prefs_.find(key);
  return it == prefs_.end() ? std::string() : it->second;
}

void FileAppStorage::SetPreference(const std::string& key, const std::string& value) {
  std::lock_guard l(mu_);
  // Changes stay in prefs_ only and are lost when the object is destroyed.
  prefs_[key] = value;
}

void FileAppStorage::RemovePreference(const std::string& key) {
  std::lock_guard l(mu_);
  prefs_.erase(key);
}

}  // namespace velmo::config
