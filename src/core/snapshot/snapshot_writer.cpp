/*
 * Runs one worker thread that writes the latest handed-over state to the backend's snapshot file.
 * Setters only swap shared pointers under mu_ and raise pending_; the worker copies state_, writes
 * outside the lock and records the outcome. Flush calls take ascending tickets in flushAsked_, and
 * the worker advances flushDone_ to the tickets each finished write covers. The destructor flushes
 * before stopping, so pending changes reach disk.
 */
#include "snapshot_writer.h"

#include <algorithm>
#include <utility>

#include "snapshot/snapshot_file.h"
#include "util/log.h"

namespace velmo::snapshot {

using Clock = std::chrono::steady_clock;

SnapshotWriter::SnapshotWriter(std::string folder, std::string backendID, ServerIdentity server,
                               SnapshotWriterOptions options)
    : folder_(std::move(folder)), backendID_(std::move(backendID)), options_(options) {
  state_.server = std::move(server);
  // An empty room list from the start, so write can always dereference rooms even when SetRooms
  // was never called.
  state_.rooms = std::make_shared<const std::vector<core::Room>>();
  worker_ = std::thread([this] { run(); });
}

SnapshotWriter::~SnapshotWriter() {
  (void)Flush();
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

void SnapshotWriter::markPendingLocked() {
  // Before the first device list, room and server changes are only stored; they go out with that
  // list.
  if (!state_.devices) return;
  // Already pending, the worker waits for the write's time and needs no wake-up (a push can come
  // many times a second).
  if (pending_) return;
  pending_ = true;
  wake_.notify_all();
}

void SnapshotWriter::SetDevices(DeviceList devices) {
  if (!devices) return;
  // The time is read before taking the lock, so a slow clock does not hold up other callers.
  const core::Instant now = options_.clock ? options_.clock->Now() : core::Instant::Now();
  std::lock_guard lock(mu_);
  state_.devices = std::move(devices);
  state_.takenAt = now;
  markPendingLocked();
}

void SnapshotWriter::SetRooms(std::vector<core::Room> rooms) {
  auto shared = std::make_shared<const std::vector<core::Room>>(std::move(rooms));
  std::lock_guard lock(mu_);
  state_.rooms = std::move(shared);
  markPendingLocked();
}

void SnapshotWriter::SetServer(ServerIdentity server) {
  std::lock_guard lock(mu_);
  state_.server = std::move(server);
  markPendingLocked();
}

core::Result<> SnapshotWriter::Flush() {
  std::unique_lock lock(mu_);
  // When nothing is pending or being written there is nothing to wait for, so it returns at once,
  // and before any write that is success.
  if (!pending_ && !writing_) return lastOutcome_;
  const uint64_t ticket = ++flushAsked_;
  wake_.notify_all();
  // Waits until the worker has finished a write that began after this ticket was taken, or has
  // found nothing left pending.
  written_.wait(lock, [&] { return flushDone_ >= ticket; });
  return lastOutcome_;
}

uint64_t SnapshotWriter::Writes() const {
  std::lock_guard lock(mu_);
  return writes_;
}

std::optional<core::Error> SnapshotWriter::LastError() const {
  std::lock_guard lock(mu_);
  return lastError_;
}

core::Result<> SnapshotWriter::write(const State& state) const {
  auto bytes = EncodeSnapshot(state.server, state.takenAt, *state.devices, *state.rooms);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return WriteSnapshotBytes(folder_, backendID_, *bytes);
}

void SnapshotWriter::run() {
  std::unique_lock lock(mu_);
  for (;;) {
    // A Flush is outstanding when a ticket was handed out that no write covers yet.
    const bool flushing = flushAsked_ > flushDone_;
    if (pending_ && (flushing || stop_)) {
      // Written below, at once.
    } else if (pending_) {
      if (lastWrite_ && Clock::now() < *lastWrite_ + options_.minInterval) {
        // A Flush or stop notifies wake_ and ends this wait early; the loop then checks again from
        // the top.
        wake_.wait_until(lock, *lastWrite_ + options_.minInterval);
        continue;
      }
    } else {
      // Nothing pending: every Flush so far is served by the write that just ended.
      flushDone_ = flushAsked_;
      written_.notify_all();
      if (stop_) return;
      wake_.wait(lock);
      continue;
    }
    // Copies the shared pointers only; setters called during the write raise pending_ again, and
    // the next round writes that state.
    const State state = state_;
    // Tickets taken after this copy are not covered, because their changes may be missing from it.
    // Example: ticket 3 is taken during a write covering 2, so flushDone_ becomes 2 and ticket 3
    // waits for the next round.
    const uint64_t covers = flushAsked_;
    pending_ = false;
    writing_ = true;
    lock.unlock();
    auto outcome = write(state);
    if (!outcome) {
      core::Logf("WARN: istantanea del backend %s non salvata: %v", backendID_, outcome.error());
    }
    lock.lock();
    writing_ = false;
    // Set after failures too, so retries are spaced by minInterval like successful writes.
    lastWrite_ = Clock::now();
    // Counts every attempt, failed ones included.
    ++writes_;
    if (outcome) {
      lastError_.reset();
    } else {
      lastError_ = outcome.error();
    }
    lastOutcome_ = std::move(outcome);
    flushDone_ = std::max(flushDone_, covers);
    written_.notify_all();
  }
}

}  // namespace velmo::snapshot
