// A device's history as chart series: what a provider's graph operation answers, what the chart
// draws and what the command-line client prints.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/device.h"

namespace velmo::core {

enum class GraphRange { Day, Week, Month, Year };

// "day", "week", "month", "year".
std::string_view GraphRangeName(GraphRange range);
std::optional<GraphRange> ParseGraphRange(std::string_view name);

// One reading: seconds since the Unix epoch (the period's start for bars) and its value.
struct GraphPoint {
  int64_t time = 0;
  double value = 0;
  bool operator==(const GraphPoint&) const = default;
};

// A period's lowest and highest reading (a day of a month or year of temperatures).
struct GraphBand {
  int64_t time = 0;
  double low = 0, high = 0;
  bool operator==(const GraphBand&) const = default;
};

enum class GraphStyle {
  Line,  // a reading over time
  Step,  // a value that holds until the next one (setpoints)
  Bars,  // usage per period
};

// What a series shows; the chart names and colours it after this.
namespace graphkey {
inline constexpr std::string_view kTemperature = "temperature";
inline constexpr std::string_view kHumidity = "humidity";
inline constexpr std::string_view kPressure = "pressure";
inline constexpr std::string_view kSetpoint = "setpoint";
inline constexpr std::string_view kValue = "value";  // percentage, lux, air quality, custom
inline constexpr std::string_view kUsage = "usage";  // energy, gas, water, counters per period
inline constexpr std::string_view kPower = "power";
inline constexpr std::string_view kRain = "rain";
inline constexpr std::string_view kSpeed = "speed";
inline constexpr std::string_view kGust = "gust";
inline constexpr std::string_view kUV = "uv";
}  // namespace graphkey

struct GraphSeries {
  std::string key;  // graphkey
  std::string unit;
  GraphStyle style = GraphStyle::Line;
  std::vector<GraphPoint> points;  // in time order
  // Lines of a month or year: each period's lowest and highest where the server sends them, in
  // time order; the chart draws them as a band round the line of averages.
  std::vector<GraphBand> band;
  // Over the range: the server's own lowest, highest and average where it sends them (a day's
  // minimum and maximum in month rows), else worked out from the points. Absent without points.
  std::optional<double> min, max, avg;
  // Bars: the sum of the periods.
  std::optional<double> total;
};

// An empty series of this kind.
GraphSeries NewSeries(std::string_view key, std::string unit, GraphStyle style);

struct Graph {
  GraphRange range = GraphRange::Day;
  // Bars first when there are any; the chart draws at most two units (two axes).
  std::vector<GraphSeries> series;

  bool Empty() const;
};

// A year's daily bars become one bar per calendar month (local time), starting at its first day.
void MonthlyBars(Graph& graph);

// Fills min, max and avg (and total for bars) of each series from its points, leaving what is
// already set.
void FillGraphStats(Graph& graph);

// True when a device has a history chart at all (sensors and meters), and the ranges it offers:
// day, month and year for all; week only for meters and rain, as servers keep daily totals only
// for those.
bool HasGraph(const Device& device);
std::vector<GraphRange> GraphRangesFor(const Device& device);

}  // namespace velmo::core
