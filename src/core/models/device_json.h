// JSON forms of the model records under their declared keys, for tools and diagnostics.
#pragma once

#include <nlohmann/json.hpp>

#include "models/device.h"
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

}  // namespace velmo::core
