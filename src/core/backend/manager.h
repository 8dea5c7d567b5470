// The registry of providers under string identifiers, with one active provider to which every
// device operation is forwarded.
#pragma once

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>

#include "backend/provider.h"

namespace velmo::core {

// Copying is deleted, so callers share one instance through ManagerPtr instead. Every query and
// forwarding call is a const member returning a Result marked nodiscard, so each failure has to be
// looked at.
class Manager {
 public:
  Manager() = default;
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  [[nodiscard]] Result<> RegisterProvider(const std::string& id, ProviderPtr provider);
  [[nodiscard]] Result<> SetActiveProvider(const std::string& id);
  [[nodiscard]] Result<ProviderPtr> GetActiveProvider() const;
  std::string ActiveProviderID() const;
  [[nodiscard]] Result<ProviderPtr> GetProvider(const std::string& id) const;
  std::map<std::string, ProviderPtr> GetProviders() const;

  [[nodiscard]] Result<std::vector<Device>> GetDevices(const Context& ctx) const;
  [[nodiscard]] Result<std::vector<Device>> GetFavoriteDevices(const Context& ctx) const;
  [[nodiscard]] Result<Device> GetDevice(const Context& ctx, const std::string& id) const;
  [[nodiscard]] Result<std::vector<Device>> GetDevicesByRoom(const Context& ctx,
                                                             const std::string& room) const;
  [[nodiscard]] Result<std::vector<Device>> GetDevicesByType(const Context& ctx,
                                                             const DeviceType& type) const;
  [[nodiscard]] Result<> SendCommand(const Context& ctx, const DeviceCommand& cmd) const;
  [[nodiscard]] Result<> SetFavorite(const Context& ctx, const std::string& id,
                                     bool favorite) const;
  [[nodiscard]] Result<std::vector<DeviceGroup>> GetGroups(const Context& ctx) const;
  [[nodiscard]] Result<std::vector<Room>> GetRooms(const Context& ctx) const;
  [[nodiscard]] Result<std::vector<UserVariable>> GetUserVariables(const Context& ctx) const;
  [[nodiscard]] Result<UserVariable> GetUserVariable(const Context& ctx,
                                                     const std::string& id) const;
  [[nodiscard]] Result<> SetUserVariable(const Context& ctx, const UserVariable& v) const;
  [[nodiscard]] Result<> AddUserVariable(const Context& ctx, const UserVariable& v) const;
  [[nodiscard]] Result<> DeleteUserVariable(const Context& ctx, const std::string& id) const;

  // Calls Connect (Disconnect) on every provider under the read lock; failures by provider ID.
  std::map<std::string, Error> ConnectAll(const Context& ctx) const;
  std::map<std::string, Error> DisconnectAll() const;

 private:
  // Mutable so the const members, which are all the public methods but RegisterProvider and
  // SetActiveProvider, can still lock it.
  mutable std::shared_mutex mu_;
  // Keyed by provider ID; as an ordered map, the map GetProviders returns is sorted by ID.
  std::map<std::string, ProviderPtr> providers_;
  // The ID ActiveProviderID reports; the default constructor leaves it empty.
  std::string active_;
};

using ManagerPtr = std::shared_ptr<Manager>;

// Gives a manager with no providers and an empty active ID, held by a shared pointer since Manager
// cannot be copied.
inline ManagerPtr NewManager() {
  return std::make_shared<Manager>();
}

}  // namespace velmo::core
