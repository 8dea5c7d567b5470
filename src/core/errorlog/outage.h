// Which failed reads are one outage: the error list keeps one entry for each outage and each new
// way it fails, however often the reads fail and however their messages word the timings
// ("after 0 ms", "after 3 ms", "with 0 bytes received").
#pragma once

#include <string>
#include <string_view>

#include "util/instant.h"

namespace velmo::errorlog {

// How a backend is failing, as the connection status tells it.
enum class OutageKind { Unreachable, LoginRefused };

// `message` with its measured figures (durations, byte counts) written as "#": two reports of one
// failure read the same.
std::string WithoutTimings(std::string_view message);

class OutageTracker {
 public:
  // True when a failure of `backend`, down since `since`, is not yet listed: the first failure,
  // another backend, another start, another kind or another message once its timings are left
  // out.
  bool IsNew(std::string_view backend, const core::Instant& since, OutageKind kind,
             std::string_view message);
  // The backend works again: its next failure is a new outage.
  void Ended();

 private:
  std::string key_;
  bool open_ = false;
};

}  // namespace velmo::errorlog
