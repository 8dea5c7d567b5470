/*
 * Turns the server's energy dashboard answer into device roles. Each device idx under
 * result.ESettings is read leniently by IdOf and the water-unit flag by FlagOf. A missing or
 * non-object result or ESettings gives default roles rather than an error, so only a root that is
 * not an object fails.
 */
#include "backend/domoticz/energy_dashboard.h"

#include <charconv>
#include <cmath>
#include <string>

namespace velmo::domoticz {

namespace {

// A device idx as the settings hold it; empty for 0, absent or unreadable.
std::string IdOf(json::object settings, std::string_view key) {
  auto e = json::Find(settings, key);
  if (!e) return {};
  int64_t id = 0;
  switch (e->type()) {
    case json::element_type::INT64:
      id = e->get_int64().value_unsafe();
      break;
    case json::element_type::UINT64:
      id = static_cast<int64_t>(e->get_uint64().value_unsafe());
      break;
    case json::element_type::DOUBLE: {
      const double d = e->get_double().value_unsafe();
      // Whole positive doubles below 9e15 hold their integer exactly (2^53 is about 9.007e15), so
      // the cast loses nothing; 12.5 or 0.0 stay 0.
      if (std::isfinite(d) && d == std::floor(d) && d > 0 && d < 9e15) id = static_cast<int64_t>(d);
      break;
    }
    case json::element_type::STRING: {
      const std::string_view t = e->get_string().value_unsafe();
      auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), id);
      // Text must be wholly digits: "12" gives 12, while "12 " or "abc" reset id to 0.
      if (ec != std::errc() || end != t.data() + t.size()) id = 0;
      break;
    }
    default:
      break;
  }
  // Zero and negative values both read as unset, so "0" and -3 give an empty idx.
  return id > 0 ? std::to_string(id) : std::string();
}

// true, a number other than 0, or the text "true"; absent reads as `fallback`.
bool FlagOf(json::object settings, std::string_view key, bool fallback) {
  auto e = json::Find(settings, key);
  if (!e) return fallback;
  switch (e->type()) {
    case json::element_type::BOOL:
      return e->get_bool().value_unsafe();
    case json::element_type::INT64:
      return e->get_int64().value_unsafe() != 0;
    case json::element_type::UINT64:
      return e->get_uint64().value_unsafe() != 0;
    case json::element_type::STRING:
      // Any letter case is accepted ("TRUE", "True"); any other text, such as "1", reads false.
      return core::EqualFold(e->get_string().value_unsafe(), "true");
    default:
      return fallback;
  }
}

}  // namespace

core::Result<core::EnergyRoles> decodeEnergyDashboard(json::element root) {
  if (root.type() != json::element_type::OBJECT) {
    return core::Fail(core::ErrorKind::BadAnswer, "impostazioni energia: atteso un oggetto");
  }
  core::EnergyRoles roles;
  const json::object top = json::ObjectOf(root);
  auto result = json::Find(top, "result");
  // Without result.ESettings the roles keep their defaults, configured included, so a server that
  // lacks the settings reads as not configured rather than failing.
  if (!result || result->type() != json::element_type::OBJECT) return roles;
  auto settings = json::Find(json::ObjectOf(*result), "ESettings");
  if (!settings || settings->type() != json::element_type::OBJECT) return roles;
  const json::object s = json::ObjectOf(*settings);
  roles.grid = IdOf(s, "idP1");
  roles.solar = IdOf(s, "idSolar");
  roles.batteryPower = IdOf(s, "idBatteryWatt");
  roles.batteryCharge = IdOf(s, "idBatterySoc");
  roles.gas = IdOf(s, "idGas");
  roles.water = IdOf(s, "idWater");
  roles.waterInLitres = FlagOf(s, "ConvertWaterM3ToLiter", roles.waterInLitres);
  // Configured only when at least one role names a device; the water flag alone does not count.
  roles.configured = !roles.Empty();
  return roles;
}

}  // namespace velmo::domoticz
