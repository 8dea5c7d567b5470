#include "backend/service.h"

namespace velmo::core {

Service::Service(ManagerPtr manager)
    : backendManager_(std::move(manager)), refreshInterval_(kDefaultRefreshInterval.count()) {}

ManagerPtr Service::GetBackendManager() const {
  std::lock_guard lock(mu_);
  return backendManager_;
}

void Service::ReplaceBackendManager(ManagerPtr manager) {
  std::lock_guard lock(mu_);
  backendManager_ = std::move(manager);
}

void Service::SetRefreshInterval(Duration d) {
  if (d < kMinRefreshInterval) d = kMinRefreshInterval;
  refreshInterval_.store(d.count());
}

Service::Duration Service::RefreshInterval() const {
  return Duration(refreshInterval_.load());
}

Result<std::vector<Device>> Service::GetDevices(const Context& ctx) const {
  return GetBackendManager()->GetDevices(ctx);
}

Result<std::vector<Device>> Service::GetFavoriteDevices(const Context& ctx) const {
  return GetBackendManager()->GetFavoriteDevices(ctx);
}

Result<std::vector<Device>> Service::GetDevicesByType(const Context& ctx,
                                                      const DeviceType& type) const {
  return GetBackendManager()->GetDevicesByType(ctx, type);
}

Result<std::vector<Device>> Service::GetDevicesByRoom(const Context& ctx,
                                                      const std::string& room) const {
  return GetBackendManager()->GetDevicesByRoom(ctx, room);
}

Result<std::vector<Device>> Service::GetDevicesByCategory(const Context& ctx,
                                                          std::string_view category) const {
  auto all = GetBackendManager()->GetDevices(ctx);
  if (!all) return std::unexpected(std::move(all.error()));
  std::vector<Device> out;
  out.reserve(all->size());
  for (auto& d : *all) {
    if (CategoryOf(d.Type) == category) out.push_back(std::move(d));
  }
  return out;
}

Result<> Service::SendDeviceCommand(const Context& ctx, const DeviceCommand& cmd) const {
  return GetBackendManager()->SendCommand(ctx, cmd);
}

Result<Device> Service::GetDeviceByID(const Context& ctx, const std::string& id) const {
  return GetBackendManager()->GetDevice(ctx, id);
}

Result<std::vector<DeviceEvent>> Service::GetDeviceHistory(const Context& ctx,
                                                           const std::string& id,
                                                           int64_t limit) const {
  auto p = GetBackendManager()->GetActiveProvider();
  if (!p) return std::unexpected(std::move(p.error()));
  return (*p)->GetDeviceHistory(ctx, id, limit);
}

Result<> Service::SetFavorite(const Context& ctx, const std::string& id, bool favorite) const {
  return GetBackendManager()->SetFavorite(ctx, id, favorite);
}

}  // namespace velmo::core
