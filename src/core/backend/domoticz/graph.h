// History charts from the server's graph command. Internal to the Domoticz provider.
#pragma once

#include <optional>
#include <string>

#include "backend/domoticz/json_answer.h"
#include "models/graph.h"

namespace velmo::domoticz {

// How a device's history is asked for and read.
enum class GraphSource {
  Temp,        // sensor=temp: te/tm/ta temperature, hu humidity, ba pressure
  Setpoint,    // sensor=temp of a setpoint device: te is the setpoint
  Percentage,  // sensor=Percentage: v, or v_min/v_max/v_avg per day
  Energy,      // sensor=counter of a kWh meter, day with method=1: v power (W) and eu Wh per hour
  P1,          // sensor=counter of a P1 electricity meter: v1+v2 (W by day, kWh per day)
  Meter,       // sensor=counter of gas, water and other meters: v per period
  Reading,     // sensor=counter of Usage, Lux, Air Quality and General readings: one line
  Rain,        // sensor=rain: mm per period
  Wind,        // sensor=wind: sp speed, gu gust
  UV,          // sensor=uv: uvi
};

struct GraphPlan {
  GraphSource source = GraphSource::Temp;
  core::GraphRange range = core::GraphRange::Day;
  std::string unit;  // the device's unit for the main series; empty: the kind's usual one
};

// The plan for a device (from its server type and subtype); nullopt when the server keeps no
// chart for it.
std::optional<GraphPlan> graphPlanFor(const core::Device& device, core::GraphRange range);
// The `sensor` parameter of the request, and whether it asks for the 5-minute power view.
std::string_view graphSensor(GraphSource source);
bool graphMethod1(const GraphPlan& plan);

// Reads a graph answer. Rows whose date does not read are skipped, and so are single values
// that are absent or not numbers (text that is not a whole number is not read as zero): one
// odd value costs only its point. Fails when the answer is not an object or "result" is not a
// list; an answer without "result" is an empty graph.
[[nodiscard]] core::Result<core::Graph> decodeGraph(json::element root, const GraphPlan& plan);

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM" or "YYYY-MM-DD HH:MM:SS" in the local zone, as seconds since
// the epoch; nullopt for anything else.
std::optional<int64_t> parseGraphDate(std::string_view text);

}  // namespace velmo::domoticz
