#include "errorlog/outage.h"

#include <regex>

namespace velmo::errorlog {

std::string WithoutTimings(std::string_view message) {
  // A number followed by a unit of time or size, in the words curl, Beast and Velmo use.
  static const std::regex figure(
      R"(\d+(?:[.,]\d+)?\s*(?:ms|milliseconds?|millisecondi|µs|us|s|secs?|seconds?|secondi|bytes?)\b)",
      std::regex::icase);
  const std::string text(message);
  return std::regex_replace(text, figure, "#");
}

bool OutageTracker::IsNew(std::string_view backend, const core::Instant& since, OutageKind kind,
                          std::string_view message) {
  std::string key = std::string(backend) + '\n' + since.RFC3339() + '\n' +
                    (kind == OutageKind::LoginRefused ? "login" : "down") + '\n' +
                    WithoutTimings(message);
  const bool same = open_ && key == key_;
  key_ = std::move(key);
  open_ = true;
  return !same;
}

void OutageTracker::Ended() {
  open_ = false;
}

}  // namespace velmo::errorlog
