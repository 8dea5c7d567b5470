// The bars the energy overview draws for a part's device: today by hour and this month by day,
// cut from the device's day and month history (the provider's graph operation).
#pragma once

#include <string_view>

#include "models/graph.h"
#include "util/instant.h"

namespace velmo::core {

enum class EnergyPeriod {
  TodayByHour,  // from a Day graph: the hours since midnight
  MonthByDay,   // from a Month graph: the days since the first of the month
};

// The graph range to ask the provider for.
GraphRange GraphRangeFor(EnergyPeriod period);

// The usage bars of `graph` (the first bars series) that fall in the period around `now` (local
// time), in `unit` when given and convertible (water "L" from "m³", energy "kWh" from "Wh"),
// with min, max, avg and total worked out again. The result has the graph's range and that one
// series, or no series when the graph has no bars: the history chart draws it as it is.
Graph EnergyBars(const Graph& graph, EnergyPeriod period, const Instant& now,
                 std::string_view unit = {});

}  // namespace velmo::core
