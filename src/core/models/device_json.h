// JSON forms of the model records under their declared keys, for tools and diagnostics.
#pragma once

#include <nlohmann/json.hpp>

#include "models/device.h"
#include "models/graph.h"
#include "models/user_variable.h"

namespace velmo::core {

using ordered_json = nlohmann::ordered_json;

ordered_json ToJson(const Value& v);
ordered_json ToJson(const MetadataPtr& m);
ordered_json ToJson(const Device& d);
ordered_json ToJson(const DeviceCommand& c);
ordered_json ToJson(const DeviceGroup& g);
ordered_json ToJson(const DeviceEvent& e);
ordered_json ToJson(const UserVariable& v);
// {"range", "series": [{"key", "unit", "style", "min", "max", "avg", ["total"], "points":
// [{"time": RFC 3339 in the local zone, "value"}]}]}.
ordered_json ToJson(const Graph& g);

}  // namespace velmo::core
