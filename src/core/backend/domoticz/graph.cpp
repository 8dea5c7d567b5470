// History charts: which graph request a device needs, and reading its answer into series.
#include "backend/domoticz/graph.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

#include "backend/domoticz/answer.h"
#include "backend/domoticz/device_decoding.h"
#include "backend/domoticz/domoticz_device.h"
#include "backend/domoticz/domoticz_provider.h"

namespace velmo::domoticz {

using core::Graph;
using core::GraphBand;
using core::GraphPoint;
using core::GraphRange;
using core::GraphSeries;
using core::GraphStyle;
using core::NewSeries;
using core::Result;
namespace graphkey = core::graphkey;

namespace {

// An absent key gives an empty view, which matches no type in graphPlanFor, so such a device gets
// no plan.
std::string_view MetaText(const core::Device& d, std::string_view key) {
  const std::string* t = core::TextOf(d.Metadata, key);
  return t ? std::string_view(*t) : std::string_view();
}

// Meters whose history is usage per period.
bool IsMeterSubType(std::string_view type, std::string_view sub) {
  // "P1 Smart Meter" matches whatever its subtype is; graphPlanFor tests its "Energy" subtype and
  // "kWh" devices earlier, so only the rest reach Meter.
  if (type == "RFXMeter" || type == "YouLess Meter" || type == "Counter Incremental" ||
      type == "P1 Smart Meter" || type == "kWh") {
    return true;
  }
  return type == "General" && (sub == "kWh" || sub == "Managed Counter" ||
                               sub == "Counter Incremental" || sub == "Counter");
}

// Reads exactly "N" digits at `at`.
bool Digits(std::string_view s, size_t at, size_t n, int& out) {
  // The bounds test comes first, so a short string fails instead of reading past its end;
  // Digits("2024-05-01", 5, 2) sets out to 5.
  if (at + n > s.size()) return false;
  out = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// A number, or text that is wholly a finite decimal number.
std::optional<double> Number(json::element e) {
  // Text goes through from_chars, so a leading '+', spaces or a unit make it unreadable, and "inf"
  // or "nan" are refused by the finiteness test below.
  double d = 0;
  switch (e.type()) {
    case json::element_type::DOUBLE:
      d = e.get_double().value_unsafe();
      break;
    case json::element_type::INT64:
      d = static_cast<double>(e.get_int64().value_unsafe());
      break;
    case json::element_type::UINT64:
      d = static_cast<double>(e.get_uint64().value_unsafe());
      break;
    case json::element_type::STRING: {
      std::string_view t = e.get_string().value_unsafe();
      if (t.empty()) return std::nullopt;
      auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
      if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
      break;
    }
    default:
      return std::nullopt;
  }
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

// One row of the answer: its time and its fields.
struct Row {
  int64_t time = 0;
  json::object fields;
  std::optional<double> get(std::string_view key) const {
    auto e = json::Find(fields, key);
    if (!e) return std::nullopt;
    return Number(*e);
  }
};

// A missing value leaves a gap in the series instead of a 0 point.
void Add(GraphSeries& s, int64_t time, std::optional<double> v) {
  if (v) s.points.push_back(GraphPoint{time, *v});
}

// The lowest of `minKey` and the highest of `maxKey` over the rows, when any row has them.
void ServerStats(GraphSeries& s, const std::vector<Row>& rows, std::string_view minKey,
                 std::string_view maxKey) {
  for (const Row& r : rows) {
    // The first value found seeds the statistic: rows with tm 3 and then 1 leave min at 1.
    if (auto v = r.get(minKey)) s.min = s.min ? std::min(*s.min, *v) : *v;
    if (auto v = r.get(maxKey)) s.max = s.max ? std::max(*s.max, *v) : *v;
  }
}

// One missing field counts as 0 (v1 200 with no v2 gives 200); only when both are missing does the
// row get no point.
std::optional<double> Sum(const Row& r, std::string_view a, std::string_view b) {
  auto x = r.get(a), y = r.get(b);
  if (!x && !y) return std::nullopt;
  return x.value_or(0) + y.value_or(0);
}

// Usage per clock hour (kWh) from power readings (W), each reading standing for the time since
// the one before it (at most an hour).
GraphSeries HourlyEnergy(const GraphSeries& power) {
  // Each interval between consecutive points is credited to the whole epoch hour its earlier point
  // lies in, at the later point's power. Example: 1000 W at t=3300 then 1200 W at t=3600 gives dt
  // 300 and adds 1200*300/3600 = 100 Wh to hour 0. Gaps are capped at 3600 s, and a step back or a
  // repeated time adds nothing.
  GraphSeries bars = NewSeries(graphkey::kUsage, "kWh", GraphStyle::Bars);
  std::map<int64_t, double> wh;
  for (size_t i = 1; i < power.points.size(); ++i) {
    const int64_t dt = std::min<int64_t>(power.points[i].time - power.points[i - 1].time, 3600);
    if (dt <= 0) continue;
    const int64_t start = power.points[i - 1].time;
    wh[start - start % 3600] += power.points[i].value * static_cast<double>(dt) / 3600.0;
  }
  for (const auto& [hour, v] : wh)
    bars.points.push_back({hour, v / 1000.0});
  return bars;
}

std::string UnitOr(const std::string& unit, std::string_view fallback) {
  return unit.empty() ? std::string(fallback) : unit;
}

// The meter's unit from the answer's ValueUnits, the device's unit or the meter kind.
std::string MeterUnit(json::object top, const GraphPlan& plan) {
  // Only a non-empty text ValueUnits counts; any other value falls back to the plan's unit, which
  // may be empty.
  if (auto e = json::Find(top, "ValueUnits")) {
    std::string_view t;
    if (e->get(t) == simdjson::SUCCESS && !t.empty()) return std::string(t);
  }
  return UnitOr(plan.unit, "");
}

}  // namespace

// Accepts "YYYY-MM-DD", "YYYY-MM-DD HH:MM" and "YYYY-MM-DD HH:MM:SS" as local time and returns
// epoch seconds; "2024-05-01 13:05" gives 13:05:00. Other lengths or separators give nothing.
std::optional<int64_t> parseGraphDate(std::string_view s) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  if (!Digits(s, 0, 4, y) || s.size() < 10 || s[4] != '-' || !Digits(s, 5, 2, mo) || s[7] != '-' ||
      !Digits(s, 8, 2, d)) {
    return std::nullopt;
  }
  if (s.size() != 10) {
    if (s.size() < 16 || s[10] != ' ' || !Digits(s, 11, 2, h) || s[13] != ':' ||
        !Digits(s, 14, 2, mi)) {
      return std::nullopt;
    }
    if (s.size() != 16 && (s.size() != 19 || s[16] != ':' || !Digits(s, 17, 2, sec))) {
      return std::nullopt;
    }
  }
  // Fields are parsed from digits only, so none can be negative; day 31 is accepted for every
  // month.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 59) return std::nullopt;
  // The clock counts nanoseconds in 64 bits: years past 2262 do not fit, and no reading is that
  // far off anyway.
  if (y < 1970 || y > 2200) return std::nullopt;
  const core::Instant t = core::Instant::FromCivil(y, mo, d, h, mi, sec, core::TimeZoneKind::Local);
  return std::chrono::duration_cast<std::chrono::seconds>(t.Time().time_since_epoch()).count();
}

// The branches are tested in order, and earlier ones win: General/Barometer is Temp and
// General/kWh is Energy before the catch-all General of Reading.
std::optional<GraphPlan> graphPlanFor(const core::Device& device, GraphRange range) {
  const std::string_view type = MetaText(device, core::meta::kDomoticzType);
  const std::string_view sub = MetaText(device, core::meta::kSubType);
  GraphPlan plan;
  plan.range = range;
  plan.unit = device.Unit;
  if (type == "Setpoint" || (type == "Thermostat" && sub == "SetPoint")) {
    plan.source = GraphSource::Setpoint;
  } else if (type.starts_with("Temp") || type == "Humidity" ||
             (type == "General" && sub == "Barometer")) {
    plan.source = GraphSource::Temp;
  } else if (type == "General" && (sub == "Percentage" || sub == "Custom Sensor")) {
    // The server keeps custom sensors in the percentage log.
    plan.source = GraphSource::Percentage;
  } else if (type == "P1 Smart Meter" && sub == "Energy") {
    plan.source = GraphSource::P1;
  } else if ((type == "General" && sub == "kWh") || type == "kWh") {
    plan.source = GraphSource::Energy;
  } else if (IsMeterSubType(type, sub)) {
    plan.source = GraphSource::Meter;
    // Gas meters carry no unit of their own; other meters by what they count.
    if (plan.unit.empty()) {
      // An absent switch type reads as 0; the values 1 and 2, or a P1 meter, give m³, and any
      // other gives kWh.
      const int64_t kind = core::IntOf(device.Metadata, core::meta::kSwitchTypeVal).value_or(0);
      plan.unit = (type == "P1 Smart Meter" || kind == 1 || kind == 2) ? "m³" : "kWh";
    }
  } else if (type == "Usage" || type == "Lux" || type == "Air Quality" || type == "General" ||
             type == "Current") {
    plan.source = GraphSource::Reading;
  } else if (type == "Rain") {
    plan.source = GraphSource::Rain;
  } else if (type == "Wind") {
    plan.source = GraphSource::Wind;
  } else if (type == "UV") {
    plan.source = GraphSource::UV;
  } else {
    return std::nullopt;
  }
  // The server keeps a week only for meters and rain.
  const bool weekly = plan.source == GraphSource::Energy || plan.source == GraphSource::P1 ||
                      plan.source == GraphSource::Meter || plan.source == GraphSource::Rain;
  // A week of any other source gives no plan, which GetDeviceGraph turns into NotSupported.
  if (range == GraphRange::Week && !weekly) return std::nullopt;
  return plan;
}

// Energy, P1, Meter and Reading all fall to the default and ask for "counter".
std::string_view graphSensor(GraphSource source) {
  switch (source) {
    case GraphSource::Temp:
    case GraphSource::Setpoint:
      return "temp";
    case GraphSource::Percentage:
      return "Percentage";
    case GraphSource::Rain:
      return "rain";
    case GraphSource::Wind:
      return "wind";
    case GraphSource::UV:
      return "uv";
    default:
      return "counter";
  }
}

// Only Energy by day sends method=1, whose answer mixes power rows with hourly "eu" rows, as
// decodeGraph's Energy branch expects.
bool graphMethod1(const GraphPlan& plan) {
  return plan.source == GraphSource::Energy && plan.range == GraphRange::Day;
}

Result<Graph> decodeGraph(json::element root, const GraphPlan& plan) {
  auto elements = resultElements(root);
  if (!elements) return std::unexpected(elements.error());
  const json::object top = json::ObjectOf(root);

  std::vector<Row> rows;
  rows.reserve(elements->size());
  for (json::element e : *elements) {
    json::object o;
    // Elements that are not objects, lack a text "d", or carry a date parseGraphDate refuses are
    // dropped without error.
    if (e.get(o) != simdjson::SUCCESS) continue;
    auto d = json::Find(o, "d");
    std::string_view text;
    if (!d || d->get(text) != simdjson::SUCCESS) continue;
    if (auto t = parseGraphDate(text)) rows.push_back(Row{*t, o});
  }

  const bool day = plan.range == GraphRange::Day;
  Graph g;
  g.range = plan.range;
  // By day a row's dayField is read; for longer ranges avgField, else the middle of minField and
  // maxField, with the pair also kept as a band. Example: no ta, tm 12 and te 20 give a point at
  // 16 and a band 12..20. An empty minField turns off the fallback, the band and ServerStats.
  auto line = [&](std::string_view key, std::string unit, std::string_view dayField,
                  std::string_view avgField, std::string_view minField, std::string_view maxField,
                  GraphStyle style = GraphStyle::Line) {
    GraphSeries s = NewSeries(key, std::move(unit), style);
    for (const Row& r : rows) {
      auto v = day ? r.get(dayField) : r.get(avgField);
      // Readings with only a day's lowest and highest: their middle.
      if (!day && !v && !minField.empty()) {
        auto lo = r.get(minField), hi = r.get(maxField);
        if (lo && hi) v = (*lo + *hi) / 2;
      }
      Add(s, r.time, v);
      if (!day && !minField.empty()) {
        auto lo = r.get(minField), hi = r.get(maxField);
        if (lo && hi) s.band.push_back(GraphBand{r.time, std::min(*lo, *hi), std::max(*lo, *hi)});
      }
    }
    if (!day && !minField.empty()) ServerStats(s, rows, minField, maxField);
    // Series with no points are dropped, so a plain thermometer yields no humidity or pressure
    // series.
    if (!s.points.empty()) g.series.push_back(std::move(s));
  };
  auto bars = [&](std::string_view field, std::string unit) {
    GraphSeries s = NewSeries(graphkey::kUsage, std::move(unit), GraphStyle::Bars);
    for (const Row& r : rows)
      Add(s, r.time, r.get(field));
    if (!s.points.empty()) g.series.push_back(std::move(s));
  };

  switch (plan.source) {
    case GraphSource::Temp:
      // For ranges longer than a day, "te" serves as the day's highest; by day it is the reading
      // itself.
      line(graphkey::kTemperature, UnitOr(plan.unit, "°C"), "te", "ta", "tm", "te");
      line(graphkey::kHumidity, "%", "hu", "hu", "", "");
      line(graphkey::kPressure, "hPa", "ba", "ba", "", "");
      break;
    case GraphSource::Setpoint:
      line(graphkey::kSetpoint, UnitOr(plan.unit, "°C"), "te", "ta", "tm", "te", GraphStyle::Step);
      break;
    case GraphSource::Percentage:
      line(graphkey::kValue, UnitOr(plan.unit, "%"), "v", "v_avg", "v_min", "v_max");
      break;
    case GraphSource::Energy:
      if (day) {
        // The 5-minute power rows and the hourly "eu" rows come mixed in one list.
        GraphSeries usage = NewSeries(graphkey::kUsage, "kWh", GraphStyle::Bars);
        GraphSeries power = NewSeries(graphkey::kPower, "W", GraphStyle::Line);
        for (const Row& r : rows) {
          // A row with "eu" becomes a usage bar in kWh (450 gives 0.45); any other row gives a
          // power point from "v".
          if (auto eu = r.get("eu")) {
            usage.points.push_back({r.time, *eu / 1000.0});
          } else {
            Add(power, r.time, r.get("v"));
          }
        }
        if (!usage.points.empty()) g.series.push_back(std::move(usage));
        if (!power.points.empty()) g.series.push_back(std::move(power));
      } else {
        bars("v", "kWh");
      }
      break;
    case GraphSource::P1: {
      // By day v1+v2 is a power line in W, and its hourly energy bars go into the graph ahead of
      // it; for longer ranges v1+v2 is a single series of kWh bars.
      GraphSeries s = NewSeries(day ? graphkey::kPower : graphkey::kUsage, day ? "W" : "kWh",
                                day ? GraphStyle::Line : GraphStyle::Bars);
      for (const Row& r : rows)
        Add(s, r.time, Sum(r, "v1", "v2"));
      if (day) {
        GraphSeries usage = HourlyEnergy(s);
        if (!usage.points.empty()) g.series.push_back(std::move(usage));
      }
      if (!s.points.empty()) g.series.push_back(std::move(s));
      break;
    }
    case GraphSource::Meter:
      // By day, "mu" of a water meter is in raw counter ticks: only "v" is read.
      bars("v", MeterUnit(top, plan));
      break;
    case GraphSource::Reading: {
      // The field depends on the reading: whichever the rows carry.
      std::string_view field = "v";
      // The first of lux, co2 and u that any row carries is used: the bare name by day, otherwise
      // name_max (a week with "co2_max" reads co2_avg, co2_min, co2_max). When none is found, "v"
      // is used.
      for (std::string_view f : {"lux", "co2", "u"}) {
        const bool has = std::any_of(rows.begin(), rows.end(), [&](const Row& r) {
          return json::Find(r.fields, day ? f : std::string(f) + "_max").has_value();
        });
        if (has) {
          field = f;
          break;
        }
      }
      const std::string f(field);
      line(graphkey::kValue, MeterUnit(top, plan), f, f + "_avg", f + "_min", f + "_max");
      break;
    }
    case GraphSource::Rain:
      bars("mm", "mm");
      break;
    case GraphSource::Wind:
      line(graphkey::kSpeed, UnitOr(plan.unit, "m/s"), "sp", "sp", "", "");
      line(graphkey::kGust, UnitOr(plan.unit, "m/s"), "gu", "gu", "", "");
      break;
    case GraphSource::UV:
      line(graphkey::kUV, "UVI", "uvi", "uvi", "", "");
      break;
  }
  // Stable, so points with the same time keep the answer's order.
  for (GraphSeries& s : g.series) {
    std::stable_sort(s.points.begin(), s.points.end(),
                     [](const GraphPoint& a, const GraphPoint& b) { return a.time < b.time; });
  }
  if (plan.range == GraphRange::Year) core::MonthlyBars(g);
  core::FillGraphStats(g);
  return g;
}

Result<Graph> DomoticzProvider::GetDeviceGraph(const core::Context& ctx, const core::Device& device,
                                               GraphRange range) {
  auto plan = graphPlanFor(device, range);
  // A scene's ID is refused even when its type would have a plan.
  if (!plan || isSceneID(device.ID)) {
    return core::Fail(core::ErrorKind::NotSupported,
                      core::Format("grafico %s non disponibile per %s", core::GraphRangeName(range),
                                   device.Name));
  }
  net::QueryParams params{{"type", "command"},
                          {"param", "graph"},
                          {"sensor", std::string(graphSensor(plan->source))},
                          {"idx", device.ID},
                          {"range", std::string(core::GraphRangeName(range))}};
  if (graphMethod1(*plan)) params["method"] = "1";
  auto answer = exchange(ctx, params);
  if (!answer) return std::unexpected(std::move(answer.error()));
  // A body that did not parse fails as a bad answer, like a decoding failure below.
  if (!answer->root) return failBadAnswer("errore parsing grafico: %w", answer->root.error());
  auto graph = decodeGraph(*answer->root, *plan);
  if (!graph) return failBadAnswer("errore parsing grafico: %w", graph.error());
  return graph;
}

}  // namespace velmo::domoticz
