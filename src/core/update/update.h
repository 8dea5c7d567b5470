// The update check: one request to the makers' update endpoint asking whether a newer version
// exists. When and how often it runs is the callers' business (the daily check at start-up, the
// "Check now" button of the settings page); this only sends and decodes.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "util/context.h"
#include "util/error.h"
#include "util/instant.h"

namespace velmo::update {

// The version this program reports.
inline constexpr const char* kCurrentVersion = "0.2";
// The platform name the endpoint expects from desktop builds.
inline constexpr const char* kPlatform = "windows";
inline constexpr const char* kCheckPath = "/update-check.php";
// Whole-request limit of the client; callers give their requests the same deadline.
inline constexpr auto kCheckTimeout = std::chrono::seconds(10);

inline constexpr const char* kErrNoEndpoint =
    "update check: indirizzo del servizio di aggiornamento non configurato";

// The endpoint's answer.
struct Info {
  bool Available = false;   // "update_available"
  std::string Version;      // "latest_version"
  std::string ReleaseDate;  // "release_date", shown as sent
  std::string Changelog;    // "changelog", may be empty

  bool operator==(const Info&) const = default;
};

// Where the check goes: the base address in front of kCheckPath (scheme, host, optional port and
// path prefix) and the access key sent in "X-Api-Key". Either may be empty.
struct Endpoint {
  std::string BaseURL;
  std::string APIKey;
};

// The endpoint chosen when the program was built (VELMO_UPDATE_BASE_URL, VELMO_UPDATE_API_KEY);
// empty fields when the build configured none.
const Endpoint& BuildEndpoint();

// Asks the build's endpoint. `manual` is true when the user asked for the check.
[[nodiscard]] core::Result<Info> Check(const core::Context& ctx, std::string_view currentVersion,
                                       bool manual);
// The same against a given endpoint. Without a base address it fails with kErrNoEndpoint and
// sends nothing.
[[nodiscard]] core::Result<Info> Check(const core::Context& ctx, const Endpoint& endpoint,
                                       std::string_view currentVersion, bool manual);

// Reads the first JSON value of `body` as an Info: keys in any letter case, other keys ignored,
// null leaves a field empty; a value of the wrong kind or a body that is not an object fails.
[[nodiscard]] core::Result<Info> DecodeInfo(std::string_view body);

// The local date of `now` as the configuration records the last check: "YYYY-MM-DD".
std::string CheckDate(const core::Instant& now);

// The name of the local time zone: "Local" for the zone the operating system is set to, the
// zone's name when the TZ variable names another one, "UTC" when no zone can be found.
std::string Timezone();

}  // namespace velmo::update
