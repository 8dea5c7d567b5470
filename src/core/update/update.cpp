/*
 * Implements the update check's decoding and the values sent with the request. DecodeInfo reads
 * the endpoint's JSON answer into an Info, matching known keys case-insensitively and skipping
 * others. Timezone works out the zone name from TZ or the system setting, looking only at existing
 * regular files, and CheckDate formats the local date.
 */
#include "update/update.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>

#include "util/text.h"

namespace velmo::update {

using core::EqualFold;
using core::Fail;
using core::Failf;
using core::Result;
using nlohmann::ordered_json;

namespace {

Result<> ReadText(const ordered_json& v, std::string_view key, std::string& out) {
  // A null field leaves the output as it was, empty for a fresh Info.
  if (v.is_null()) return {};
  if (!v.is_string()) return Failf("update check: il campo %q deve essere un testo", key);
  out = v.get_ref<const std::string&>();
  return {};
}

bool FileExists(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a linked /etc/localtime still counts as a regular file.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A zone name from TZ must stay inside the zone folders.
bool SafeZoneName(std::string_view name) {
  return !name.empty() && name.find("..") == std::string_view::npos &&
         name.find('\\') == std::string_view::npos;
}

}  // namespace

Result<Info> DecodeInfo(std::string_view body) {
  ordered_json root;
  try {
    // Reads one value and leaves whatever follows it alone.
    std::istringstream in{std::string(body)};
    in >> root;
  } catch (const std::exception& e) {
    // A body that is not JSON fails with the parser's own message.
    return Fail(e.what());
  }
  Info info;
  // A literal null answer decodes as "no update" with all text fields empty.
  if (root.is_null()) return info;
  if (!root.is_object()) return Fail("update check: la risposta non è un oggetto JSON");
  // Keys are walked in document order, so when two keys differ only in case the later one wins,
  // for example "Latest_Version" then "latest_version".
  for (const auto& [key, value] : root.items()) {
    Result<> r;
    if (EqualFold(key, "update_available")) {
      if (value.is_null()) continue;
      if (!value.is_boolean()) {
        return Failf("update check: il campo %q deve essere true o false", key);
      }
      info.Available = value.get<bool>();
    } else if (EqualFold(key, "latest_version")) {
      r = ReadText(value, key, info.Version);
    } else if (EqualFold(key, "release_date")) {
      r = ReadText(value, key, info.ReleaseDate);
    } else if (EqualFold(key, "changelog")) {
      r = ReadText(value, key, info.Changelog);
    }
    if (!r) return std::unexpected(r.error());
  }
  return info;
}

std::string CheckDate(const core::Instant& now) {
  // Civil fields of the local time; the format pads them to a four-digit year and two-digit month
  // and day.
  const core::CivilTime c = now.In(core::TimeZoneKind::Local).Civil();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", c.year, c.month, c.day);
  return buf;
}

std::string Timezone() {
  const char* tz = std::getenv("TZ");
  if (tz == nullptr) {
    // The operating system's own setting.
    return FileExists("/etc/localtime") ? "Local" : "UTC";
  }
  std::string_view name(tz);
  // The POSIX ":name" form is read as the name itself.
  if (!name.empty() && name.front() == ':') name.remove_prefix(1);
  if (name.empty() || name == "UTC") return "UTC";
  // An absolute path must exist; /etc/localtime itself means the system zone and is reported as
  // "Local".
  if (name.front() == '/') {
    if (!FileExists(std::string(name))) return "UTC";
    return name == "/etc/localtime" ? "Local" : std::string(name);
  }
  // Relative names containing ".." or a backslash are refused, as are POSIX rule strings such as
  // "CET-1CEST", which match no file in the folders below.
  if (!SafeZoneName(name)) return "UTC";
  for (const char* dir :
       {"/usr/share/zoneinfo/", "/usr/share/lib/zoneinfo/", "/usr/lib/locale/TZ/"}) {
    if (FileExists(dir + std::string(name))) return std::string(name);
  }
  return "UTC";
}

}  // namespace velmo::update
