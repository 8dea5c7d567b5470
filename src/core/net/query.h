// Query strings as the Domoticz API and the update endpoint expect them: keys in ascending byte
// order, each key and value escaped as a query component.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace velmo::net {

// Unordered in meaning; the map keeps the keys in ascending byte order, which is the order
// they travel in.
using QueryParams = std::map<std::string, std::string>;

// Letters, digits and "-", "_", ".", "~" stay; a space becomes "+"; every other byte becomes
// "%" and two upper-case hexadecimal digits.
std::string QueryEscape(std::string_view s);

// "k1=v1&k2=v2" in ascending key order; empty for no parameters.
std::string EncodeQuery(const QueryParams& params);

}  // namespace velmo::net
