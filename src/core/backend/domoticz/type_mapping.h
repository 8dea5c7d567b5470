// How the server's device descriptions (icon family, hardware type, sub-type, switch kind) map to
// the shared device types, and two small classifiers the conversion uses.
// Every comparison is exact, whole-text and case-sensitive.
#pragma once

#include <cstdint>
#include <string_view>

namespace velmo::domoticz {

// Three stages, first match wins: by "TypeImg", by "SwitchTypeVal", by "Type" (refined by
// "SwitchType" or "SubType"); "sensor" when nothing matches.
std::string_view mapDeviceType(std::string_view type, std::string_view switchType,
                               std::string_view subType, std::string_view typeImg,
                               int64_t switchTypeVal);

// The icon family for a custom image name ("Computer" gives "laptop"); empty for "Generic"
// and every unknown name.
std::string_view imageNameToTypeImg(std::string_view image);

// True for texts that are hardware identifiers rather than readings: starting with "0x", or
// holding "_zigbee", "_zwave", "zwavejs" or "zigbee2mqtt".
bool isIDString(std::string_view text);

}  // namespace velmo::domoticz
