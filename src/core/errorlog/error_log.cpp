/*
 * Keeps a bounded list of clock-stamped messages behind a shared_mutex, with readers on shared
 * locks and writers on unique ones. A suppression deadline, when set, makes Add drop messages
 * until it passes. Add, Clear and ClearSince copy the change callback under the lock and call it
 * after releasing it, so the callback can read the log.
 */
#include "errorlog/error_log.h"

#include <mutex>

namespace velmo::errorlog {

void ErrorLog::SetOnChange(std::function<void()> action) {
  std::unique_lock lock(mu_);
  onChange_ = std::move(action);
}

void ErrorLog::Add(const std::string& message) {
  std::function<void()> action;
  {
    std::unique_lock lock(mu_);
    const core::Instant now = clock_.Now();
    // A zero instant means no suppression. A suppressed message is dropped and no callback runs.
    if (!suppressUntil_.IsZero() && now.Before(suppressUntil_)) return;
    entries_.push_back(Entry{now, message});
    if (entries_.size() > kMaxEntries) {
      // Only the newest kMaxEntries are kept: on the 21st entry, the oldest one is erased.
      entries_.erase(entries_.begin(), entries_.end() - kMaxEntries);
    }
    action = onChange_;
  }
  if (action) action();
}

void ErrorLog::SuppressFor(std::chrono::nanoseconds d) {
  std::unique_lock lock(mu_);
  if (d <= std::chrono::nanoseconds::zero()) {
    // Add reads the zero instant as no suppression.
    suppressUntil_ = core::Instant();
  } else {
    suppressUntil_ = clock_.Now().Add(std::chrono::duration_cast<core::Instant::Duration>(d));
  }
}

void ErrorLog::Clear() {
  std::function<void()> action;
  {
    std::unique_lock lock(mu_);
    entries_.clear();
    action = onChange_;
  }
  if (action) action();
}

void ErrorLog::ClearSince(const core::Instant& t) {
  std::function<void()> action;
  size_t before = 0;
  size_t after = 0;
  {
    std::unique_lock lock(mu_);
    before = entries_.size();
    // Only entries strictly before t are kept, so an entry stamped exactly at t is removed.
    std::erase_if(entries_, [&](const Entry& e) { return !e.Time.Before(t); });
    after = entries_.size();
    action = onChange_;
  }
  // The callback runs only when something was removed, unlike Clear, which calls it even on an
  // empty log.
  if (after != before && action) action();
}

std::vector<Entry> ErrorLog::Entries() const {
  std::shared_lock lock(mu_);
  // Returns a copy, which the caller can use after the lock is released.
  return entries_;
}

bool ErrorLog::HasErrors() const {
  std::shared_lock lock(mu_);
  return !entries_.empty();
}

}  // namespace velmo::errorlog
