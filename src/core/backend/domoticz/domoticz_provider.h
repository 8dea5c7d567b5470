// The provider that talks to a Domoticz server through its JSON API ("/json.htm"). Settings are
// fixed at construction; the login state (the way that worked, the session cookie) sits behind a
// small lock, so one provider serves page refreshes, commands, history loads and the connection
// check at the same time.
//
// Login: with a user name, requests carry Basic credentials up front (HTTPS, or servers that
// allow Basic over HTTP). When the server refuses them, the provider logs in as the server's web
// page does (logincheck) and sends the session cookie from then on, renewing it as the server
// asks. The way that worked last time (kept with the backend entry) is asked first, so a default
// server sees no refused Basic request at start; a refused login forgets it, and the next
// attempt tries the order again. The owner learns of each change to store it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "backend/domoticz/domoticz_config.h"
#include "backend/provider.h"
#include "config/login_way.h"
#include "net/http_client.h"
#include "net/query.h"

namespace velmo::config {
struct BackendEntry;
}

namespace velmo::domoticz {

struct Answer;

// How the server accepted this provider's requests.
using config::LoginWay;
using config::LoginWayName;

inline constexpr int64_t kDefaultHistoryLimit = 100;

class DomoticzProvider : public core::Provider {
 public:
  explicit DomoticzProvider(Config config);

  core::Result<> AddUserVariable(const core::Context& ctx, const core::UserVariable& v) override;
  core::Result<> Connect(const core::Context& ctx) override;
  core::Result<> DeleteUserVariable(const core::Context& ctx, const std::string& id) override;
  core::Result<> Disconnect() override;
  core::Result<core::Device> GetDevice(const core::Context& ctx, const std::string& id) override;
  core::Result<std::vector<core::DeviceEvent>> GetDeviceHistory(const core::Context& ctx,
                                                                const std::string& id,
                                                                int64_t limit) override;
  core::Result<std::vector<core::Device>> GetDevices(const core::Context& ctx) override;
  // The server's graph command, with the sensor kind and options the device's type needs.
  core::Result<core::Graph> GetDeviceGraph(const core::Context& ctx, const core::Device& device,
                                           core::GraphRange range) override;
  // The same list as GetDevices; with `since` (an earlier serverTime) only what changed since.
  core::Result<core::DeviceChanges> GetDeviceChanges(const core::Context& ctx,
                                                     int64_t since) override;
  // The server's WebSocket: device and scene changes pushed as they happen, the session cookie
  // (if any) on every upgrade so that the socket has the user's rights.
  std::unique_ptr<core::PushSubscription> Watch(core::PushHandler handler) override;
  core::Result<std::vector<core::Device>> GetDevicesByRoom(const core::Context& ctx,
                                                           const std::string& room) override;
  core::Result<std::vector<core::Device>> GetDevicesByType(const core::Context& ctx,
                                                           const core::DeviceType& type) override;
  core::Result<std::vector<core::Device>> GetFavoriteDevices(const core::Context& ctx) override;
  core::Result<std::vector<core::DeviceGroup>> GetGroups(const core::Context& ctx) override;
  core::Result<std::vector<core::Room>> GetRooms(const core::Context& ctx) override;
  std::string GetName() const override { return "Domoticz"; }
  core::Result<core::UserVariable> GetUserVariable(const core::Context& ctx,
                                                   const std::string& id) override;
  core::Result<std::vector<core::UserVariable>> GetUserVariables(const core::Context& ctx) override;
  bool IsConnected() const override { return connected_.load(); }
  std::string KnownVersion() const override;
  core::Result<> SendCommand(const core::Context& ctx, const core::DeviceCommand& cmd) override;
  core::Result<> SetFavorite(const core::Context& ctx, const std::string& id,
                             bool favorite) override;
  core::Result<> SetUserVariable(const core::Context& ctx, const core::UserVariable& v) override;
  // One getdevices request with the idx list as rid ("28,29,30"); IDs the answer lacks (scenes,
  // or a server that reads only a single idx) come from the whole list, read once more.
  core::Result<std::vector<core::Device>> GetDevicesByIDs(
      const core::Context& ctx, const std::vector<std::string>& ids) override;
  // getenergydashboarddevices; a server that was never set up (or has no such command) is not
  // configured, not failing.
  core::Result<core::EnergyRoles> GetEnergyRoles(const core::Context& ctx) override;

  // The server's getversion answer as sent (the command-line client prints it).
  [[nodiscard]] core::Result<std::string> ServerVersion(const core::Context& ctx) const;

  // The session cookie as sent ("DMZSID=..."); empty while no session is held.
  std::string SessionCookie() const;
  // The way the server last accepted requests with credentials.
  LoginWay LoginMethod() const;
  // Told of every change of LoginMethod() (a way found, or forgotten after a refused login), in
  // order, on the thread of the request that changed it, to keep it with the backend. Set before
  // the first request.
  void SetLoginWayObserver(std::function<void(LoginWay)> observer);

  // The settings in use (a Timeout of 0 already replaced by 10).
  const Config& GetConfig() const { return config_; }
  // The HTTP client's settings derived from it (timeout, TLS verification, no proxy).
  const net::HttpClientOptions& ClientOptions() const { return client_.Options(); }

 private:
  [[nodiscard]] core::Result<std::string> makeRequest(const core::Context& ctx,
                                                      const net::QueryParams& params) const;
  [[nodiscard]] core::Result<std::vector<core::Device>> fetchDevices(
      const core::Context& ctx, const net::QueryParams& params, int64_t* actTime = nullptr) const;
  [[nodiscard]] core::Result<std::vector<core::DeviceEvent>> fetchLog(const core::Context& ctx,
                                                                      const std::string& idx,
                                                                      const std::string& param,
                                                                      int64_t limit) const;

  // One request: the answer body and its parse (answer.h); the status checks already made.
  [[nodiscard]] core::Result<Answer> exchange(const core::Context& ctx,
                                              const net::QueryParams& params) const;

  // One request with whatever credentials work, logging in (once) when they are refused.
  [[nodiscard]] core::Result<net::HttpResponse> send(const core::Context& ctx,
                                                     const net::QueryParams& params) const;
  [[nodiscard]] core::Result<net::HttpResponse> sendOnce(const core::Context& ctx,
                                                         const net::QueryParams& params) const;
  // Logs in unless another request did since `seenGeneration`; one login at a time.
  [[nodiscard]] core::Result<> login(const core::Context& ctx, uint64_t seenGeneration) const;
  // Keeps a cookie the answer sets; "none" ends the session `sentCookie` belonged to.
  void keepCookie(const net::HttpResponse& response, const std::string& sentCookie) const;
  std::string urlFor(const net::QueryParams& params) const;
  // Tells the observer when the way differs from the one it was last told.
  void reportWay() const;

  Config config_;
  net::HttpClient client_;
  std::atomic<bool> connected_{false};

  mutable std::mutex loginMu_;  // held for a whole login, so that concurrent ones wait
  mutable std::mutex authMu_;   // guards the fields below
  mutable LoginWay way_ = LoginWay::None;
  mutable std::string cookie_;
  mutable uint64_t generation_ = 0;  // counts logins and renewed cookies
  mutable bool refused_ = false;     // logincheck refused: no more until Connect
  std::string version_;              // "version" of the last accepted getversion

  mutable std::mutex reportMu_;  // keeps reports in order; guards the fields below
  std::function<void(LoginWay)> wayObserver_;
  mutable LoginWay reported_ = LoginWay::None;
};

std::shared_ptr<DomoticzProvider> NewProvider(Config config);

// What both of the provider's transports (its requests and the push socket) believe of the
// server's certificate.
net::TrustSettings TrustFor(const Config& c);

// The settings of a configured backend, copied one to one (the caller registers the provider
// under the entry's ID).
Config ConfigFromEntry(const config::BackendEntry& entry);
std::shared_ptr<DomoticzProvider> NewProvider(const config::BackendEntry& entry);

// The security PIN as the server expects it: empty for an empty PIN, otherwise the MD5 digest of
// its UTF-8 bytes in 32 lower-case hexadecimal digits.
std::string md5Pin(std::string_view pin);

}  // namespace velmo::domoticz
