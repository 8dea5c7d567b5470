// The parsed answer of one request. Internal to the Domoticz provider.
#pragma once

#include <string>

#include "backend/domoticz/domoticz_provider.h"
#include "backend/domoticz/json_answer.h"

namespace velmo::domoticz {

struct DomoticzProvider::Answer {
  std::string body;
  // Holds the memory `root` points into.
  json::Parser parser;
  // The body's parse, or why it is not JSON; valid as long as this answer.
  core::Result<json::element> root;
};

}  // namespace velmo::domoticz
