#include "errorlog/outage.h"

namespace velmo::errorlog {

bool OutageTracker::IsNew(std::string_view backend, const core::Instant& since, OutageKind kind) {
  const bool same = open_ && backend_ == backend && since_ == since && kind_ == kind;
  backend_ = backend;
  since_ = since;
  kind_ = kind;
  open_ = true;
  return !same;
}

void OutageTracker::Ended() {
  open_ = false;
}

}  // namespace velmo::errorlog
