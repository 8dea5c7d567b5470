// The parsed answer of one request. Internal to the Domoticz provider.
#pragma once

#include <string>

#include "backend/domoticz/json_answer.h"
#include "util/error.h"

namespace velmo::domoticz {

struct Answer {
  std::string body;
  // Holds the memory `root` points into.
  json::Parser parser;
  // The body's parse, or why it is not JSON; valid as long as this answer.
  core::Result<json::element> root;
};

// An answer that could not be read: `fmt` wraps the reason (%w), then takes `args`.
template <class... Args>
std::unexpected<core::Error> failBadAnswer(std::string_view fmt, core::Error cause,
                                           const Args&... args) {
  return std::unexpected(
      core::Wrap(fmt, std::move(cause), args...).WithKind(core::ErrorKind::BadAnswer));
}

}  // namespace velmo::domoticz
