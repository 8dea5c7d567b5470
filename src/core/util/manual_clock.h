// A clock that only moves when told to, for deterministic time-driven behaviour.
#pragma once

#include <mutex>

#include "util/instant.h"

namespace velmo::core {

class ManualClock final : public Clock {
 public:
  explicit ManualClock(Instant start = Instant::FromCivil(2025, 11, 3, 10, 0, 0,
                                                          TimeZoneKind::Local))
      : now_(start) {}
  Instant Now() const override {
    std::lock_guard lock(mu_);
    return now_;
  }
  void Set(Instant t) {
    std::lock_guard lock(mu_);
    now_ = t;
  }
  void Advance(Instant::Duration d) {
    std::lock_guard lock(mu_);
    now_ = now_.Add(d);
  }

 private:
  mutable std::mutex mu_;
  Instant now_;
};

}  // namespace velmo::core
