// The server's user variables. Errors carry the server's command name.
#include <charconv>

#include "backend/domoticz/answer.h"
#include "backend/domoticz/device_decoding.h"
#include "backend/domoticz/domoticz_device.h"
#include "backend/domoticz/domoticz_provider.h"
#include "util/log.h"

namespace velmo::domoticz {

using core::Context;
using core::Result;
using core::UserVariable;

// Reads each element of the answer's result list as the text fields idx, Name, Type, Value and
// LastUpdate; the first element readTextFields rejects fails the whole list, so one bad record
// returns no variables at all.
Result<std::vector<DomoticzUserVar>> decodeUserVars(json::element root) {
  auto elements = resultElements(root);
  if (!elements) return std::unexpected(elements.error());
  std::vector<DomoticzUserVar> vars;
  vars.reserve(elements->size());
  for (const auto& e : *elements) {
    DomoticzUserVar v;
    if (auto r = readTextFields(e, "variabile",
                                {{"idx", &v.Idx},
                                 {"Name", &v.Name},
                                 {"Type", &v.Type},
                                 {"Value", &v.Value},
                                 {"LastUpdate", &v.LastUpdate}});
        !r) {
      return std::unexpected(r.error());
    }
    vars.push_back(v);
  }
  return vars;
}

// Copies ID, name and value and turns the type text into a number; the date is converted
// separately and failures in either only log a warning, so a variable is always returned.
UserVariable convertUserVar(const DomoticzUserVar& r) {
  UserVariable v;
  v.ID = r.Idx;
  v.Name = r.Name;
  v.Value = r.Value;
  int64_t type = 0;
  const char* b = r.Type.data();
  const char* e = b + r.Type.size();
  // std::from_chars accepts a leading minus but not a plus, so the plus is skipped here: "+3" and
  // "3" both give 3.
  if (b != e && *b == '+') ++b;  // a decimal integer may carry its sign
  auto [p, ec] = std::from_chars(b, e, type);
  // Requiring p == e rejects trailing text, so "3a" or "3 " log a warning and give 0, as do "" and
  // "abc".
  if (r.Type.empty() || ec != std::errc() || p != e) {
    core::LogLine("WARN: tipo variabile utente non numerico, idx=" + std::string(r.Idx) +
                  " type=" + std::string(r.Type));
    type = 0;
  }
  v.Type = static_cast<core::UserVariableType>(type);
  // The server's date is read as local time; on failure LastUpdate keeps its default value.
  if (auto t = parseServerDate(r.LastUpdate, core::TimeZoneKind::Local)) {
    v.LastUpdate = *t;
  } else {
    core::LogLine("WARN: LastUpdate variabile utente non parsabile, idx=" + std::string(r.Idx) +
                  " valore=" + std::string(r.LastUpdate));
  }
  return v;
}

// Transport failures are wrapped with FailWrap, while an unreadable body or record goes through
// failBadAnswer; each message starts with the command name.
Result<std::vector<UserVariable>> DomoticzProvider::GetUserVariables(const Context& ctx) {
  auto answer = exchange(ctx, {{"type", "command"}, {"param", "getuservariables"}});
  if (!answer) return core::FailWrap("getuservariables: %w", std::move(answer.error()));
  if (!answer->root)
    return failBadAnswer("getuservariables: parsing JSON: %w", answer->root.error());
  auto records = decodeUserVars(*answer->root);
  if (!records) return failBadAnswer("getuservariables: parsing JSON: %w", records.error());
  std::vector<UserVariable> vars;
  vars.reserve(records->size());
  for (const auto& r : *records)
    vars.push_back(convertUserVar(r));
  return vars;
}

// Asks for one idx: an empty result list means not found, and when several records come back only
// the first is used.
Result<UserVariable> DomoticzProvider::GetUserVariable(const Context& ctx, const std::string& id) {
  auto answer = exchange(ctx, {{"type", "command"}, {"param", "getuservariable"}, {"idx", id}});
  if (!answer) return core::FailWrap("getuservariable %s: %w", std::move(answer.error()), id);
  if (!answer->root) {
    return failBadAnswer("getuservariable %s: parsing JSON: %w", answer->root.error(), id);
  }
  auto records = decodeUserVars(*answer->root);
  if (!records) return failBadAnswer("getuservariable %s: parsing JSON: %w", records.error(), id);
  if (records->empty()) return core::Failf("variabile %s non trovata", id);
  return convertUserVar(records->front());
}

// Sends idx, name, the type as decimal text and the value; only whether makeRequest succeeded is
// checked.
Result<> DomoticzProvider::SetUserVariable(const Context& ctx, const UserVariable& v) {
  auto r = makeRequest(ctx, {{"type", "command"},
                             {"param", "updateuservariable"},
                             {"idx", v.ID},
                             {"vname", v.Name},
                             {"vtype", core::ToText(static_cast<int64_t>(v.Type))},
                             {"vvalue", v.Value}});
  if (!r) return core::FailWrap("updateuservariable %s: %w", std::move(r.error()), v.ID);
  return {};
}

// Like the update but with no idx, and nothing of the reply is returned, so a caller needing the
// new variable's ID must list the variables.
Result<> DomoticzProvider::AddUserVariable(const Context& ctx, const UserVariable& v) {
  // The server names this command adduservariable; the older saveuservariable is gone.
  auto r = makeRequest(ctx, {{"type", "command"},
                             {"param", "adduservariable"},
                             {"vname", v.Name},
                             {"vtype", core::ToText(static_cast<int64_t>(v.Type))},
                             {"vvalue", v.Value}});
  if (!r) return core::FailWrap("adduservariable %s: %w", std::move(r.error()), v.Name);
  return {};
}

// Any failure is wrapped with the command name and the idx.
Result<> DomoticzProvider::DeleteUserVariable(const Context& ctx, const std::string& id) {
  auto r = makeRequest(ctx, {{"type", "command"}, {"param", "deleteuservariable"}, {"idx", id}});
  if (!r) return core::FailWrap("deleteuservariable %s: %w", std::move(r.error()), id);
  return {};
}

}  // namespace velmo::domoticz
