// Commands, favourites and the scene list: each one request; the answer is not read beyond the
// checks the request routine makes.
#include <openssl/evp.h>

#include "backend/domoticz/answer.h"
#include "backend/domoticz/device_decoding.h"
#include "backend/domoticz/domoticz_device.h"
#include "backend/domoticz/domoticz_provider.h"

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

Result<> DomoticzProvider::SendCommand(const Context& ctx, const DeviceCommand& cmd) {
  net::QueryParams p{{"type", "command"}};
  const std::string_view act = cmd.Action;
  const bool hasValue = !core::IsAbsent(cmd.Value);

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
    p.insert_or_assign("param", "udevice");
    p.insert_or_assign("nvalue", "0");
    if (hasValue) p.insert_or_assign("svalue", core::ValueText(cmd.Value));
  } else {
    p.insert_or_assign("idx", cmd.DeviceID);
    p.insert_or_assign("param", "switchlight");
    if (act == action::kSetLevel || hasValue) {
      p.insert_or_assign("switchcmd", "Set Level");
      if (hasValue) p.insert_or_assign("level", core::ValueText(cmd.Value));
    } else {
      p.insert_or_assign("switchcmd", SwitchCommand(act));
    }
  }
  auto r = makeRequest(ctx, p);
  if (!r) return std::unexpected(std::move(r.error()));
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

Result<std::vector<core::DeviceGroup>> DomoticzProvider::GetGroups(const Context& ctx) {
  auto answer = exchange(ctx, {{"type", "command"}, {"param", "getscenes"}});
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (!answer->root) return failBadAnswer("errore parsing risposta: %w", answer->root.error());
  auto groups = decodeGroups(*answer->root);
  if (!groups) return failBadAnswer("errore parsing risposta: %w", groups.error());
  return groups;
}

}  // namespace velmo::domoticz
