/*
 * Names and parses chart ranges, builds empty series, merges daily bars into months, fills series
 * statistics and decides which devices have a chart and which ranges they offer. FillGraphStats
 * works from whatever points a series holds. Run after MonthlyBars, it gives averages per month;
 * run before, it gives averages per day.
 */
#include "models/graph.h"

#include <algorithm>
#include <array>

namespace velmo::core {

namespace {
// The index order must match the GraphRange enum, because both range functions cast between index
// and enum value.
constexpr std::array<std::string_view, 4> kRangeNames{"day", "week", "month", "year"};

// Meters and rain are the only devices offered a week range.
bool IsMeter(std::string_view type) {
  return type == types::kEnergyMeter || type == types::kPowerMeter || type == types::kSolar ||
         type == types::kSensorRain;
}
}  // namespace

std::string_view GraphRangeName(GraphRange range) {
  return kRangeNames[static_cast<size_t>(range)];
}

std::optional<GraphRange> ParseGraphRange(std::string_view name) {
  for (size_t i = 0; i < kRangeNames.size(); ++i) {
    // The match is exact and case-sensitive; an unknown name gives nullopt.
    if (kRangeNames[i] == name) return static_cast<GraphRange>(i);
  }
  return std::nullopt;
}

GraphSeries NewSeries(std::string_view key, std::string unit, GraphStyle style) {
  GraphSeries s;
  s.key = key;
  s.unit = std::move(unit);
  s.style = style;
  return s;
}

// A graph with no series at all also counts as empty.
bool Graph::Empty() const {
  return std::all_of(series.begin(), series.end(),
                     [](const GraphSeries& s) { return s.points.empty(); });
}

void MonthlyBars(Graph& graph) {
  for (GraphSeries& s : graph.series) {
    // Only bar series are merged; lines and steps keep their points.
    if (s.style != GraphStyle::Bars) continue;
    std::vector<GraphPoint> months;
    int lastKey = -1;
    for (const GraphPoint& p : s.points) {
      const Instant t(Instant::TimePoint(std::chrono::seconds(p.time)), TimeZoneKind::Local);
      const CivilTime c = t.Civil();
      // The key is unique per calendar month; March 2024 gives 2024*12+3 = 24291. Points must be
      // in time order, because a month met again after another has started opens a new bar.
      const int key = c.year * 12 + c.month;
      if (key != lastKey) {
        // Each month's bar is stamped at local midnight on its first day.
        const Instant first = Instant::FromCivil(c.year, c.month, 1, 0, 0, 0, TimeZoneKind::Local);
        months.push_back(
            {std::chrono::duration_cast<std::chrono::seconds>(first.Time().time_since_epoch())
                 .count(),
             0});
        lastKey = key;
      }
      // Each point's value is added to the bar of its month.
      months.back().value += p.value;
    }
    s.points = std::move(months);
  }
}

void FillGraphStats(Graph& graph) {
  for (GraphSeries& s : graph.series) {
    // A series without points keeps its statistics unset.
    if (s.points.empty()) continue;
    double lo = s.points.front().value, hi = lo, sum = 0;
    for (const GraphPoint& p : s.points) {
      lo = std::min(lo, p.value);
      hi = std::max(hi, p.value);
      sum += p.value;
    }
    // Only unset fields are filled, so values the server sent are kept.
    if (!s.min) s.min = lo;
    if (!s.max) s.max = hi;
    if (!s.avg) s.avg = sum / static_cast<double>(s.points.size());
    if (s.style == GraphStyle::Bars && !s.total) s.total = sum;
  }
}

bool HasGraph(const Device& device) {
  const std::string_view t = device.Type;
  return t == types::kSensorTemp || t == types::kSensorHumidity || t == types::kSensorAir ||
         t == types::kSensorPressure || t == types::kSensorRain || t == types::kSensorWind ||
         t == types::kSensorUV || t == types::kSensorLux || t == types::kSensorVisibility ||
         t == types::kPowerMeter || t == types::kEnergyMeter || t == types::kSolar ||
         t == types::kThermostat || t == types::kSensor;
}

std::vector<GraphRange> GraphRangesFor(const Device& device) {
  if (!HasGraph(device)) return {};
  // Meters get all four ranges; every other charted device gets day, month and year.
  if (IsMeter(device.Type)) {
    return {GraphRange::Day, GraphRange::Week, GraphRange::Month, GraphRange::Year};
  }
  return {GraphRange::Day, GraphRange::Month, GraphRange::Year};
}

}  // namespace velmo::core
