/*
 * Maps each LoginWay to a fixed name and back, so the way can be saved as text.
 */
#include "login_way.h"

namespace velmo::config {

std::string_view LoginWayName(LoginWay way) {
  switch (way) {
    case LoginWay::Basic:
      return "basic";
    case LoginWay::Session:
      return "session";
    case LoginWay::None:
      // None falls through to the final return, which also answers for any value outside the enum.
      break;
  }
  return "none";
}

std::optional<LoginWay> LoginWayFromName(std::string_view name) {
  for (LoginWay way : {LoginWay::None, LoginWay::Basic, LoginWay::Session}) {
    // Matching is exact, so "Basic" with a capital letter gives nullopt.
    if (LoginWayName(way) == name) return way;
  }
  return std::nullopt;
}

}  // namespace velmo::config
