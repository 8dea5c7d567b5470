/*
 * Stands between callers and the backend manager's active provider. It forwards reads and
 * commands, and passes each outcome through track and record into one connection status, whose
 * listeners are called outside the status lock. After EnableFeeds stores options, Feed lazily
 * builds a DeviceFeed for the active provider and rebuilds it when another provider becomes
 * active, bumping a generation so a replaced feed's late changes are dropped. Full and favourite
 * lists are then served from the feed's held copy, and successful single reads and favourite
 * changes are written back into it. mu_ guards manager and feed, statusMu_ the status and its
 * listeners, tellMu_ the generation and change callback.
 */
#include "backend/service.h"

namespace velmo::core {

Service::Service(ManagerPtr manager, const Clock& clock)
    : clock_(clock),
      backendManager_(std::move(manager)),
      refreshInterval_(kDefaultRefreshInterval.count()) {}

// The feed is taken out under mu_ but destroyed after unlocking: its threads call record and
// recordLive, which take mu_ through GetBackendManager, so waiting for them while holding mu_
// could deadlock.
Service::~Service() {
  // The feed's threads report here: they end before anything else goes.
  std::shared_ptr<DeviceFeed> feed;
  {
    std::lock_guard lock(mu_);
    feed = std::move(feed_);
  }
  feed.reset();
}

// A status recorded for a provider that is no longer active is not reported: callers get a default
// status carrying only the active ID.
ConnectionStatus Service::Status() const {
  const std::string active = GetBackendManager()->ActiveProviderID();
  std::lock_guard lock(statusMu_);
  if (status_.providerID == active) return status_;
  ConnectionStatus fresh;
  fresh.providerID = active;
  return fresh;
}

void Service::AddStatusListener(std::function<void(const ConnectionStatus&)> listener) {
  std::lock_guard lock(statusMu_);
  statusListeners_.push_back(std::move(listener));
}

// No failure means Online. LoginRefused stays LoginRefused, Unreachable and Timeout mean Offline,
// and Cancelled changes nothing. Any other kind counts as Offline only for a list read; otherwise
// the call returns without a change.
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
  std::vector<std::function<void(const ConnectionStatus&)>> listeners;
  ConnectionStatus changed;
  {
    std::lock_guard lock(statusMu_);
    const bool sameState = status_.providerID == active && status_.state == next;
    // The same outage goes on: told again only when it fails in a new way.
    const bool sameFailure =
        failure == nullptr || (status_.error && status_.error->message == failure->message);
    // Example: a second Timeout with the same message while already Offline for the same provider
    // returns here with no listener call. A Timeout with a new message keeps the state and its
    // `since`, but tells listeners again.
    if (sameState && sameFailure) return;
    // The live flag carries over only while the provider is unchanged; a switch of provider starts
    // it false.
    const bool live = status_.providerID == active && status_.live;
    status_ = ConnectionStatus{next, active, sameState ? status_.since : clock_.Now(), std::nullopt,
                               live};
    if (failure != nullptr) status_.error = *failure;
    // Listeners are copied so they run after the lock is released; a listener that calls Status or
    // AddStatusListener would otherwise deadlock on statusMu_.
    listeners = statusListeners_;
    changed = status_;
  }
  for (const auto& listener : listeners)
    listener(changed);
}

// Sets the push channel's live flag. Reports from a provider that is no longer active are ignored.
void Service::recordLive(const ProviderPtr& provider, bool live) const {
  auto manager = GetBackendManager();
  auto active = manager->GetActiveProvider();
  if (!active || *active != provider) return;  // a feed on its way out
  const std::string id = manager->ActiveProviderID();
  std::vector<std::function<void(const ConnectionStatus&)>> listeners;
  ConnectionStatus changed;
  {
    std::lock_guard lock(statusMu_);
    // A status left by another provider is reset before the flag is set, so its state and error do
    // not leak into the new one.
    if (status_.providerID != id) {
      status_ = ConnectionStatus{};
      status_.providerID = id;
    }
    if (status_.live == live) return;
    status_.live = live;
    listeners = statusListeners_;
    changed = status_;
  }
  for (const auto& listener : listeners)
    listener(changed);
}

// Records the outcome and hands the result back unchanged.
template <class T>
Result<T> Service::track(Result<T> r, bool listRead) const {
  record(r ? nullptr : &r.error(), listRead);
  return r;
}

ManagerPtr Service::GetBackendManager() const {
  std::lock_guard lock(mu_);
  return backendManager_;
}

// The next Feed call builds a feed for the new manager's active provider.
void Service::ReplaceBackendManager(ManagerPtr manager) {
  std::shared_ptr<DeviceFeed> old;
  {
    std::lock_guard lock(mu_);
    backendManager_ = std::move(manager);
    old = std::move(feed_);
  }
  // Destroyed outside the lock: its last read may still be reporting its outcome here.
  old.reset();
}

// Only stores settings; no feed starts until Feed is first called. The poll interval given is
// overwritten with the current refresh interval.
void Service::EnableFeeds(FeedOptions options, std::function<void(const FeedChange&)> onChange) {
  std::lock_guard lock(mu_);
  options.pollInterval = std::chrono::duration_cast<std::chrono::milliseconds>(RefreshInterval());
  feedOptions_ = options;
  onFeedChange_ = std::move(onChange);
}

std::shared_ptr<DeviceFeed> Service::Feed() const {
  std::shared_ptr<DeviceFeed> old, feed;
  {
    std::lock_guard lock(mu_);
    // Returns null until EnableFeeds has been called, or while no provider is active; callers then
    // read the backend directly.
    if (!feedOptions_) return nullptr;
    auto active = backendManager_->GetActiveProvider();
    if (!active) return nullptr;
    if (feed_ && feed_->Provider() == *active) return feed_;
    // Another backend is active now: its own feed replaces the last one.
    old = std::move(feed_);
    // What was held is another backend's: listeners forget it before the new feed's first word.
    {
      std::lock_guard told(tellMu_);
      // Example: the old feed's listener captured generation 3; after this step the generation is
      // 4, so tellFrom drops its late changes. The reset is sent under tellMu_ so no old change
      // can interleave with it.
      ++feedGeneration_;
      if (onFeedChange_) {
        FeedChange reset;
        reset.reset = true;
        onFeedChange_(reset);
      }
    }
    FeedOptions options = *feedOptions_;
    options.pollInterval = std::chrono::duration_cast<std::chrono::milliseconds>(RefreshInterval());
    feed_ = std::make_shared<DeviceFeed>(*active, options);
    feed_->SetListener([this, generation = feedGeneration_](const FeedChange& change) {
      tellFrom(generation, change);
    });
    // These observers capture `this`, which is why the destructor ends the feed before anything
    // else.
    feed_->SetReadObserver([this](const Error* failure) { record(failure, true); });
    feed_->SetLiveObserver([this, provider = *active](bool live) { recordLive(provider, live); });
    // A seed for the active provider's ID gives the feed a starting list before its first read.
    if (options.seedFor) {
      if (auto seed = options.seedFor(backendManager_->ActiveProviderID())) feed_->Seed(*seed);
    }
    feed_->Start();
    feed = feed_;
  }
  // The replaced feed is destroyed outside mu_ for the same reason as in the destructor.
  old.reset();
  return feed;
}

void Service::tellFrom(uint64_t generation, const FeedChange& change) const {
  std::lock_guard told(tellMu_);
  // Holding tellMu_ during the callback serialises change reports with the reset sent in Feed.
  if (generation == feedGeneration_ && onFeedChange_) onFeedChange_(change);
}

void Service::RefreshNow(bool full) const {
  if (auto feed = Feed()) feed->RefreshNow(full);
}

Result<std::vector<Device>> Service::heldOrFetched(const Context& ctx) const {
  auto feed = Feed();
  // Without a feed the backend is read and tracked as a list read; with a feed, the feed reports
  // its own reads via its read observer.
  if (!feed) return track(GetBackendManager()->GetDevices(ctx), true);
  return held(*feed, ctx);
}

Result<std::vector<Device>> Service::held(DeviceFeed& feed, const Context& ctx) {
  // The feed reports its own reads; a copy of the held list is all this costs.
  auto list = feed.Devices(ctx);
  if (!list) return std::unexpected(std::move(list.error()));
  return **list;
}

void Service::SetRefreshInterval(Duration d) {
  // Shorter intervals are clamped up to kMinRefreshInterval.
  if (d < kMinRefreshInterval) d = kMinRefreshInterval;
  // Stored atomically before taking mu_, so RefreshInterval can be read inside Feed and
  // EnableFeeds while mu_ is held.
  refreshInterval_.store(d.count());
  std::lock_guard lock(mu_);
  if (feed_) feed_->SetPollInterval(std::chrono::duration_cast<std::chrono::milliseconds>(d));
}

Service::Duration Service::RefreshInterval() const {
  return Duration(refreshInterval_.load());
}

Result<std::vector<Device>> Service::GetDevices(const Context& ctx) const {
  return heldOrFetched(ctx);
}

Result<std::vector<Device>> Service::GetFavoriteDevices(const Context& ctx) const {
  auto feed = Feed();
  if (!feed) return track(GetBackendManager()->GetFavoriteDevices(ctx), true);
  auto all = held(*feed, ctx);
  if (!all) return all;
  // Favourites are filtered from the held list rather than asked of the backend.
  std::erase_if(*all, [](const Device& d) { return !d.Favorite; });
  return all;
}

Result<std::vector<Device>> Service::GetDevicesByType(const Context& ctx,
                                                      const DeviceType& type) const {
  // Type and room queries always go to the backend, bypassing any held list.
  return track(GetBackendManager()->GetDevicesByType(ctx, type), true);
}

Result<std::vector<Device>> Service::GetDevicesByRoom(const Context& ctx,
                                                      const std::string& room) const {
  return track(GetBackendManager()->GetDevicesByRoom(ctx, room), true);
}

Result<std::vector<Room>> Service::GetRooms(const Context& ctx) const {
  // The outcome is not tracked, so a failed room read leaves the status as it is.
  return GetBackendManager()->GetRooms(ctx);
}

Result<std::vector<Device>> Service::GetDevicesByCategory(const Context& ctx,
                                                          std::string_view category) const {
  auto all = heldOrFetched(ctx);
  if (!all) return std::unexpected(std::move(all.error()));
  std::vector<Device> out;
  out.reserve(all->size());
  for (auto& d : *all) {
    // Matching records are moved out of the copied list, which is discarded afterwards.
    if (CategoryOf(d.Type) == category) out.push_back(std::move(d));
  }
  return out;
}

Result<> Service::SendDeviceCommand(const Context& ctx, const DeviceCommand& cmd) const {
  // The command listener is told before sending, whether or not the send then succeeds.
  if (commandListener_) commandListener_(cmd);
  return track(GetBackendManager()->SendCommand(ctx, cmd), false);
}

Result<Device> Service::GetDeviceByID(const Context& ctx, const std::string& id) const {
  auto r = track(GetBackendManager()->GetDevice(ctx, id), false);
  // A fresh record (a command's read-back) is the held one from now on.
  if (r) {
    // A successful read replaces the feed's held record of that device.
    if (auto feed = Feed()) feed->Apply({*r});
  }
  return r;
}

Result<std::vector<DeviceEvent>> Service::GetDeviceHistory(const Context& ctx,
                                                           const std::string& id,
                                                           int64_t limit) const {
  auto p = GetBackendManager()->GetActiveProvider();
  // With no active provider, its error is returned untracked; history, graphs, energy roles and ID
  // lookups all follow this pattern.
  if (!p) return std::unexpected(std::move(p.error()));
  return track((*p)->GetDeviceHistory(ctx, id, limit), false);
}

Result<Graph> Service::GetDeviceGraph(const Context& ctx, const Device& device,
                                      GraphRange range) const {
  auto p = GetBackendManager()->GetActiveProvider();
  if (!p) return std::unexpected(std::move(p.error()));
  return track((*p)->GetDeviceGraph(ctx, device, range), false);
}

Result<> Service::SetFavorite(const Context& ctx, const std::string& id, bool favorite) const {
  auto r = track(GetBackendManager()->SetFavorite(ctx, id, favorite), false);
  if (r) {
    // Only the held record's Favorite flag is edited; the device is not read back.
    if (auto feed = Feed()) feed->Edit(id, [favorite](Device& d) { d.Favorite = favorite; });
  }
  return r;
}

Result<EnergyRoles> Service::GetEnergyRoles(const Context& ctx) const {
  auto p = GetBackendManager()->GetActiveProvider();
  if (!p) return std::unexpected(std::move(p.error()));
  return track((*p)->GetEnergyRoles(ctx), false);
}

Result<std::vector<Device>> Service::GetDevicesByIDs(const Context& ctx,
                                                     const std::vector<std::string>& ids) const {
  auto p = GetBackendManager()->GetActiveProvider();
  if (!p) return std::unexpected(std::move(p.error()));
  return track((*p)->GetDevicesByIDs(ctx, ids), false);
}

}  // namespace velmo::core
