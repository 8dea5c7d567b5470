// Commands, favourites and the scene list: each one request; the answer is not read beyond the
// checks the request routine makes.
#include <openssl/evp.h>

#include <algorithm>
#include <cmath>

#include "backend/domoticz/answer.h"
#include "backend/domoticz/device_decoding.h"
#include "backend/domoticz/domoticz_device.h"
#include "backend/domoticz/domoticz_provider.h"
#include "models/device_control.h"

namespace velmo::domoticz {

using core::Context;
using core::DeviceCommand;
using core::Result;
namespace action = core::action;

namespace {

std::string SwitchCommand(std::string_view action) {
  if (action == action::kOn || action == action::kSceneOn) return "On";
  if (action == action::kOff || action == action::kSceneOff) return "Off";
  if (action == action::kToggle) return "Toggle";
  return std::string(action);
}

std::string PinOf(const DeviceCommand& cmd) {
  auto it = cmd.Params.find("pin");
  return it == cmd.Params.end() ? std::string() : core::ValueText(it->second);
}

std::optional<std::string_view> SecStatus(std::string_view action) {
  if (action == action::kAlarmDisarm) return "0";
  if (action == action::kAlarmArmHome) return "1";
  if (action == action::kAlarmArmAway) return "2";
  return std::nullopt;
}

}  // namespace

std::string md5Pin(std::string_view pin) {
  if (pin.empty()) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(pin.data(), pin.size(), digest, &len, EVP_md5(), nullptr) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0F]);
  }
  return out;
}

namespace {

std::string ParamText(const DeviceCommand& cmd, std::string_view key) {
  auto it = cmd.Params.find(key);
  return it == cmd.Params.end() ? std::string() : core::ValueText(it->second);
}

// The white temperature as the colour mode 2 of the server: t runs from 0 (cold, 6500 K) to
// 255 (warm, 2700 K), the two white channels follow it.
std::string WhiteColorJson(double kelvin) {
  const double warm = std::clamp((6500.0 - kelvin) / (6500.0 - 2700.0), 0.0, 1.0);
  const long t = std::lround(warm * 255);
  return core::Format(R"({"m":2,"t":%d,"r":0,"g":0,"b":0,"cw":%d,"ww":%d})", t, 255 - t, t);
}

}  // namespace

Result<> DomoticzProvider::SendCommand(const Context& ctx, const DeviceCommand& cmd) {
  net::QueryParams p{{"type", "command"}};
  const std::string_view act = cmd.Action;
  const bool hasValue = !core::IsAbsent(cmd.Value);
  if (act == action::kSetLevel || act == action::kSetSetpoint || act == action::kSetColor) {
    // Never send the server a value it would store as is: 140 % or "abc" degrees.
    if (auto ok = core::CheckCommand(cmd); !ok) return std::unexpected(std::move(ok.error()));
  }

  if (auto sec = SecStatus(act)) {
    // The security panel is addressed as a whole: no idx.
    p.insert_or_assign("param", "setsecstatus");
    p.insert_or_assign("secstatus", std::string(*sec));
    p.insert_or_assign("seccode", md5Pin(PinOf(cmd)));
  } else if (isSceneID(cmd.DeviceID) || act == action::kSceneOn || act == action::kSceneOff) {
    p.insert_or_assign(
        "idx", isSceneID(cmd.DeviceID) ? cmd.DeviceID.substr(kScenePrefix.size()) : cmd.DeviceID);
    p.insert_or_assign("param", "switchscene");
    p.insert_or_assign("switchcmd", SwitchCommand(act));
  } else if (act == action::kSetSetpoint) {
    p.insert_or_assign("idx", cmd.DeviceID);
    p.insert_or_assign("param", "setsetpoint");
    p.insert_or_assign("setpoint", core::ValueText(cmd.Value));
  } else if (act == action::kSetColor) {
    p.insert_or_assign("idx", cmd.DeviceID);
    p.insert_or_assign("param", "setcolbrightnessvalue");
    if (auto it = cmd.Params.find("white_kelvin"); it != cmd.Params.end()) {
      p.insert_or_assign("color", WhiteColorJson(std::stod(core::ValueText(it->second))));
    } else {
      // The six-digit form is RGB; the server scales it to the brightness.
      p.insert_or_assign("hex", core::NormalColor(core::ValueText(cmd.Value))->substr(1));
    }
    if (std::string b = ParamText(cmd, "brightness"); !b.empty()) {
      p.insert_or_assign("brightness", b);
    }
  } else {
    p.insert_or_assign("idx", cmd.DeviceID);
    p.insert_or_assign("param", "switchlight");
    if (act == action::kOpen) {
      p.insert_or_assign("switchcmd", "Open");
    } else if (act == action::kClose) {
      p.insert_or_assign("switchcmd", "Close");
    } else if (act == action::kStop) {
      p.insert_or_assign("switchcmd", "Stop");
    } else if (act == action::kSetLevel || hasValue) {
      p.insert_or_assign("switchcmd", "Set Level");
      if (hasValue) p.insert_or_assign("level", core::ValueText(cmd.Value));
    } else {
      p.insert_or_assign("switchcmd", SwitchCommand(act));
    }
  }
  // Only a caller that knows the device is protected adds the passcode (core::WithPasscode);
  // the server compares it in clear text with its own.
  if (std::string code = ParamText(cmd, "passcode"); !code.empty() && !SecStatus(act)) {
    p.insert_or_assign("passcode", std::move(code));
  }
  auto r = makeRequest(ctx, p);
  if (!r) {
    // The server says "WRONG CODE" for a missing or wrong passcode alike; asking again is the
    // user's call, never a silent retry.
    // (The security panel's own wrong PIN says the same and keeps its own message.)
    if (!SecStatus(act) && r.error().Root().message.ends_with(": WRONG CODE")) {
      return core::Fail(core::ErrorKind::WrongCode,
                        "codice di protezione errato: il server ha rifiutato il comando");
    }
    return std::unexpected(std::move(r.error()));
  }
  return {};
}

Result<> DomoticzProvider::SetFavorite(const Context& ctx, const std::string& id, bool favorite) {
  net::QueryParams p{{"type", "command"}, {"isfavorite", favorite ? "1" : "0"}};
  if (isSceneID(id)) {
    p.insert_or_assign("param", "makescenefavorite");
    p.insert_or_assign("idx", id.substr(kScenePrefix.size()));
  } else {
    p.insert_or_assign("param", "makefavorite");
    p.insert_or_assign("idx", id);
  }
  auto r = makeRequest(ctx, p);
  if (!r) return std::unexpected(std::move(r.error()));
  return {};
}

Result<std::vector<core::DeviceGroup>> decodeGroups(json::element root) {
  auto elements = resultElements(root);
  if (!elements) return std::unexpected(elements.error());
  std::vector<core::DeviceGroup> groups;
  groups.reserve(elements->size());
  for (const auto& e : *elements) {
    std::string_view idx, name, type;  // a Type that is not text fails the list
    if (auto r = readTextFields(e, "scena", {{"idx", &idx}, {"Name", &name}, {"Type", &type}});
        !r) {
      return std::unexpected(r.error());
    }
    core::DeviceGroup g;
    g.ID = idx;
    g.Name = name;
    g.Icon = "📦";
    groups.push_back(std::move(g));
  }
  return groups;
}

Result<std::vector<core::Room>> decodePlans(json::element root) {
  auto elements = resultElements(root);
  if (!elements) return std::unexpected(elements.error());
  std::vector<core::Room> rooms;
  rooms.reserve(elements->size());
  for (const auto& e : *elements) {
    std::string_view idx, name;
    if (auto r = readTextFields(e, "piantina", {{"idx", &idx}, {"Name", &name}}); !r) {
      return std::unexpected(r.error());
    }
    // Plan 0 is the server's "no room"; a record without an ID names nothing.
    if (idx.empty() || idx == "0") continue;
    rooms.push_back(core::Room{std::string(idx), std::string(name.empty() ? idx : name)});
  }
  return rooms;
}

Result<std::vector<core::Room>> DomoticzProvider::GetRooms(const Context& ctx) {
  // The devices name their plan by ID (PlanID); the names come from the plan list, in the
  // order the server's own room tab shows them.
  auto answer = exchange(
      ctx, {{"type", "command"}, {"param", "getplans"}, {"order", "name"}, {"used", "true"}});
  if (!answer) return core::FailWrap("getplans: %w", std::move(answer.error()));
  if (!answer->root) return failBadAnswer("getplans: parsing JSON: %w", answer->root.error());
  auto rooms = decodePlans(*answer->root);
  if (!rooms) return failBadAnswer("getplans: parsing JSON: %w", rooms.error());
  return rooms;
}

Result<std::vector<core::DeviceGroup>> DomoticzProvider::GetGroups(const Context& ctx) {
  auto answer = exchange(ctx, {{"type", "command"}, {"param", "getscenes"}});
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (!answer->root) return failBadAnswer("errore parsing risposta: %w", answer->root.error());
  auto groups = decodeGroups(*answer->root);
  if (!groups) return failBadAnswer("errore parsing risposta: %w", groups.error());
  return groups;
}

}  // namespace velmo::domoticz
