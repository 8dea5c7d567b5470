#include "backend/service.h"

namespace velmo::core {

Service::Service(ManagerPtr manager, const Clock& clock)
    : clock_(clock),
      backendManager_(std::move(manager)),
      refreshInterval_(kDefaultRefreshInterval.count()) {}

ConnectionStatus Service::Status() const {
  const std::string active = GetBackendManager()->ActiveProviderID();
  std::lock_guard lock(statusMu_);
  if (status_.providerID == active) return status_;
  ConnectionStatus fresh;
  fresh.providerID = active;
  return fresh;
}

void Service::SetStatusListener(std::function<void(const ConnectionStatus&)> listener) {
  std::lock_guard lock(statusMu_);
  statusListener_ = std::move(listener);
}

void Service::record(const Error* failure, bool listRead) const {
  using State = ConnectionStatus::State;
  State next = State::Online;
  if (failure != nullptr) {
    switch (failure->Kind()) {
      case ErrorKind::LoginRefused:
        next = State::LoginRefused;
        break;
      case ErrorKind::Unreachable:
      case ErrorKind::Timeout:
        next = State::Offline;
        break;
      case ErrorKind::Cancelled:
        return;  // the caller gave up: says nothing about the server
      default:
        if (!listRead) return;  // a refused command is not an outage
        next = State::Offline;
    }
  }
  const std::string active = GetBackendManager()->ActiveProviderID();
  std::function<void(const ConnectionStatus&)> listener;
  ConnectionStatus changed;
  {
    std::lock_guard lock(statusMu_);
    const bool sameState = status_.providerID == active && status_.state == next;
    // The same outage goes on: told again only when it fails in a new way.
    const bool sameFailure =
        failure == nullptr || (status_.error && status_.error->message == failure->message);
    if (sameState && sameFailure) return;
    status_ =
        ConnectionStatus{next, active, sameState ? status_.since : clock_.Now(), std::nullopt};
    if (failure != nullptr) status_.error = *failure;
    listener = statusListener_;
    changed = status_;
  }
  if (listener) listener(changed);
}

template <class T>
Result<T> Service::track(Result<T> r, bool listRead) const {
  record(r ? nullptr : &r.error(), listRead);
  return r;
}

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
  return track(GetBackendManager()->GetDevices(ctx), true);
}

Result<std::vector<Device>> Service::GetFavoriteDevices(const Context& ctx) const {
  return track(GetBackendManager()->GetFavoriteDevices(ctx), true);
}

Result<std::vector<Device>> Service::GetDevicesByType(const Context& ctx,
                                                      const DeviceType& type) const {
  return track(GetBackendManager()->GetDevicesByType(ctx, type), true);
}

Result<std::vector<Device>> Service::GetDevicesByRoom(const Context& ctx,
                                                      const std::string& room) const {
  return track(GetBackendManager()->GetDevicesByRoom(ctx, room), true);
}

Result<std::vector<Device>> Service::GetDevicesByCategory(const Context& ctx,
                                                          std::string_view category) const {
  auto all = track(GetBackendManager()->GetDevices(ctx), true);
  if (!all) return std::unexpected(std::move(all.error()));
  std::vector<Device> out;
  out.reserve(all->size());
  for (auto& d : *all) {
    if (CategoryOf(d.Type) == category) out.push_back(std::move(d));
  }
  return out;
}

Result<> Service::SendDeviceCommand(const Context& ctx, const DeviceCommand& cmd) const {
  return track(GetBackendManager()->SendCommand(ctx, cmd), false);
}

Result<Device> Service::GetDeviceByID(const Context& ctx, const std::string& id) const {
  return track(GetBackendManager()->GetDevice(ctx, id), false);
}

Result<std::vector<DeviceEvent>> Service::GetDeviceHistory(const Context& ctx,
                                                           const std::string& id,
                                                           int64_t limit) const {
  auto p = GetBackendManager()->GetActiveProvider();
  if (!p) return std::unexpected(std::move(p.error()));
  return track((*p)->GetDeviceHistory(ctx, id, limit), false);
}

Result<> Service::SetFavorite(const Context& ctx, const std::string& id, bool favorite) const {
  return track(GetBackendManager()->SetFavorite(ctx, id, favorite), false);
}

}  // namespace velmo::core
