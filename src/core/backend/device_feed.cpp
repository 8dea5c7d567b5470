#include "backend/device_feed.h"

#include <atomic>
#include <iterator>
#include <utility>

namespace velmo::core {

using SteadyClock = std::chrono::steady_clock;

DeviceFeed::DeviceFeed(ProviderPtr provider, FeedOptions options)
    : provider_(std::move(provider)), options_(options) {}

DeviceFeed::~DeviceFeed() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  stopCtx_.Cancel();
  wake_.notify_all();
  // The channel first: no push may arrive at a feed that is going.
  push_.reset();
  if (worker_.joinable()) worker_.join();
}

void DeviceFeed::Seed(const FeedSeed& seed) {
  std::lock_guard told(notifyMu_);
  FeedChange change;
  {
    std::lock_guard lock(mu_);
    if (devices_ || firstReadDone_) return;
    devices_ = std::make_shared<std::vector<Device>>(seed.devices);
    rooms_ = std::make_shared<const std::vector<Room>>(seed.rooms);
    change.version = ++version_;
    change.all = devices_;
    change.whole = true;
    change.structural = true;
    change.rooms = rooms_;
    change.asOf = seed.asOf;
  }
  notify(change);
}

void DeviceFeed::Start() {
  push_ = provider_->Watch([this](PushEvent e) { onPush(std::move(e)); });
  worker_ = std::thread([this] { run(); });
}

Result<std::shared_ptr<const std::vector<Device>>> DeviceFeed::Devices(const Context& ctx) {
  std::unique_lock lock(mu_);
  while (!firstReadDone_) {
    if (auto err = ctx.Err(); !err) return std::unexpected(err.error());
    wake_.wait_for(lock, std::chrono::milliseconds(50));
  }
  if (lastError_) return std::unexpected(*lastError_);
  return devices_;
}

void DeviceFeed::Apply(std::vector<Device> devices) {
  std::lock_guard told(notifyMu_);
  FeedChange change;
  {
    std::lock_guard lock(mu_);
    if (!devices_ || devices.empty()) return;
    change.changed = mergeLocked(std::move(devices), false, &change.structural);
    change.version = ++version_;
    change.all = devices_;
  }
  notify(change);
}

void DeviceFeed::Edit(const std::string& id, const std::function<void(Device&)>& edit) {
  std::vector<Device> one;
  {
    std::lock_guard lock(mu_);
    if (!devices_) return;
    for (const Device& d : *devices_) {
      if (d.ID == id) {
        one.push_back(d);
        break;
      }
    }
  }
  if (one.empty()) return;
  edit(one.front());
  Apply(std::move(one));
}

void DeviceFeed::RefreshNow(bool full) {
  {
    std::lock_guard lock(mu_);
    readNow_ = true;
    fullNow_ = fullNow_ || full;
  }
  wake_.notify_all();
}

void DeviceFeed::SetPollInterval(std::chrono::milliseconds interval) {
  std::lock_guard lock(mu_);
  options_.pollInterval = interval;
}

bool DeviceFeed::Live() const {
  std::lock_guard lock(mu_);
  return live_;
}

uint64_t DeviceFeed::Version() const {
  std::lock_guard lock(mu_);
  return version_;
}

std::shared_ptr<const std::vector<Room>> DeviceFeed::Rooms() const {
  std::lock_guard lock(mu_);
  return rooms_;
}

void DeviceFeed::run() {
  std::unique_lock lock(mu_);
  auto next = SteadyClock::now();  // the first read at once
  while (true) {
    wake_.wait_until(lock, next, [this] { return stop_ || readNow_; });
    if (stop_) return;
    readNow_ = false;
    const auto started = SteadyClock::now();
    const auto fullEvery = live_ ? options_.liveFullReadInterval : options_.fullReadInterval;
    const bool full = fullNow_ || since_ == 0 || started - lastFull_ >= fullEvery;
    fullNow_ = false;
    const int64_t since = full ? 0 : since_;
    reading_ = true;
    pushedDuringRead_.clear();
    lock.unlock();

    auto r = provider_->GetDeviceChanges(stopCtx_, since);
    if (observer_) observer_(r ? nullptr : &r.error());

    // Changes are made and told in one piece, so that they are told in order.
    std::unique_lock told(notifyMu_);
    lock.lock();
    reading_ = false;
    if (stop_) return;
    std::optional<FeedChange> change;
    bool wasWhole = false;
    if (r) {
      lastError_.reset();
      if (since == 0 || r->serverTime == 0) {
        change.emplace();
        change->structural = replaceLocked(std::move(r->devices));
        change->whole = true;
        lastFull_ = started;
        wasWhole = true;
      } else {
        bool grew = false;
        if (auto merged = mergeLocked(std::move(r->devices), false, &grew); !merged.empty()) {
          change.emplace();
          change->changed = std::move(merged);
          change->structural = grew;
        }
      }
      since_ = r->serverTime;
      for (auto& [pushed, partial] : pushedDuringRead_) {
        bool grew = false;
        auto merged = mergeLocked(std::move(pushed), partial, &grew);
        if (!change) change.emplace();
        change->structural = change->structural || grew;
        if (!change->whole)
          std::move(merged.begin(), merged.end(), std::back_inserter(change->changed));
      }
      pushedDuringRead_.clear();
      if (change) {
        change->version = ++version_;
        change->resumed = gap_;
        change->all = devices_;
      }
      gap_ = false;
    } else {
      lastError_ = r.error();
      gap_ = true;
      fullNow_ = fullNow_ || full;  // a failed full read is tried again first
    }
    firstReadDone_ = true;
    wake_.notify_all();  // callers waiting for the first read
    next = SteadyClock::now() + (live_ ? options_.liveSafetyInterval : options_.pollInterval);
    lock.unlock();
    if (change) notify(*change);
    told.unlock();
    if (wasWhole) readRooms();
    lock.lock();
  }
}

void DeviceFeed::readRooms() {
  auto read = provider_->GetRooms(stopCtx_);
  std::lock_guard told(notifyMu_);
  FeedChange change;
  {
    std::lock_guard lock(mu_);
    if (stop_ || !devices_) return;
    // Without the server's room list, the rooms the devices name stand in.
    auto rooms = read ? std::move(*read) : RoomsOfDevices(*devices_);
    if (rooms_ && *rooms_ == rooms) return;
    rooms_ = std::make_shared<const std::vector<Room>>(std::move(rooms));
    change.version = ++version_;
    change.all = devices_;
    change.rooms = rooms_;
  }
  notify(change);
}

void DeviceFeed::onPush(PushEvent event) {
  std::lock_guard told(notifyMu_);
  std::optional<FeedChange> change;
  std::optional<bool> liveNow;
  {
    std::lock_guard lock(mu_);
    if (stop_) return;
    switch (event.kind) {
      case PushEvent::Kind::Connected:
        // Whatever happened while the channel was down: read it all again.
        if (!live_) liveNow = true;
        live_ = true;
        readNow_ = true;
        fullNow_ = true;
        break;
      case PushEvent::Kind::Disconnected:
        // Back to reading what changed, starting now; a channel that keeps failing to connect
        // leaves the pace of reads alone.
        if (live_) {
          readNow_ = true;
          liveNow = false;
        }
        live_ = false;
        break;
      case PushEvent::Kind::Devices:
        if (event.devices.empty()) return;
        if (reading_) pushedDuringRead_.emplace_back(event.devices, event.partial);
        // Before the first list there is nothing to merge into: that read brings them (and
        // those pushed while it was on its way are put back over it).
        if (!devices_) return;
        change.emplace();
        change->changed = mergeLocked(std::move(event.devices), event.partial, &change->structural);
        change->version = ++version_;
        change->all = devices_;
        break;
    }
  }
  if (liveNow && liveObserver_) liveObserver_(*liveNow);
  if (channelObserver_ && event.kind != PushEvent::Kind::Devices) {
    channelObserver_(event.kind == PushEvent::Kind::Connected,
                     event.error ? &*event.error : nullptr);
  }
  if (change) {
    notify(*change);
  } else {
    wake_.notify_all();
  }
}

bool DeviceFeed::replaceLocked(std::vector<Device> all) {
  bool moved = !devices_ || devices_->size() != all.size();
  for (size_t i = 0; !moved && i < all.size(); ++i)
    moved = (*devices_)[i].ID != all[i].ID;
  if (moved) {
    index_.clear();
    index_.reserve(all.size());
    for (size_t i = 0; i < all.size(); ++i)
      index_.emplace(all[i].ID, i);
  }
  devices_ = std::make_shared<std::vector<Device>>(std::move(all));
  spare_.reset();
  return moved;
}

std::vector<Device> DeviceFeed::mergeLocked(std::vector<Device> changed, bool partial, bool* grew) {
  // Readers may hold the current list: the change goes into a copy, made in the spare list
  // when no reader holds that any more. Readers let go with a release; the fence makes their
  // reads come before these writes.
  std::shared_ptr<std::vector<Device>> next;
  if (spare_ && spare_.use_count() == 1) {
    std::atomic_thread_fence(std::memory_order_acquire);
    next = std::move(spare_);
    *next = *devices_;
  } else {
    next = std::make_shared<std::vector<Device>>(*devices_);
  }
  std::vector<Device> merged;
  merged.reserve(changed.size());
  for (Device& d : changed) {
    if (auto it = index_.find(d.ID); it != index_.end()) {
      Device& held = (*next)[it->second];
      if (partial) {
        held.Name = std::move(d.Name);
        held.Status = std::move(d.Status);
        held.Value = std::move(d.Value);
        held.LastUpdate = d.LastUpdate;
      } else {
        held = std::move(d);
      }
      merged.push_back(held);
    } else {
      index_.emplace(d.ID, next->size());
      next->push_back(std::move(d));
      merged.push_back(next->back());
      if (grew) *grew = true;
    }
  }
  // Every list is made mutable, so the one replaced can be written again once it is unshared.
  spare_ = std::const_pointer_cast<std::vector<Device>>(std::exchange(devices_, std::move(next)));
  return merged;
}

void DeviceFeed::notify(const FeedChange& change) {
  if (listener_) listener_(change);
}

}  // namespace velmo::core
