// The interface every backend implements. Providers are synchronous and thread-safe: they are
// called from the UI thread and from background tasks at once, and guard their own state.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "energy/energy_roles.h"
#include "models/device.h"
#include "models/graph.h"
#include "models/user_variable.h"
#include "util/context.h"
#include "util/error.h"

namespace velmo::core {

// Devices changed on the server since an earlier answer, for refreshes that read only what
// changed.
struct DeviceChanges {
  // Changed or new since `since` (every device when `since` was 0).
  std::vector<Device> devices;
  // The server's clock at this answer: the `since` of the next call. 0 when the provider cannot
  // tell what changed; `devices` is then the whole list.
  int64_t serverTime = 0;
};

// What a push channel reports, one event at a time, from its own thread.
struct PushEvent {
  enum class Kind {
    Connected,     // the channel is up: pushes follow (read the whole list once to resynchronise)
    Disconnected,  // the channel dropped; it reconnects by itself, with a growing pause
    Devices,       // records the server pushed (scenes and groups with their scene_ IDs)
  };
  Kind kind = Kind::Devices;
  std::vector<Device> devices;
  std::optional<Error> error;  // Disconnected: why
  // The records bring only name, state, value and time (a scene's own record, which lacks what
  // the device list adds, such as its room and picture): the held record keeps the rest.
  bool partial = false;
};
using PushHandler = std::function<void(PushEvent)>;

// Keeps a push channel open until destroyed; destruction waits for the handler to return and
// calls it no more.
class PushSubscription {
 public:
  virtual ~PushSubscription() = default;
};

class Provider {
 public:
  virtual ~Provider() = default;

  // Devices changed since `since` (a serverTime of an earlier answer; 0: every device). This
  // default reads the whole list and reports no server time.
  [[nodiscard]] virtual Result<DeviceChanges> GetDeviceChanges(const Context& ctx, int64_t since) {
    (void)since;
    auto all = GetDevices(ctx);
    if (!all) return std::unexpected(std::move(all.error()));
    return DeviceChanges{std::move(*all), 0};
  }
  // Opens a push channel that calls `handler` until the subscription is destroyed; null when the
  // provider has none (the caller polls).
  virtual std::unique_ptr<PushSubscription> Watch(PushHandler handler) {
    (void)handler;
    return nullptr;
  }

  // The rooms devices can belong to, in the order to offer them. This default names the rooms
  // the device list names.
  [[nodiscard]] virtual Result<std::vector<Room>> GetRooms(const Context& ctx) {
    auto all = GetDevices(ctx);
    if (!all) return std::unexpected(std::move(all.error()));
    return RoomsOfDevices(*all);
  }

  // The device's history as chart series over `range`. This default serves providers without
  // charts: every call fails as not supported.
  [[nodiscard]] virtual Result<Graph> GetDeviceGraph(const Context& ctx, const Device& device,
                                                     GraphRange range) {
    (void)ctx;
    (void)range;
    return Fail(ErrorKind::NotSupported, "grafico non disponibile per " + device.ID);
  }

  // The devices with these IDs, in one request where the server allows it; IDs it does not
  // know are left out. This default reads the whole list.
  [[nodiscard]] virtual Result<std::vector<Device>> GetDevicesByIDs(
      const Context& ctx, const std::vector<std::string>& ids) {
    if (ids.empty()) return std::vector<Device>{};
    auto all = GetDevices(ctx);
    if (!all) return std::unexpected(std::move(all.error()));
    std::erase_if(*all, [&ids](const Device& d) {
      return std::find(ids.begin(), ids.end(), d.ID) == ids.end();
    });
    return all;
  }

  // The devices the server's own energy settings name, `configured` false where it has none
  // (the caller then chooses, energy_guess.h). This default: none.
  [[nodiscard]] virtual Result<EnergyRoles> GetEnergyRoles(const Context& ctx) {
    (void)ctx;
    return EnergyRoles{};
  }

  // The server's version as the last successful connection reported it; empty when unknown.
  // Asks nothing. This default: unknown.
  virtual std::string KnownVersion() const { return {}; }

  [[nodiscard]] virtual Result<> AddUserVariable(const Context& ctx, const UserVariable& v) = 0;
  [[nodiscard]] virtual Result<> Connect(const Context& ctx) = 0;
  [[nodiscard]] virtual Result<> DeleteUserVariable(const Context& ctx, const std::string& id) = 0;
  [[nodiscard]] virtual Result<> Disconnect() = 0;
  [[nodiscard]] virtual Result<Device> GetDevice(const Context& ctx, const std::string& id) = 0;
  // At most `limit` events when above 0; 0 or below asks for the provider's default count.
  [[nodiscard]] virtual Result<std::vector<DeviceEvent>> GetDeviceHistory(const Context& ctx,
                                                                          const std::string& id,
                                                                          int64_t limit) = 0;
  [[nodiscard]] virtual Result<std::vector<Device>> GetDevices(const Context& ctx) = 0;
  [[nodiscard]] virtual Result<std::vector<Device>> GetDevicesByRoom(const Context& ctx,
                                                                     const std::string& room) = 0;
  [[nodiscard]] virtual Result<std::vector<Device>> GetDevicesByType(const Context& ctx,
                                                                     const DeviceType& type) = 0;
  [[nodiscard]] virtual Result<std::vector<Device>> GetFavoriteDevices(const Context& ctx) = 0;
  [[nodiscard]] virtual Result<std::vector<DeviceGroup>> GetGroups(const Context& ctx) = 0;
  virtual std::string GetName() const = 0;
  [[nodiscard]] virtual Result<UserVariable> GetUserVariable(const Context& ctx,
                                                             const std::string& id) = 0;
  [[nodiscard]] virtual Result<std::vector<UserVariable>> GetUserVariables(const Context& ctx) = 0;
  virtual bool IsConnected() const = 0;
  [[nodiscard]] virtual Result<> SendCommand(const Context& ctx, const DeviceCommand& cmd) = 0;
  [[nodiscard]] virtual Result<> SetFavorite(const Context& ctx, const std::string& id,
                                             bool favorite) = 0;
  [[nodiscard]] virtual Result<> SetUserVariable(const Context& ctx, const UserVariable& v) = 0;
};

using ProviderPtr = std::shared_ptr<Provider>;

}  // namespace velmo::core
