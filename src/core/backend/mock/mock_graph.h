// The demo's history charts: plausible series made up from a device's type and reading, the
// same for the same device, range and moment (tests use a manual clock).
#pragma once

#include "models/graph.h"
#include "util/error.h"

namespace velmo::mock {

// Day: 288 five-minute readings (hourly bars for meters) up to `now`; week, month: one value per
// day; year: one per day, bars added up per month. Fails for devices without a chart, and for
// a week of anything but a meter or rain, as a server does.
[[nodiscard]] core::Result<core::Graph> generateMockGraph(const core::Device& device,
                                                          core::GraphRange range,
                                                          const core::Instant& now);

}  // namespace velmo::mock
