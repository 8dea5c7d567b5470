// The last 20 background error messages, shown on demand behind the footer's warning button.
#pragma once

#include <chrono>
#include <functional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "util/instant.h"

namespace velmo::errorlog {

struct Entry {
  core::Instant Time;
  std::string Message;
};

class ErrorLog {
 public:
  static constexpr size_t kMaxEntries = 20;

  explicit ErrorLog(const core::Clock& clock = core::SystemClock()) : clock_(clock) {}

  // The action runs after every change, outside the lock, on the changing thread.
  void SetOnChange(std::function<void()> action);
  void Add(const std::string& message);
  // Drops messages added before now + d; 0 or below ends any suppression.
  void SuppressFor(std::chrono::nanoseconds d);
  void Clear();
  // Removes the entries at or after `t`.
  void ClearSince(const core::Instant& t);
  std::vector<Entry> Entries() const;
  bool HasErrors() const;

 private:
  const core::Clock& clock_;
  mutable std::shared_mutex mu_;
  std::vector<Entry> entries_;
  std::function<void()> onChange_;
  core::Instant suppressUntil_;
};

}  // namespace velmo::errorlog
