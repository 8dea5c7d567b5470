// One backend's devices held in memory and kept current, so that pages read a list instead of
// the network: a full read at start and after every reconnect of the push channel, then the
// records the server pushes while its channel is up (with a slow safety read), else reads of
// only what changed every poll interval, and a full read every few minutes to learn of devices
// deleted on the server.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "backend/provider.h"
#include "util/error.h"

namespace velmo::core {

// A list remembered from an earlier run, shown until the first read replaces it.
struct FeedSeed {
  std::vector<Device> devices;
  std::vector<Room> rooms;
  Instant asOf;  // when it was last known current
};

struct FeedOptions {
  // Between reads of what changed while nothing is pushed.
  std::chrono::milliseconds pollInterval{5000};
  // Between reads of what changed while pushes arrive: a safety net for a missed push.
  std::chrono::milliseconds liveSafetyInterval{std::chrono::minutes(5)};
  // Between full reads, which learn of deleted devices: while polling, and while live.
  std::chrono::milliseconds fullReadInterval{std::chrono::minutes(5)};
  std::chrono::milliseconds liveFullReadInterval{std::chrono::minutes(60)};
  // The list remembered for a backend (by its ID), told before the first read; null: none.
  std::function<std::shared_ptr<const FeedSeed>(const std::string& backendID)> seedFor;
};

// What changed in the held list. Changes are told one at a time, in the order of their versions.
struct FeedChange {
  uint64_t version = 0;
  // The held list after this change (null only with `reset`): readers keep it as long as they
  // like, the feed never changes it in place.
  std::shared_ptr<const std::vector<Device>> all;
  // The records that changed, as held now; empty when the whole list was read again.
  std::vector<Device> changed;
  // The whole list was read again: any record may have changed.
  bool whole = false;
  // Devices came, went or changed places since the last change: positions in `all` are new.
  bool structural = false;
  // The first answer after the feed started or after reads failed: what it holds may have
  // changed at any time while nobody was looking.
  bool resumed = false;
  // Another backend's list follows: forget what was held (`all` is null).
  bool reset = false;
  // The rooms, when they were read (after a whole read); null otherwise.
  std::shared_ptr<const std::vector<Room>> rooms;
  // The list is one remembered from an earlier run, current as of this time: not live until the
  // first read replaces it (a whole change without it).
  std::optional<Instant> asOf;
};

class DeviceFeed {
 public:
  using Listener = std::function<void(const FeedChange&)>;
  // Told of the outcome of every read (an error, or nothing for an answer), for the status.
  using ReadObserver = std::function<void(const Error*)>;

  DeviceFeed(ProviderPtr provider, FeedOptions options);
  ~DeviceFeed();
  DeviceFeed(const DeviceFeed&) = delete;
  DeviceFeed& operator=(const DeviceFeed&) = delete;

  // Called from the feed's threads, outside its lock, one change at a time and in the order of
  // their versions. Set before Start.
  void SetListener(Listener listener) { listener_ = std::move(listener); }
  void SetReadObserver(ReadObserver observer) { observer_ = std::move(observer); }
  // Told when the push channel comes up (true) or drops (false).
  void SetLiveObserver(std::function<void(bool)> observer) { liveObserver_ = std::move(observer); }
  // Told of every report of the push channel: up (true), or down (false) with why, also each time
  // it fails to come up at all. Set before Start.
  void SetChannelObserver(std::function<void(bool up, const Error* error)> observer) {
    channelObserver_ = std::move(observer);
  }
  // Opens the push channel, if the provider has one, and reads the whole list at once.
  // Holds a remembered list and tells it, before Start; ignored once anything was held.
  void Seed(const FeedSeed& seed);
  void Start();
  // Whether the provider opened a push channel; known once Start has returned.
  bool HasPushChannel() const { return push_ != nullptr; }

  // The held list once a read has succeeded; otherwise waits for the first read to end (bounded
  // by `ctx`) and returns its error. A failed later read leaves the held list and returns the
  // error too, until a read succeeds.
  [[nodiscard]] Result<std::shared_ptr<const std::vector<Device>>> Devices(const Context& ctx);
  // Puts records read elsewhere (a command's read-back) into the held list at once.
  void Apply(std::vector<Device> devices);
  // Changes one held record in place (a favourite set through the provider, which the server
  // does not report as a change).
  void Edit(const std::string& id, const std::function<void(Device&)>& edit);
  // Reads at once: what changed, or (`full`) the whole list.
  void RefreshNow(bool full = false);
  void SetPollInterval(std::chrono::milliseconds interval);
  // Whether the provider's push channel is up.
  bool Live() const;
  uint64_t Version() const;
  // The rooms as last read (after each whole read); null before.
  std::shared_ptr<const std::vector<Room>> Rooms() const;
  const ProviderPtr& Provider() const { return provider_; }

 private:
  void run();
  void onPush(PushEvent event);
  // Puts `changed` into the held list: replaced by ID (only name, state, value and time when
  // `partial`), appended when new. Returns the records as held now. Lock held.
  // `grew` tells whether a record was appended.
  std::vector<Device> mergeLocked(std::vector<Device> changed, bool partial, bool* grew);
  // Replaces the whole held list; returns whether devices came, went or moved. Lock held.
  bool replaceLocked(std::vector<Device> all);
  void notify(const FeedChange& change);
  // Reads the rooms after a whole read and tells them as a change of their own.
  void readRooms();

  const ProviderPtr provider_;
  FeedOptions options_;
  Listener listener_;
  ReadObserver observer_;
  std::function<void(bool)> liveObserver_;
  std::function<void(bool, const Error*)> channelObserver_;

  // Held while a change is made and told, so that listeners hear changes in version order;
  // taken before mu_.
  std::mutex notifyMu_;
  mutable std::mutex mu_;
  std::condition_variable wake_;
  std::shared_ptr<const std::vector<Device>> devices_;
  // The list the last merge replaced. Whoever lets go of a list last frees it: without this,
  // the UI thread at every push. Once no reader holds it, the next merge copies into it, and its
  // strings keep their buffers. A whole read lets it go.
  std::shared_ptr<std::vector<Device>> spare_;
  std::shared_ptr<const std::vector<Room>> rooms_;
  // Where each held ID sits in devices_, kept across merges: a push costs a copy of the list,
  // not a new index as well.
  std::unordered_map<std::string, size_t> index_;
  std::optional<Error> lastError_;
  bool firstReadDone_ = false;
  // No read has succeeded yet, or the last one failed.
  bool gap_ = true;
  bool live_ = false;
  bool stop_ = false;
  bool readNow_ = false;
  // A read is on its way; pushes that arrive meanwhile are newer than its answer may be, and are
  // put back over it when it lands.
  bool reading_ = false;
  std::vector<std::pair<std::vector<Device>, bool>> pushedDuringRead_;  // records, partial
  bool fullNow_ = true;
  int64_t since_ = 0;
  uint64_t version_ = 0;
  std::chrono::steady_clock::time_point lastFull_;

  // Ends the request in flight when the feed goes.
  const Context stopCtx_ = Context::WithCancel(Context::Background());
  std::thread worker_;
  std::unique_ptr<PushSubscription> push_;
};

}  // namespace velmo::core
