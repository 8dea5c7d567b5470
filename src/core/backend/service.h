// The facade the user interface holds: the current manager (replaced on a backend reload while
// other threads keep reading it), the device pages' refresh interval, and category grouping.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

#include "backend/device_feed.h"
#include "backend/manager.h"
#include "util/instant.h"

namespace velmo::core {

// How the active backend answers, as the last requests found it.
struct ConnectionStatus {
  enum class State {
    Unknown,       // nothing asked yet
    Online,        // the last request was answered
    Offline,       // the device list cannot be read (unreachable, timed out, server errors)
    LoginRefused,  // the server refused the user name or password
  };
  State state = State::Unknown;
  std::string providerID;
  Instant since;               // when this state began
  std::optional<Error> error;  // Offline and LoginRefused: the error that began it
  bool live = false;           // changes are pushed as they happen (else they are read)
};

class Service {
 public:
  using Duration = std::chrono::nanoseconds;
  static constexpr Duration kDefaultRefreshInterval = std::chrono::seconds(5);
  static constexpr Duration kMinRefreshInterval = std::chrono::seconds(1);

  explicit Service(ManagerPtr manager, const Clock& clock = SystemClock());
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // The active backend's status, and listeners told of every change of state or of the error
  // that keeps it failing (from the requesting thread, outside any lock). A new active backend
  // starts Unknown.
  ConnectionStatus Status() const;
  void AddStatusListener(std::function<void(const ConnectionStatus&)> listener);

  // The current manager; callers keep it alive as long as they use it.
  ManagerPtr GetBackendManager() const;
  void ReplaceBackendManager(ManagerPtr manager);

  void SetRefreshInterval(Duration d);
  Duration RefreshInterval() const;

  // From now on the device lists come from a feed of the active backend, held in memory and kept
  // current by pushes or reads of what changed (the desktop application); `onChange` hears of
  // every change of the held list, from the feed's threads, in order; when another backend's feed
  // takes over, first of a change with `reset`. Without this, every read asks the provider.
  void EnableFeeds(FeedOptions options, std::function<void(const FeedChange&)> onChange);
  // The active backend's feed (started on first use); null when feeds are off or none is active.
  std::shared_ptr<DeviceFeed> Feed() const;
  // Asks the feed to read at once (Retry, F5); nothing without feeds.
  void RefreshNow(bool full = true) const;

  [[nodiscard]] Result<std::vector<Device>> GetDevices(const Context& ctx) const;
  [[nodiscard]] Result<std::vector<Device>> GetFavoriteDevices(const Context& ctx) const;
  [[nodiscard]] Result<std::vector<Device>> GetDevicesByType(const Context& ctx,
                                                             const DeviceType& type) const;
  [[nodiscard]] Result<std::vector<Device>> GetDevicesByRoom(const Context& ctx,
                                                             const std::string& room) const;
  // The active provider's rooms. A failure here is not an outage: the rooms are an extra.
  [[nodiscard]] Result<std::vector<Room>> GetRooms(const Context& ctx) const;
  [[nodiscard]] Result<std::vector<Device>> GetDevicesByCategory(const Context& ctx,
                                                                 std::string_view category) const;
  [[nodiscard]] Result<> SendDeviceCommand(const Context& ctx, const DeviceCommand& cmd) const;
  // Told of every command before it is sent, from the sending thread. Set before use.
  void SetCommandListener(std::function<void(const DeviceCommand&)> listener) {
    commandListener_ = std::move(listener);
  }
  [[nodiscard]] Result<Device> GetDeviceByID(const Context& ctx, const std::string& id) const;
  [[nodiscard]] Result<std::vector<DeviceEvent>> GetDeviceHistory(const Context& ctx,
                                                                  const std::string& id,
                                                                  int64_t limit) const;
  [[nodiscard]] Result<> SetFavorite(const Context& ctx, const std::string& id,
                                     bool favorite) const;
  // The device's chart series over `range`, from the active provider.
  [[nodiscard]] Result<Graph> GetDeviceGraph(const Context& ctx, const Device& device,
                                             GraphRange range) const;

 private:
  // Notes how a request to the active backend went: any answer means online; a device-list read
  // that fails, or any request that cannot reach the server, means offline.
  template <class T>
  Result<T> track(Result<T> r, bool listRead) const;
  void record(const Error* failure, bool listRead) const;
  void recordLive(const ProviderPtr& provider, bool live) const;

  // The held list of the active backend, or the provider's answer without feeds.
  Result<std::vector<Device>> heldOrFetched(const Context& ctx) const;
  // A copy of the feed's held list.
  static Result<std::vector<Device>> held(DeviceFeed& feed, const Context& ctx);
  // Tells the listeners a change of the feed of this generation, unless another replaced it.
  void tellFrom(uint64_t generation, const FeedChange& change) const;

  const Clock& clock_;
  mutable std::mutex mu_;  // guards backendManager_ and the feed
  ManagerPtr backendManager_;
  std::optional<FeedOptions> feedOptions_;
  std::function<void(const FeedChange&)> onFeedChange_;
  mutable std::shared_ptr<DeviceFeed> feed_;
  // Which feed is heard: a replaced one may still be telling a change (a push) while the next
  // one starts, and a change told after the listeners forgot its list would bring it back.
  // Changed under both locks; the changes are told under tellMu_ alone.
  mutable std::mutex tellMu_;
  mutable uint64_t feedGeneration_ = 0;
  mutable std::mutex statusMu_;
  mutable ConnectionStatus status_;
  std::vector<std::function<void(const ConnectionStatus&)>> statusListeners_;
  std::function<void(const DeviceCommand&)> commandListener_;
  std::atomic<Duration::rep> refreshInterval_;

 public:
  // The active provider's energy settings (configured false where the server has none) and a
  // read of several devices in one request.
  [[nodiscard]] Result<EnergyRoles> GetEnergyRoles(const Context& ctx) const;
  [[nodiscard]] Result<std::vector<Device>> GetDevicesByIDs(
      const Context& ctx, const std::vector<std::string>& ids) const;
};

using ServicePtr = std::shared_ptr<Service>;

inline ServicePtr NewService(ManagerPtr manager) {
  return std::make_shared<Service>(std::move(manager));
}

}  // namespace velmo::core
