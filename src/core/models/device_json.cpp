/*
 * Turns the model records into nlohmann ordered_json objects, which keep keys in the order they
 * are assigned here. Each ToJson builds its object key by key and hands nested parts to the other
 * overloads: a Value goes through the variant visitor, metadata entries go through that same
 * visitor, and instants go through TimeJson as RFC 3339 text. Missing data becomes JSON null: the
 * empty variant, a null metadata pointer, empty command params and unset graph statistics.
 */
#include "models/device_json.h"

namespace velmo::core {

namespace {
// Every instant in these records is written through here as RFC 3339 text.
ordered_json TimeJson(const Instant& t) {
  return t.RFC3339();
}
}  // namespace

ordered_json ToJson(const Value& v) {
  // There is one case per alternative of Value, and std::visit requires every alternative to be
  // covered, so a new alternative in Value stops compilation until a case is added here.
  struct Visitor {
    // The empty alternative prints as null.
    ordered_json operator()(std::monostate) const { return nullptr; }
    ordered_json operator()(int64_t i) const { return i; }
    ordered_json operator()(double d) const { return d; }
    ordered_json operator()(const std::string& s) const { return s; }
    ordered_json operator()(bool b) const { return b; }
    ordered_json operator()(const TextList& l) const { return l; }
  };
  return std::visit(Visitor{}, v);
}

ordered_json ToJson(const MetadataPtr& m) {
  // A null pointer prints as null rather than {}, so a record without metadata stays distinct from
  // one with empty metadata.
  if (!m) return nullptr;
  ordered_json o = ordered_json::object();
  for (const auto& [k, v] : *m)
    o[k.str()] = ToJson(v);
  return o;
}

ordered_json ToJson(const Device& d) {
  ordered_json o;
  o["id"] = d.ID;
  o["name"] = d.Name;
  o["type"] = d.Type;
  o["status"] = d.Status;
  o["value"] = ToJson(d.Value);
  o["unit"] = d.Unit;
  o["last_update"] = TimeJson(d.LastUpdate);
  o["room"] = d.Room;
  o["controllable"] = d.Controllable;
  o["favorite"] = d.Favorite;
  o["order"] = d.Order;
  o["icon"] = d.Icon;
  o["metadata"] = ToJson(d.Metadata);
  return o;
}

ordered_json ToJson(const DeviceCommand& c) {
  ordered_json o;
  o["device_id"] = c.DeviceID;
  o["action"] = c.Action;
  o["value"] = ToJson(c.Value);
  // Empty params print as null rather than {}, matching how absent metadata is written.
  if (c.Params.empty()) {
    o["params"] = nullptr;
  } else {
    ordered_json p = ordered_json::object();
    for (const auto& [k, v] : c.Params)
      p[k] = ToJson(v);
    o["params"] = p;
  }
  return o;
}

ordered_json ToJson(const DeviceGroup& g) {
  ordered_json o;
  o["id"] = g.ID;
  o["name"] = g.Name;
  o["room"] = g.Room;
  o["devices"] = g.Devices;
  o["icon"] = g.Icon;
  return o;
}

ordered_json ToJson(const DeviceEvent& e) {
  ordered_json o;
  o["date"] = TimeJson(e.Date);
  o["value"] = e.Value;
  return o;
}

ordered_json ToJson(const UserVariable& v) {
  ordered_json o;
  o["id"] = v.ID;
  o["name"] = v.Name;
  // The type is written twice, as its number and as its name.
  o["type"] = static_cast<int64_t>(v.Type);
  o["type_name"] = UserVariableTypeName(v.Type);
  o["value"] = v.Value;
  o["last_update"] = TimeJson(v.LastUpdate);
  return o;
}

ordered_json ToJson(const Graph& g) {
  ordered_json series = ordered_json::array();
  for (const GraphSeries& s : g.series) {
    ordered_json points = ordered_json::array();
    for (const GraphPoint& p : s.points) {
      // Point times are seconds since the Unix epoch and are written in the local zone.
      const Instant t(Instant::TimePoint(std::chrono::seconds(p.time)), TimeZoneKind::Local);
      points.push_back({{"time", t.RFC3339()}, {"value", p.value}});
    }
    // Any style other than Bars or Step prints as "line".
    const char* style = s.style == GraphStyle::Bars   ? "bars"
                        : s.style == GraphStyle::Step ? "step"
                                                      : "line";
    ordered_json j{{"key", s.key}, {"unit", s.unit}, {"style", style}};
    // An unset statistic still gets its key, with a null value.
    auto figure = [](const std::optional<double>& v) { return v ? ordered_json(*v) : nullptr; };
    j["min"] = figure(s.min);
    j["max"] = figure(s.max);
    j["avg"] = figure(s.avg);
    // Only bar series carry "total"; other styles omit the key entirely.
    if (s.style == GraphStyle::Bars) j["total"] = figure(s.total);
    j["points"] = std::move(points);
    // Unlike the statistics, "band" is left out altogether when the series has no band.
    if (!s.band.empty()) {
      ordered_json band = ordered_json::array();
      for (const GraphBand& b : s.band) {
        const Instant t(Instant::TimePoint(std::chrono::seconds(b.time)), TimeZoneKind::Local);
        band.push_back({{"time", t.RFC3339()}, {"low", b.low}, {"high", b.high}});
      }
      j["band"] = std::move(band);
    }
    series.push_back(std::move(j));
  }
  return {{"range", GraphRangeName(g.range)}, {"series", std::move(series)}};
}

}  // namespace velmo::core
