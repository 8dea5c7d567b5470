// Keeps a backend's snapshot file current without costing its callers anything: they hand over
// the latest device list (shared, not copied) from any thread and return at once; a worker of its
// own encodes and writes it, at most once per interval while changes keep coming, and once more
// on Flush and when the writer goes.
//
//   SnapshotWriter writer(storageDir, backendID, {host, port, version});
//   writer.SetDevices(feed.Devices());   // after every change of the held list
//   writer.SetRooms(rooms);              // when the rooms are known
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "snapshot/snapshot.h"
#include "util/error.h"
#include "util/instant.h"

namespace velmo::snapshot {

struct SnapshotWriterOptions {
  // Between two writes while changes keep coming.
  std::chrono::milliseconds minInterval{std::chrono::seconds(5)};
  // Stamps each list with the time it was handed over; the wall clock when null.
  const core::Clock* clock = nullptr;
};

class SnapshotWriter {
 public:
  using DeviceList = std::shared_ptr<const std::vector<core::Device>>;

  SnapshotWriter(std::string folder, std::string backendID, ServerIdentity server,
                 SnapshotWriterOptions options = {});
  // Writes what is pending, then stops the worker.
  ~SnapshotWriter();
  SnapshotWriter(const SnapshotWriter&) = delete;
  SnapshotWriter& operator=(const SnapshotWriter&) = delete;

  // The list as held now, current as of now. Nothing is written before the first list, so an
  // empty start never replaces a good snapshot. A null list is ignored. Any thread.
  void SetDevices(DeviceList devices);
  // The server's rooms; written with the next list (or at once when one was already given).
  void SetRooms(std::vector<core::Room> rooms);
  // The server as now known (its version, once asked), for the next write.
  void SetServer(ServerIdentity server);

  // Writes what is pending now, without waiting for the interval, and returns once it is on disk
  // (a write under way included) with the outcome of the last write (success before any).
  core::Result<> Flush();

  // How many files were written, and the last write's failure (for tests and diagnostics).
  uint64_t Writes() const;
  std::optional<core::Error> LastError() const;

 private:
  struct State {
    ServerIdentity server;
    core::Instant takenAt;
    DeviceList devices;
    std::shared_ptr<const std::vector<core::Room>> rooms;
  };
  void run();
  void markPendingLocked();
  core::Result<> write(const State& state) const;

  const std::string folder_;
  const std::string backendID_;
  const SnapshotWriterOptions options_;

  mutable std::mutex mu_;
  std::condition_variable wake_;
  std::condition_variable written_;
  State state_;
  bool pending_ = false;  // state_ changed since the last write began
  bool writing_ = false;
  bool stop_ = false;
  uint64_t flushAsked_ = 0;  // Flush calls so far
  uint64_t flushDone_ = 0;   // the Flush calls the last finished write covers
  uint64_t writes_ = 0;
  std::optional<core::Error> lastError_;
  core::Result<> lastOutcome_;
  // None before the first write, which goes at once: the steady clock counts from the machine's
  // start, so a zero time would hold the first write back for an interval after a boot.
  std::optional<std::chrono::steady_clock::time_point> lastWrite_;
  std::thread worker_;
};

}  // namespace velmo::snapshot
