/*
 * Checks the core device model through its free functions: type-to-category lookup, the stateful
 * set, alarm-panel activity, kind-checked metadata readers, metadata keys that outlive their
 * source text, user-variable type names and JSON output. Most tests walk a table of inputs and
 * wrap each check in SCOPED_TRACE, so a failing row is named in the output. Two tests are tied to
 * AllDeviceTypes, so a device type added there without updating them fails here.
 */
#include <gtest/gtest.h>

#include <set>

#include "models/device.h"
#include "models/device_json.h"
#include "models/user_variable.h"

using namespace velmo::core;

// Each of the 37 listed types appears exactly once, ahead of the unlisted texts.
TEST(DeviceModel, CategoryOfEveryTypeAndUnlistedTexts) {
  const std::pair<const char*, const char*> table[] = {
      {"light", "light"},
      {"dimmer", "light"},
      {"rgb_light", "light"},
      {"switch", "actuator"},
      {"outlet", "actuator"},
      {"button", "actuator"},
      {"selector", "actuator"},
      {"shutter", "actuator"},
      {"door", "actuator"},
      {"lock", "actuator"},
      {"fan", "actuator"},
      {"scene", "scene"},
      {"group", "scene"},
      {"automation", "scene"},
      {"thermostat", "climate"},
      {"ac_unit", "climate"},
      {"humidifier", "climate"},
      {"sensor_temp", "sensor"},
      {"sensor_humidity", "sensor"},
      {"sensor_air", "sensor"},
      {"sensor_door", "sensor"},
      {"sensor_motion", "sensor"},
      {"sensor_smoke", "sensor"},
      {"sensor_flood", "sensor"},
      {"alarm_panel", "sensor"},
      {"sensor", "sensor"},
      {"sensor_pressure", "weather"},
      {"sensor_rain", "weather"},
      {"sensor_wind", "weather"},
      {"sensor_uv", "weather"},
      {"sensor_lux", "weather"},
      {"sensor_visibility", "weather"},
      {"power_meter", "energy"},
      {"energy_meter", "energy"},
      {"solar", "energy"},
      {"media_player", "media"},
      {"camera", "media"},
      // Not in the table: exact, case-sensitive comparison falls back to "sensor".
      {"", "sensor"},
      {"Light", "sensor"},
      {"Sensor_temp", "sensor"},
      {"thermostat ", "sensor"},
      {"vacuum", "sensor"},
  };
  for (const auto& [type, cat] : table) {
    SCOPED_TRACE(type);
    EXPECT_EQ(CategoryOf(type), cat);
  }
  // The count matches the 37 listed rows above. A type added to AllDeviceTypes without a row here
  // fails this check, even though the loop alone would still pass.
  EXPECT_EQ(AllDeviceTypes().size(), 37u);
}

// The first loop checks each listed type both ways. The 17 in the set must be stateful, and every
// other listed type must not be, such as button, group, camera and every sensor except
// alarm_panel. The second loop adds wrongly cased, empty and unlisted names.
TEST(DeviceModel, IsStatefulExactlySeventeenTypes) {
  const std::set<std::string_view> stateful{
      "light",      "dimmer",  "rgb_light",  "switch",      "outlet",      "shutter",
      "door",       "lock",    "fan",        "selector",    "scene",       "automation",
      "thermostat", "ac_unit", "humidifier", "alarm_panel", "media_player"};
  for (std::string_view t : AllDeviceTypes()) {
    SCOPED_TRACE(t);
    EXPECT_EQ(IsStateful(t), stateful.contains(t));
  }
  for (const char* t : {"Light", "", "vacuum", "button", "group", "camera"}) {
    SCOPED_TRACE(t);
    EXPECT_FALSE(IsStateful(t));
  }
}

TEST(DeviceModel, AlarmPanelActiveReadsOnlyTextRawStatus) {
  // Builds a device whose metadata holds only raw_status with the given value; each call makes its
  // own shared map.
  auto with = [](Value v) {
    Device d;
    d.Type = "light";  // the type is not examined
    d.Metadata = std::make_shared<const Metadata>(Metadata{{"raw_status", std::move(v)}});
    return d;
  };
  struct Case {
    const char* name;
    Device d;
    bool want;
  };
  const Case cases[] = {
      {"no map", Device{}, false},
      {"no key",
       [] {
         Device d;
         // An empty but non-null map, so this case reaches the key lookup instead of stopping at
         // the missing map of the case before it.
         d.Metadata = std::make_shared<const Metadata>();
         return d;
       }(),
       false},
      {"Normal", with(std::string("Normal")), false},
      {"empty", with(std::string()), false},
      {"number", with(int64_t{1}), false},
      {"Alert", with(std::string("Alert")), true},
      {"Arm Home", with(std::string("Arm Home")), true},
      {"Armed Away", with(std::string("Armed Away")), true},
      {"anything", with(std::string("whatever")), true},
  };
  // The cases show the rule: only a text raw_status that is neither empty nor exactly Normal
  // counts as active. A missing map, a missing key and a non-text value all read as inactive.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AlarmPanelActive(c.d), c.want);
  }
}

// Each reader returns a result only when the stored value has the matching kind. It returns
// nullptr or nullopt when the kind differs, when the key is missing, or when the map pointer is
// null.
TEST(DeviceModel, MetadataReadersCheckTheKind) {
  auto m = std::make_shared<const Metadata>(Metadata{{"raw_status", int64_t{3}},
                                                     {"humidity", 55.0},
                                                     {"battery", int64_t{95}},
                                                     {"protected", true},
                                                     {"selector_levels", TextList{"Off", "Low"}}});
  EXPECT_EQ(TextOf(m, "raw_status"), nullptr);
  EXPECT_EQ(NumberOf(m, "battery"), std::nullopt);  // an integer is not a number
  EXPECT_EQ(IntOf(m, "battery"), 95);
  EXPECT_EQ(NumberOf(m, "humidity"), 55.0);
  EXPECT_EQ(BoolOf(m, "protected"), true);
  // ASSERT ends the test on failure, so the next line never dereferences a null list.
  ASSERT_NE(ListOf(m, "selector_levels"), nullptr);
  EXPECT_EQ(ListOf(m, "selector_levels")->size(), 2u);
  // A default MetadataPtr is null; the readers must check it before looking up the key.
  EXPECT_EQ(IntOf(MetadataPtr{}, "battery"), std::nullopt);
  EXPECT_EQ(TextOf(MetadataPtr{}, "raw_status"), nullptr);
}

// Keys are views: a key read at run time (from a file, into a buffer that is then reused) must
// stay readable in the map.
TEST(DeviceModel, MetadataKeysOutliveTheTextTheyWereReadFrom) {
  Metadata m;
  {
    // The map must keep its own copy of each key's text. After these buffers are overwritten with
    // '#' and freed, the keys read back below must still spell the original names.
    std::string known("humidity"), unknown("zz_key_read_from_a_file");
    m.Add(known, 55.0);
    m.Add(unknown, int64_t{7});
    m[std::string("zz_another")] = true;
    known.assign(known.size(), '#');  // the buffers are overwritten, then freed
    unknown.assign(unknown.size(), '#');
  }
  std::vector<std::string> keys;
  for (const auto& [k, v] : m)
    keys.push_back(k.str());
  // Iteration gives keys in sorted order, not insertion order: zz_another was added last, yet it
  // comes before zz_key_read_from_a_file.
  EXPECT_EQ(keys, (std::vector<std::string>{"humidity", "zz_another", "zz_key_read_from_a_file"}));
  // The lookup uses a key built from a fresh string, so equal texts must find the same entry
  // whichever buffer they came from.
  EXPECT_EQ(IntOf(std::make_shared<const Metadata>(m), "zz_key_read_from_a_file"), 7);
  // The same text read twice is kept once.
  EXPECT_EQ(MetaKey(std::string("zz_another")).view().data(),
            MetaKey(std::string("zz_another")).view().data());
}

// Values 0 to 4 have names; anything outside, here 5 and -1, reads Unknown. The cast lets any
// integer reach the function.
TEST(DeviceModel, UserVariableTypeNames) {
  const std::pair<int64_t, const char*> cases[] = {{0, "Integer"}, {1, "Float"}, {2, "String"},
                                                   {3, "Date"},    {4, "Time"},  {5, "Unknown"},
                                                   {-1, "Unknown"}};
  for (const auto& [n, name] : cases) {
    // Streaming n names the failing case, since no SCOPED_TRACE is set here.
    EXPECT_EQ(UserVariableTypeName(static_cast<UserVariableType>(n)), name) << n;
  }
}

// Object keys must come out in declaration order rather than sorted; sorted order would put
// controllable first.
TEST(DeviceModel, JsonUsesDeclaredKeysInOrder) {
  Device d;
  d.ID = "c1";
  d.Name = "Termostato";
  d.Type = "thermostat";
  d.Status = "on";
  d.Value = 21.5;
  d.Unit = "°C";
  // Built in UTC, so the expected text carries the Z suffix with no offset to apply.
  d.LastUpdate = Instant::FromCivil(2025, 1, 2, 3, 4, 5, TimeZoneKind::UTC);
  d.Metadata = std::make_shared<const Metadata>(Metadata{{"target", 21.0}});
  const auto j = ToJson(d);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it)
    keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "type", "status", "value", "unit",
                                            "last_update", "room", "controllable", "favorite",
                                            "order", "icon", "metadata"}));
  EXPECT_EQ(j["last_update"], "2025-01-02T03:04:05Z");
  // 21.5 must stay a floating-point JSON number, not become text or an integer.
  EXPECT_TRUE(j["value"].is_number_float());
  EXPECT_EQ(j["metadata"]["target"], 21.0);
  // A default Device has no metadata map and no value; both serialise as null rather than as an
  // empty object or zero.
  EXPECT_TRUE(ToJson(Device{})["metadata"].is_null());
  EXPECT_TRUE(ToJson(Device{})["value"].is_null());

  // The fields in order are device ID, action, an empty value and params holding one text entry.
  // The empty value must serialise as null.
  DeviceCommand c{"panel1", "alarm_arm_away", {}, {{"pin", std::string("1234")}}};
  EXPECT_EQ(
      ToJson(c).dump(),
      R"({"device_id":"panel1","action":"alarm_arm_away","value":null,"params":{"pin":"1234"}})");
  // The empty room stays an empty string rather than null, and the dump must write the non-ASCII
  // icon as is, unescaped.
  DeviceGroup g{"1", "Tutte le Luci", "", {"1", "2"}, "💡"};
  EXPECT_EQ(ToJson(g).dump(),
            R"({"id":"1","name":"Tutte le Luci","room":"","devices":["1","2"],"icon":"💡"})");
}
