// Which failed reads are one outage: the error list keeps one entry for each, however often the
// reads fail and however their messages word the timings ("after 0 ms", "after 3 ms").
#pragma once

#include <string>
#include <string_view>

#include "util/instant.h"

namespace velmo::errorlog {

// How a backend is failing, as the connection status tells it.
enum class OutageKind { Unreachable, LoginRefused };

class OutageTracker {
 public:
  // True when a failure of `backend`, down since `since`, begins an outage not yet listed: the
  // first failure, another backend, another start or another kind (a refused login after an
  // unreachable server). The message's words never make a new one.
  bool IsNew(std::string_view backend, const core::Instant& since, OutageKind kind);
  // The backend works again: its next failure is a new outage.
  void Ended();

 private:
  std::string backend_;
  core::Instant since_;
  OutageKind kind_ = OutageKind::Unreachable;
  bool open_ = false;
};

}  // namespace velmo::errorlog
