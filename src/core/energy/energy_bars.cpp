/*
 * Cuts a device's history down to the current day or month. It keeps only the first bars series
 * and drops points before the local start of the period. It can rescale the series to a requested
 * unit, then recomputes the stats with FillGraphStats.
 */
#include "energy/energy_bars.h"

#include <algorithm>

#include "energy/energy_units.h"

namespace velmo::core {

namespace {

int64_t Seconds(const Instant& t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.Time().time_since_epoch()).count();
}

}  // namespace

GraphRange GraphRangeFor(EnergyPeriod period) {
  return period == EnergyPeriod::TodayByHour ? GraphRange::Day : GraphRange::Month;
}

Graph EnergyBars(const Graph& graph, EnergyPeriod period, const Instant& now,
                 std::string_view unit) {
  Graph out;
  out.range = graph.range;
  auto bars = std::ranges::find(graph.series, GraphStyle::Bars, &GraphSeries::style);
  if (bars == graph.series.end()) return out;

  const CivilTime c = now.In(TimeZoneKind::Local).Civil();
  // Example: at 14:30 on the 17th, TodayByHour starts at the 17th 00:00 local time and MonthByDay
  // at the 1st 00:00, both in epoch seconds.
  const int day = period == EnergyPeriod::TodayByHour ? c.day : 1;
  const int64_t from =
      Seconds(Instant::FromCivil(c.year, c.month, day, 0, 0, 0, TimeZoneKind::Local));

  GraphSeries s = NewSeries(bars->key, bars->unit, GraphStyle::Bars);
  double factor = 1;
  // A conversion UnitFactor does not know leaves the series in its own unit with factor 1.
  if (!unit.empty() && unit != bars->unit) {
    if (auto f = UnitFactor(bars->unit, unit)) {
      factor = *f;
      s.unit = std::string(unit);
    }
  }
  for (const GraphPoint& p : bars->points) {
    if (p.time >= from) s.points.push_back({p.time, p.value * factor});
  }
  out.series.push_back(std::move(s));
  FillGraphStats(out);
  return out;
}

}  // namespace velmo::core
