#include "backend/domoticz/domoticz_provider.h"

#include "backend/config/app_config.h"
#include "backend/domoticz/answer.h"
#include "backend/domoticz/device_decoding.h"

namespace velmo::domoticz {

using core::Context;
using core::Device;
using core::Result;
using json::element_type;

namespace {

Config Normalised(Config c) {
  if (c.Timeout == 0) c.Timeout = kDefaultTimeoutSec;
  return c;
}

net::HttpClientOptions ClientOptionsFor(const Config& c) {
  net::HttpClientOptions o;
  o.timeout = std::chrono::seconds(c.Timeout > 0 ? c.Timeout : 0);
  o.skipTLSVerify = c.SkipTLSVerify;
  o.proxyFromEnvironment = false;  // home servers sit on the local network: never a proxy
  return o;
}

const net::QueryParams& AllDevicesParams() {
  static const net::QueryParams params{{"type", "command"},  {"param", "getdevices"},
                                       {"filter", "all"},    {"used", "true"},
                                       {"order", "[Order]"}, {"plan", "0"}};
  return params;
}

}  // namespace

Result<> checkStatus(const json::element& root) {
  if (root.type() != element_type::OBJECT) return {};
  auto obj = json::ObjectOf(root);
  auto st = json::Find(obj, "status");
  if (!st || st->type() != element_type::STRING) return {};
  const std::string_view status = st->get_string().value_unsafe();
  if (status != "ERR" && status != "ERROR") return {};
  std::string message = "domoticz ha risposto con ERR";
  if (auto m = json::Find(obj, "message"); m && m->type() == element_type::STRING) {
    const std::string_view text = m->get_string().value_unsafe();
    if (!text.empty()) {
      message += ": ";
      message += text;
    }
  }
  return core::Fail(std::move(message));
}

DomoticzProvider::DomoticzProvider(Config config)
    : config_(Normalised(std::move(config))), client_(ClientOptionsFor(config_)) {}

std::shared_ptr<DomoticzProvider> NewProvider(Config config) {
  return std::make_shared<DomoticzProvider>(std::move(config));
}

Config ConfigFromEntry(const config::BackendEntry& e) {
  Config c;
  c.Host = e.Host;
  c.Port = e.Port;
  c.Username = e.Username;
  c.Password = e.Password;
  c.SSL = e.SSL;
  c.SkipTLSVerify = e.SkipTLSVerify;
  c.Timeout = e.Timeout;
  return c;
}

std::shared_ptr<DomoticzProvider> NewProvider(const config::BackendEntry& entry) {
  return NewProvider(ConfigFromEntry(entry));
}

namespace {

constexpr const char* kLoginRefused =
    "il server non ha accettato le credenziali (utente o password)";

// getversion needs no login, so a wrong password still gets "OK"; but only a request the server
// accepted carries the version. Without this check a connection test would report success and
// every later request would fail with 401.
bool acceptsLogin(json::element root) {
  if (root.type() != json::element_type::OBJECT) return true;
  const auto obj = json::ObjectOf(root);
  const auto status = json::Find(obj, "status");
  if (!status || status->type() != json::element_type::STRING ||
      std::string_view(*status) != "OK") {
    return true;
  }
  return json::Find(obj, "version").has_value();
}

}  // namespace

Result<DomoticzProvider::Answer> DomoticzProvider::exchange(const Context& ctx,
                                                            const net::QueryParams& params) const {
  net::HttpRequest request;
  request.url = core::Format("%s://%s:%d/json.htm?%s", config_.SSL ? "https" : "http", config_.Host,
                             config_.Port, net::EncodeQuery(params));
  if (!config_.Username.empty()) {
    request.auth = net::BasicAuth{config_.Username, config_.Password};
  }
  auto response = client_.Get(ctx, request);
  if (!response) return std::unexpected(std::move(response.error()));
  if (response->status != 200) return core::Failf("errore HTTP %d da Domoticz", response->status);

  Answer answer{std::move(response->body), json::Parser(), core::Fail("")};
  answer.root = answer.parser.Parse(answer.body);
  if (answer.root) {
    if (auto r = checkStatus(*answer.root); !r) return std::unexpected(std::move(r.error()));
  }
  return answer;
}

Result<std::string> DomoticzProvider::makeRequest(const Context& ctx,
                                                  const net::QueryParams& params) const {
  auto answer = exchange(ctx, params);
  if (!answer) return std::unexpected(std::move(answer.error()));
  return std::move(answer->body);
}

Result<> DomoticzProvider::Connect(const Context& ctx) {
  auto r = exchange(ctx, {{"type", "command"}, {"param", "getversion"}});
  if (r && r->root && !acceptsLogin(*r->root)) r = core::Fail(kLoginRefused);
  if (!r) {
    connected_ = false;
    return core::FailWrap("connessione a Domoticz fallita: %w", std::move(r.error()));
  }
  connected_ = true;
  return {};
}

Result<> DomoticzProvider::Disconnect() {
  connected_ = false;
  return {};
}

Result<std::string> DomoticzProvider::ServerVersion(const Context& ctx) const {
  return makeRequest(ctx, {{"type", "command"}, {"param", "getversion"}});
}

Result<std::vector<Device>> DomoticzProvider::fetchDevices(const Context& ctx,
                                                           const net::QueryParams& params) const {
  auto answer = exchange(ctx, params);
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (!answer->root) {
    return core::FailWrap("errore parsing risposta Domoticz: %w", answer->root.error());
  }
  auto devices = decodeDeviceList(*answer->root);
  if (!devices) return core::FailWrap("errore parsing risposta Domoticz: %w", devices.error());
  return devices;
}

Result<std::vector<Device>> DomoticzProvider::GetDevices(const Context& ctx) {
  return fetchDevices(ctx, AllDevicesParams());
}

Result<std::vector<Device>> DomoticzProvider::GetFavoriteDevices(const Context& ctx) {
  net::QueryParams params = AllDevicesParams();
  params.emplace("favorite", "1");
  return fetchDevices(ctx, params);
}

Result<std::vector<Device>> DomoticzProvider::GetDevicesByRoom(const Context& ctx,
                                                               const std::string& room) {
  auto all = GetDevices(ctx);
  if (!all) return all;
  std::erase_if(*all, [&](const Device& d) { return d.Room != room; });
  return all;
}

Result<std::vector<Device>> DomoticzProvider::GetDevicesByType(const Context& ctx,
                                                               const core::DeviceType& type) {
  auto all = GetDevices(ctx);
  if (!all) return all;
  std::erase_if(*all, [&](const Device& d) { return d.Type != type; });
  return all;
}

Result<Device> DomoticzProvider::GetDevice(const Context& ctx, const std::string& id) {
  if (isSceneID(id)) {
    // The server reads a single record only by device idx; scenes come from the full list.
    auto all = GetDevices(ctx);
    if (!all) return std::unexpected(std::move(all.error()));
    for (auto& d : *all) {
      if (d.ID == id) return std::move(d);
    }
    return core::Failf("dispositivo %s non trovato", id);
  }
  auto answer = exchange(ctx, {{"type", "command"}, {"param", "getdevices"}, {"rid", id}});
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (!answer->root) return core::FailWrap("errore parsing risposta: %w", answer->root.error());
  auto device = decodeFirstDevice(*answer->root);
  if (!device) return core::FailWrap("errore parsing risposta: %w", device.error());
  if (!*device) return core::Failf("dispositivo %s non trovato", id);
  return std::move(**device);
}

Result<std::optional<Device>> decodeFirstDevice(json::element root) {
  auto elements = resultElements(root);
  if (!elements) return std::unexpected(elements.error());
  // The whole answer must decode; only the first record is used.
  std::optional<DomoticzDevice> first;
  for (const auto& e : *elements) {
    auto record = decodeDevice(e);
    if (!record) return std::unexpected(record.error());
    if (!first) first = *record;
  }
  if (!first) return std::nullopt;
  return convertToDevice(*first);
}

}  // namespace velmo::domoticz
