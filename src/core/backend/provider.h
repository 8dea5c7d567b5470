// The interface every backend implements. Providers are synchronous and thread-safe: they are
// called from the UI thread and from background tasks at once, and guard their own state.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "models/device.h"
#include "models/user_variable.h"
#include "util/context.h"
#include "util/error.h"

namespace velmo::core {

class Provider {
 public:
  virtual ~Provider() = default;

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
