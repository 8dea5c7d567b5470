// Decoding device records from a parsed answer. Internal to the Domoticz provider.
#pragma once

#include <initializer_list>
#include <optional>
#include <vector>

#include "backend/domoticz/domoticz_device.h"
#include "backend/domoticz/json_answer.h"
#include "models/user_variable.h"

namespace velmo::domoticz {

// One record with strict kinds: a value of the wrong JSON kind for its field fails the record;
// null leaves a field at its zero value; unknown keys are ignored; keys match in any case.
[[nodiscard]] core::Result<DomoticzDevice> decodeDevice(json::element e);

// The error record for an element that failed to decode.
core::Device errorDevice(json::element e, const core::Error& err);

// The envelope's "result" elements (empty when absent or null); fails when the answer is not an
// object, its "status" is not text or its "result" is not a list.
[[nodiscard]] core::Result<std::vector<json::element>> resultElements(json::element root);

// A text field of a list element and where its value goes.
struct TextField {
  std::string_view key;
  std::string_view* target;
};

// Reads the named text fields of one list element (keys in any letter case; a null value
// reads as empty text). A null element reads as empty; any other kind than an object fails as
// "<what>: atteso oggetto, …", and so does a named field that is not text.
[[nodiscard]] core::Result<> readTextFields(json::element e, std::string_view what,
                                            std::initializer_list<TextField> fields);

// Every element decoded and converted, undecodable ones as error records.
[[nodiscard]] core::Result<std::vector<core::Device>> decodeDeviceList(json::element root);

// The server's own failure texts: "ERR" from newer commands, "ERROR" from older ones
// (switchlight, switchscene, setsecstatus, unknown commands), both with HTTP 200.
[[nodiscard]] core::Result<> checkStatus(const json::element& root);

// A single-device answer: every element must decode; the first one converted, nullopt for none.
[[nodiscard]] core::Result<std::optional<core::Device>> decodeFirstDevice(json::element root);

// A light, text or scene log: every entry decodes (Date and Data as texts) or the whole log
// fails; at most `limit` events.
[[nodiscard]] core::Result<std::vector<core::DeviceEvent>> decodeLog(json::element root,
                                                                     int64_t limit);

// The scene list: ID and name of each scene or group.
[[nodiscard]] core::Result<std::vector<core::DeviceGroup>> decodeGroups(json::element root);

// The room plan list: ID and name of each plan; plan 0 (no room) is left out, a plan without a
// name is named by its ID.
[[nodiscard]] core::Result<std::vector<core::Room>> decodePlans(json::element root);

// A user variable as the server sends it; texts are views into the answer.
struct DomoticzUserVar {
  std::string_view Idx, Name, Type, Value, LastUpdate;
};
// Every element must be an object of texts (or null).
[[nodiscard]] core::Result<std::vector<DomoticzUserVar>> decodeUserVars(json::element root);
// A non-numeric type reads as 0 and an unreadable date stays zero, each with a console warning.
core::UserVariable convertUserVar(const DomoticzUserVar& r);

}  // namespace velmo::domoticz
