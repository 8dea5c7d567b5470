// Decoding device records from a parsed answer. Internal to the Domoticz provider.
#pragma once

#include <vector>

#include "backend/domoticz/domoticz_device.h"
#include "backend/domoticz/json_answer.h"

namespace velmo::domoticz {

// One record with strict kinds: a value of the wrong JSON kind for its field fails the record;
// null leaves a field at its zero value; unknown keys are ignored; keys match in any case.
[[nodiscard]] core::Result<DomoticzDevice> decodeDevice(json::element e);

// The error record for an element that failed to decode.
core::Device errorDevice(json::element e, const core::Error& err);

// The envelope's "result" elements (empty when absent or null); fails when the answer is not an
// object, its "status" is not text or its "result" is not a list.
[[nodiscard]] core::Result<std::vector<json::element>> resultElements(json::element root);

// Every element decoded and converted, undecodable ones as error records.
[[nodiscard]] core::Result<std::vector<core::Device>> decodeDeviceList(json::element root);

}  // namespace velmo::domoticz
