/*
 * Keeps a registry of providers by ID and the ID of the active one, under one reader-writer lock:
 * registration and activation take it exclusively, lookups share it. Each data operation resolves
 * the active provider under the shared lock and runs the provider's call after that lock is
 * released. ConnectAll and DisconnectAll go through the providers in ID order and collect failures
 * by ID.
 */
#include "backend/manager.h"

#include <mutex>

namespace velmo::core {

// A second registration under the same ID fails and the first provider stays.
Result<> Manager::RegisterProvider(const std::string& id, ProviderPtr provider) {
  std::unique_lock lock(mu_);
  if (providers_.contains(id)) return Failf("provider %s già registrato", id);
  providers_.emplace(id, std::move(provider));
  return {};
}

// Only a registered ID can become active; on failure the previous active provider stays in place.
Result<> Manager::SetActiveProvider(const std::string& id) {
  std::unique_lock lock(mu_);
  if (!providers_.contains(id)) return Failf("provider %s non trovato", id);
  active_ = id;
  return {};
}

// Fails while active_ is empty, that is, until a SetActiveProvider call has succeeded.
Result<ProviderPtr> Manager::GetActiveProvider() const {
  std::shared_lock lock(mu_);
  if (active_.empty()) return Fail("nessun provider attivo");
  auto it = providers_.find(active_);
  if (it == providers_.end()) return Failf("provider attivo %s non trovato", active_);
  return it->second;
}

std::string Manager::ActiveProviderID() const {
  std::shared_lock lock(mu_);
  return active_;
}

Result<ProviderPtr> Manager::GetProvider(const std::string& id) const {
  std::shared_lock lock(mu_);
  auto it = providers_.find(id);
  if (it == providers_.end()) return Failf("provider %s non trovato", id);
  return it->second;
}

// Returns the map by value, so callers iterate it without holding the lock.
std::map<std::string, ProviderPtr> Manager::GetProviders() const {
  std::shared_lock lock(mu_);
  return providers_;
}

// The manager's lock is held only while resolving the active provider; the provider's own
// operation runs without it so that a slow server never blocks a provider switch.
#define VELMO_FORWARD(call)                             \
  auto p = GetActiveProvider();                         \
  if (!p) return std::unexpected(std::move(p.error())); \
  return (*p)->call

// The macro declares a local p, so it serves as a function's whole body; a provider switch during
// the call does not redirect it, since the call runs on the provider resolved at its start.
Result<std::vector<Device>> Manager::GetDevices(const Context& ctx) const {
  VELMO_FORWARD(GetDevices(ctx));
}
Result<std::vector<Device>> Manager::GetFavoriteDevices(const Context& ctx) const {
  VELMO_FORWARD(GetFavoriteDevices(ctx));
}
Result<Device> Manager::GetDevice(const Context& ctx, const std::string& id) const {
  VELMO_FORWARD(GetDevice(ctx, id));
}
Result<std::vector<Device>> Manager::GetDevicesByRoom(const Context& ctx,
                                                      const std::string& room) const {
  VELMO_FORWARD(GetDevicesByRoom(ctx, room));
}
Result<std::vector<Device>> Manager::GetDevicesByType(const Context& ctx,
                                                      const DeviceType& type) const {
  VELMO_FORWARD(GetDevicesByType(ctx, type));
}
Result<> Manager::SendCommand(const Context& ctx, const DeviceCommand& cmd) const {
  VELMO_FORWARD(SendCommand(ctx, cmd));
}
Result<> Manager::SetFavorite(const Context& ctx, const std::string& id, bool favorite) const {
  VELMO_FORWARD(SetFavorite(ctx, id, favorite));
}
Result<std::vector<DeviceGroup>> Manager::GetGroups(const Context& ctx) const {
  VELMO_FORWARD(GetGroups(ctx));
}
Result<std::vector<Room>> Manager::GetRooms(const Context& ctx) const {
  VELMO_FORWARD(GetRooms(ctx));
}
Result<std::vector<UserVariable>> Manager::GetUserVariables(const Context& ctx) const {
  VELMO_FORWARD(GetUserVariables(ctx));
}
Result<UserVariable> Manager::GetUserVariable(const Context& ctx, const std::string& id) const {
  VELMO_FORWARD(GetUserVariable(ctx, id));
}
Result<> Manager::SetUserVariable(const Context& ctx, const UserVariable& v) const {
  VELMO_FORWARD(SetUserVariable(ctx, v));
}
Result<> Manager::AddUserVariable(const Context& ctx, const UserVariable& v) const {
  VELMO_FORWARD(AddUserVariable(ctx, v));
}
Result<> Manager::DeleteUserVariable(const Context& ctx, const std::string& id) const {
  VELMO_FORWARD(DeleteUserVariable(ctx, id));
}

#undef VELMO_FORWARD

// The shared lock stays held through every Connect, so RegisterProvider and SetActiveProvider wait
// until all providers have tried; providers connect one after another, and an empty map means
// every Connect succeeded.
std::map<std::string, Error> Manager::ConnectAll(const Context& ctx) const {
  std::shared_lock lock(mu_);
  std::map<std::string, Error> failures;
  for (const auto& [id, p] : providers_) {
    if (auto r = p->Connect(ctx); !r) failures.emplace(id, std::move(r.error()));
  }
  return failures;
}

// Same as ConnectAll: the lock is held through every Disconnect, failures are keyed by ID, and the
// map is empty when all succeeded.
std::map<std::string, Error> Manager::DisconnectAll() const {
  std::shared_lock lock(mu_);
  std::map<std::string, Error> failures;
  for (const auto& [id, p] : providers_) {
    if (auto r = p->Disconnect(); !r) failures.emplace(id, std::move(r.error()));
  }
  return failures;
}

}  // namespace velmo::core
