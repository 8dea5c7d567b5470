// The facade the user interface holds: the current manager (replaced on a backend reload while
// other threads keep reading it), the device pages' refresh interval, and category grouping.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>

#include "backend/manager.h"

namespace velmo::core {

class Service {
 public:
  using Duration = std::chrono::nanoseconds;
  static constexpr Duration kDefaultRefreshInterval = std::chrono::seconds(5);
  static constexpr Duration kMinRefreshInterval = std::chrono::seconds(1);

  explicit Service(ManagerPtr manager);

  // The current manager; callers keep it alive as long as they use it.
  ManagerPtr GetBackendManager() const;
  void ReplaceBackendManager(ManagerPtr manager);

  void SetRefreshInterval(Duration d);
  Duration RefreshInterval() const;

  [[nodiscard]] Result<std::vector<Device>> GetDevices(const Context& ctx) const;
  [[nodiscard]] Result<std::vector<Device>> GetFavoriteDevices(const Context& ctx) const;
  [[nodiscard]] Result<std::vector<Device>> GetDevicesByType(const Context& ctx,
                                                             const DeviceType& type) const;
  [[nodiscard]] Result<std::vector<Device>> GetDevicesByRoom(const Context& ctx,
                                                             const std::string& room) const;
  [[nodiscard]] Result<std::vector<Device>> GetDevicesByCategory(const Context& ctx,
                                                                 std::string_view category) const;
  [[nodiscard]] Result<> SendDeviceCommand(const Context& ctx, const DeviceCommand& cmd) const;
  [[nodiscard]] Result<Device> GetDeviceByID(const Context& ctx, const std::string& id) const;
  [[nodiscard]] Result<std::vector<DeviceEvent>> GetDeviceHistory(const Context& ctx,
                                                                  const std::string& id,
                                                                  int64_t limit) const;
  [[nodiscard]] Result<> SetFavorite(const Context& ctx, const std::string& id,
                                     bool favorite) const;

 private:
  mutable std::mutex mu_;  // guards backendManager_ (a shared_ptr is not atomic by itself)
  ManagerPtr backendManager_;
  std::atomic<Duration::rep> refreshInterval_;
};

using ServicePtr = std::shared_ptr<Service>;

inline ServicePtr NewService(ManagerPtr manager) {
  return std::make_shared<Service>(std::move(manager));
}

}  // namespace velmo::core
