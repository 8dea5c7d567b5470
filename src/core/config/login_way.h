// How a server let the application in, kept with its backend entry so that the next start asks
// the way that worked first.
#pragma once

#include <optional>
#include <string_view>

namespace velmo::config {

enum class LoginWay {
  None,     // nothing known: no user name, or no request with credentials has gone through yet
  Basic,    // Basic credentials on every request
  Session,  // the session cookie from the server's login page
};

// "none", "basic" or "session".
std::string_view LoginWayName(LoginWay way);
// The way a name stands for; nullopt for any other text.
std::optional<LoginWay> LoginWayFromName(std::string_view name);

}  // namespace velmo::config
