// Classification and conversion of single Domoticz records, and the small readers they use.
#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "backend/domoticz/domoticz_device.h"
#include "backend/domoticz/domoticz_provider.h"
#include "backend/domoticz/flex_float.h"
#include "backend/domoticz/type_mapping.h"

using namespace velmo;
using namespace velmo::domoticz;
using core::Device;
using core::Instant;
using core::TimeZoneKind;
using core::Value;

namespace {

// A device-list answer holding the given records.
std::string ListOf(std::initializer_list<std::string_view> records) {
  // Wraps the given records in an answer with status OK, pasting them in verbatim and joining them
  // with commas. The records need not be valid JSON objects, which the error-card tests rely on,
  // and an empty list gives an empty result array.
  std::string body = R"({"status":"OK","result":[)";
  bool first = true;
  for (auto r : records) {
    if (!first) body += ",";
    first = false;
    body += r;
  }
  return body + "]}";
}

// Decodes a whole answer and records a failure if it is refused. The message after << is built
// only when the check fails, so error() is never read on success. A refused answer yields an empty
// list, so the callers' size checks fail instead of reading an error.
std::vector<Device> Decode(std::string body) {
  auto r = DecodeDeviceList(body);
  EXPECT_TRUE(r) << r.error().message;
  return r ? *r : std::vector<Device>{};
}

// Decodes a one-record answer. If the list comes back empty, a default Device is returned, so
// later field checks fail rather than index an empty vector.
Device DecodeOne(std::string_view record) {
  auto list = Decode(ListOf({record}));
  EXPECT_EQ(list.size(), 1u);
  return list.empty() ? Device{} : list.front();
}

}  // namespace

// Arguments in order: type, switch type, subtype, icon family and switch number. Rows are grouped
// by the stage that decides them. The last group shows switch type, subtype or type deciding over
// an icon family that would otherwise win. Any change to stage order must keep both the early and
// the last groups passing.
TEST(DomoticzTypeMapping, StagesInOrder) {
  struct Case {
    const char *type, *switchType, *subType, *typeImg;
    int64_t val;
    const char* want;
  };
  const Case cases[] = {
      // Stage 1 wins before the switch number is looked at.
      {"Light/Switch", "On/Off", "Switch", "lightbulb", 7, "light"},
      {"Temp", "", "", "dimmer", 0, "dimmer"},
      {"Rain", "", "", "rain", 0, "sensor_rain"},
      {"", "", "", "hue", 0, "rgb_light"},
      {"", "", "", "security", 0, "alarm_panel"},
      {"", "", "", "gas", 0, "energy_meter"},
      {"", "", "", "freezemeter", 0, "sensor"},
      // Letter case matters: an unlisted family passes on.
      {"Light/Switch", "On/Off", "", "Lightbulb", 14, "dimmer"},
      {"Light/Switch", "", "", "unlisted", 14, "dimmer"},
      {"", "", "", "", 2, "sensor_door"},
      {"", "", "", "", 9, "button"},
      {"", "", "", "", 21, "shutter"},
      {"", "", "", "", 20, "lock"},
      // Stage 3 with its tables.
      {"Light/Switch", "On/Off", "", "x", 0, "switch"},
      {"Light/Switch", "Venetian Blinds US", "", "x", 0, "shutter"},
      {"Light/Switch", "CO Detector", "", "x", 0, "sensor_smoke"},
      {"Light/Switch", "Something New", "", "x", 0, "switch"},
      {"Lighting 2", "RGBW", "", "", 0, "rgb_light"},
      {"Lighting 5", "Door Lock Inverted", "", "", 0, "lock"},
      {"Lighting 6", "On/Off", "", "", 0, "light"},
      {"Lighting 3", "On/Off", "", "", 0, "sensor"},
      {"General", "", "Counter Incremental", "", 0, "energy_meter"},
      {"General", "", "Current/Energy", "", 0, "power_meter"},
      {"General", "", "Selector", "", 0, "selector"},
      {"General", "", "Barometer", "gauge", 0, "sensor_pressure"},
      {"General", "", "Solar Radiation", "radiation", 0, "sensor_lux"},
      {"Rain", "", "", "", 0, "sensor_rain"},
      {"Usage", "", "Electric", "", 0, "power_meter"},
      {"Usage", "", "Gas", "", 0, "energy_meter"},
      {"P1 Smart Meter", "", "Energy", "", 0, "energy_meter"},
      {"P1 Smart Meter", "", "Gas", "", 0, "energy_meter"},
      {"Setpoint", "", "", "override_mini", 0, "thermostat"},
      {"Solar Radiation", "", "", "", 0, "sensor_lux"},
      {"Wind", "", "", "", 0, "sensor_wind"},
      {"Air Quality", "", "Voc", "air", 0, "sensor_air"},
      {"Scene", "", "", "", 0, "scene"},
      {"Group", "", "", "", 0, "group"},
      {"Temp ", "", "", "", 0, "sensor"},
      // What a real server sends for a selector switch, a door lock and a humidity sensor:
      // the icon family alone would make them a light, a door contact and a thermometer.
      {"Light/Switch", "Selector", "Selector Switch", "Light", 18, "selector"},
      {"Light/Switch", "On/Off", "Switch", "Light", 0, "light"},
      {"Light/Switch", "Dusk Sensor", "Switch", "lightbulb", 12, "sensor_lux"},
      {"Light/Switch", "Door Lock", "Switch", "door", 19, "lock"},
      {"Light/Switch", "Door Contact", "Switch", "door", 11, "sensor_door"},
      {"Humidity", "", "LaCrosse TX3", "temperature", 0, "sensor_humidity"},
      {"Temp", "", "LaCrosse TX3", "temperature", 0, "sensor_temp"},
  };
  // The trace joins all five inputs, so a failing row can be found even when several rows share a
  // type.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " / " + c.switchType + " / " + c.subType + " / " +
                 c.typeImg + " / " + std::to_string(c.val));
    EXPECT_EQ(mapDeviceType(c.type, c.switchType, c.subType, c.typeImg, c.val), c.want);
  }
}

// An empty result marks a name with no family. The lookup is not plain lower-casing: light gives
// nothing, while clock keeps its text.
TEST(DomoticzTypeMapping, ImageFamiliesAndIdentifiers) {
  EXPECT_EQ(imageNameToTypeImg("Computer"), "laptop");
  EXPECT_EQ(imageNameToTypeImg("ChristmasTree"), "lightbulb");
  EXPECT_EQ(imageNameToTypeImg("clock"), "clock");
  EXPECT_EQ(imageNameToTypeImg("light"), "");
  EXPECT_EQ(imageNameToTypeImg("Generic"), "");

  // Only single tokens without spaces are accepted. Even so, On is refused though it is a single
  // token, as are the empty text and any text containing a space.
  EXPECT_TRUE(isIDString("0x00158d0001a2b3c4"));
  EXPECT_TRUE(isIDString("node_zwave_12"));
  EXPECT_TRUE(isIDString("dev-zigbee2mqtt-x"));
  EXPECT_FALSE(isIDString("On"));
  EXPECT_FALSE(isIDString("21.5 C"));
  EXPECT_FALSE(isIDString(""));
  EXPECT_FALSE(isIDString("id 0x12"));
}

// FromText must read the whole text as a number, with an optional sign, fraction and exponent.
TEST(DomoticzReaders, FlexFloatDataFieldLevelNamesTimeAndTruncation) {
  EXPECT_EQ(FlexFloat::FromText("12").Float64(), 12);
  EXPECT_EQ(FlexFloat::FromText("12.5").Float64(), 12.5);
  EXPECT_EQ(FlexFloat::FromText("-3e2").Float64(), -300);
  // Every one of these texts reads as 0 instead of failing, including a unit suffix, a leading
  // space, an overflow to infinity and NaN. A zero reading therefore cannot be told apart from
  // unreadable text.
  for (const char* zero : {"", "-", "N/A", "null", "12 W", " 12", "abc", "1e400", "NaN"}) {
    EXPECT_EQ(FlexFloat::FromText(zero).Float64(), 0) << zero;
  }
  // Int truncates toward zero, so 7.9 gives 7 and -2.9 gives -2, and it saturates beyond the int64
  // range rather than overflowing.
  EXPECT_EQ(FlexFloat{7.9}.Int(), 7);
  EXPECT_EQ(FlexFloat{-2.9}.Int(), -2);
  EXPECT_EQ(FlexFloat{1e300}.Int(), std::numeric_limits<int64_t>::max());

  struct DataCase {
    const char* text;
    Value value;
    const char* unit;
  };
  // A number followed by a known unit word splits into a number and a display symbol: C becomes
  // °C, Watt becomes W, and Lux in either case becomes lx. Leading spaces are skipped and words
  // after the unit are ignored, so "  -4.5e1 F rest" gives -45 °F. Other shapes keep the whole
  // text as a text value with an empty unit: a bare number, a trailing space, letters glued after
  // the % sign, or a leading word.
  const DataCase data[] = {
      {"21.5 C", 21.5, "°C"},
      {"1234 Watt", 1234.0, "W"},
      {"1250 Lux", 1250.0, "lx"},
      {"3 lux", 3.0, "lx"},
      {"  -4.5e1 F rest", -45.0, "°F"},
      {"612 ppm", 612.0, "ppm"},
      {"21.5", std::string("21.5"), ""},
      {"87.5%", 87.5, "%"},
      {"87.5%x", std::string("87.5%x"), ""},
      {"Humidity 64 %", std::string("Humidity 64 %"), ""},
      {"21.5 ", std::string("21.5 "), ""},
  };
  for (const auto& c : data) {
    SCOPED_TRACE(c.text);
    auto [value, unit] = parseDataField(c.text);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(unit, c.unit);
  }

  // Names are read by decoding Base64 and splitting the result. Text that does not decode gives an
  // empty list rather than an error.
  EXPECT_EQ(decodeLevelNames("T2ZmfEVjb3xDb21mb3J0fEJvb3N0"),
            (std::vector<std::string>{"Off", "Eco", "Comfort", "Boost"}));
  EXPECT_EQ(decodeLevelNames("fHx8"), std::vector<std::string>{});  // "|||": only empty pieces
  // The URL-safe alphabet writes "-" and "_" where the standard one has "+" and "/".
  EXPECT_EQ(decodeLevelNames("Pj4-fD8_Pw=="), (std::vector<std::string>{">>>", "???"}));
  EXPECT_EQ(decodeLevelNames("Pj4+fD8/Pw=="), (std::vector<std::string>{">>>", "???"}));
  EXPECT_TRUE(decodeLevelNames("Off|Low|High").empty());  // plain text is not Base64
  EXPECT_TRUE(decodeLevelNames("T2Zm").size() == 1);

  // Both the space-separated form and the T…Z form are read as UTC.
  EXPECT_EQ(parseTime("2026-12-15 02:10:35"),
            Instant::FromCivil(2026, 12, 15, 2, 10, 35, TimeZoneKind::UTC));
  EXPECT_EQ(parseTime("2026-12-15T02:10:35Z"),
            Instant::FromCivil(2026, 12, 15, 2, 10, 35, TimeZoneKind::UTC));
  // Every refused text gives the current time instead of an error: wrong layout, a missing Z, an
  // impossible day, hour 24, fractional seconds, empty text or a year out of range.
  for (const char* bad : {"15/12/2026 02:10", "2026-12-15T02:10:35", "2026-02-30 10:00:00",
                          "2026-12-15 24:00:00", "2026-12-15 02:10:35.5", "",
                          // beyond what an instant holds (1677 to 2262)
                          "0000-01-01 00:00:00", "1677-12-31 23:59:59", "9999-12-31 23:59:59"}) {
    // Reading Now before the call and again after it brackets the fallback time, whatever its
    // exact tick.
    const Instant before = Instant::Now();
    const Instant t = parseTime(bad);
    EXPECT_FALSE(t.Before(before)) << bad;
    EXPECT_FALSE(t.After(Instant::Now())) << bad;
  }
  // parseServerDate reads the same layout in the zone it is given, here local time, whereas
  // parseTime always uses UTC.
  EXPECT_EQ(parseServerDate("2026-12-15 02:11:00", TimeZoneKind::Local),
            Instant::FromCivil(2026, 12, 15, 2, 11, 0, TimeZoneKind::Local));
}

// Battery and signal only where the server says the device has them; a text sensor's text whole.
TEST(DomoticzConversion, BatterySignalAndWholeTexts) {
  // Battery and signal are stored only for a plain integer or numeric text. A battery of 255, a
  // negative number, null, a dash, a word or an object leaves the key out; zero is kept.
  struct Case {
    const char* fields;
    std::optional<int64_t> battery, signal;
  };
  const Case cases[] = {
      {R"("BatteryLevel":12,"SignalLevel":5)", 12, 5},
      {R"("BatteryLevel":255,"SignalLevel":"-")", std::nullopt, std::nullopt},
      {R"("BatteryLevel":"100","SignalLevel":"7")", 100, 7},
      {R"("BatteryLevel":0,"SignalLevel":0)", 0, 0},  // an empty battery is a reading
      {R"("BatteryLevel":-1,"SignalLevel":null)", std::nullopt, std::nullopt},
      {R"("BatteryLevel":"low","SignalLevel":{"a":1})", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    // Each row is pasted into a Temp record. The off status shows the record decoded rather than
    // turning into an error card, so an absent key comes from the field rule alone.
    Device d = DecodeOne(std::string(R"({"idx":"14","Type":"Temp","TypeImg":"temperature",)") +
                         c.fields + "}");
    EXPECT_EQ(d.Status, "off");  // the record decoded
    EXPECT_EQ(core::IntOf(d.Metadata, "battery_level"), c.battery);
    EXPECT_EQ(core::IntOf(d.Metadata, "signal_level"), c.signal);
  }
  // Accented characters take several bytes each in UTF-8. The Text sensor's value must be the
  // entire Data string, neither cut to a length nor split into a number and unit.
  const std::string text = "àèìòù àèìòù àèìòù àèìòù, and then some more words to read";
  Device sensor = DecodeOne(
      R"({"idx":"41","Type":"General","SubType":"Text","TypeImg":"text","Data":")" + text + "\"}");
  EXPECT_EQ(sensor.Value, Value(text));
}

TEST(DomoticzReaders, Md5Pin) {
  // The digest is expected in lowercase hex. An empty PIN gives an empty text, not the digest of
  // an empty input.
  EXPECT_EQ(md5Pin("1234"), "81dc9bdb52d04dc20036dbd8313ed055");
  EXPECT_EQ(md5Pin(""), "");
}

TEST(DomoticzConversion, StatusValueAndMetadataRules) {
  // A contact with SubType AC reports the opposite of its raw state.
  Device contact = DecodeOne(
      R"({"idx":"5","Name":"Door","Type":"Light/Switch","SwitchType":"Contact","SubType":"AC",
          "TypeImg":"contact","Status":"On","Data":"On"})");
  // The AC contact's status is the inverse of its raw On, which is kept unchanged in raw_status.
  // Its Data On is not a reading, so the value stays absent.
  EXPECT_EQ(contact.Type, "sensor_door");
  EXPECT_EQ(contact.Status, "off");
  EXPECT_EQ(*core::TextOf(contact.Metadata, "raw_status"), "On");
  EXPECT_TRUE(core::IsAbsent(contact.Value));

  Device temp = DecodeOne(
      R"({"idx":"16","Type":"Temp","TypeImg":"temperature","Temp":12.8,"Humidity":0,
          "Data":"12.8 C","LastUpdate":"2026-12-15 02:10:35"})");
  // A thermometer has no on state, so it reads off and is not controllable. A Humidity of 0 on a
  // Temp record adds no humidity key, unlike the 72.0 of the next record. LastUpdate is read as
  // UTC.
  EXPECT_EQ(temp.Status, "off");
  EXPECT_FALSE(temp.Controllable);
  EXPECT_EQ(temp.Value, Value(12.8));
  EXPECT_EQ(temp.Unit, "°C");
  EXPECT_EQ(core::Lookup(temp.Metadata, "humidity"), nullptr);
  EXPECT_EQ(temp.LastUpdate, Instant::FromCivil(2026, 12, 15, 2, 10, 35, TimeZoneKind::UTC));

  Device thb = DecodeOne(
      R"({"idx":"18","Type":"Temp + Humidity + Baro","TypeImg":"temperature","Temp":"17.4",
          "Humidity":72.0,"HumidityStatus":"","Barometer":1012,"DewPoint":"12.30",
          "ForecastStr":"Rain","trend":1})");
  // Numeric fields may arrive as JSON text: Temp 17.4 and DewPoint 12.30 are read as numbers. An
  // empty HumidityStatus is still stored, as text.
  EXPECT_EQ(thb.Value, Value(17.4));
  EXPECT_EQ(core::NumberOf(thb.Metadata, "humidity"), 72.0);
  EXPECT_EQ(*core::TextOf(thb.Metadata, "humidity_status"), "");  // present even when empty
  EXPECT_EQ(core::NumberOf(thb.Metadata, "barometer"), 1012.0);
  EXPECT_EQ(core::NumberOf(thb.Metadata, "dew_point"), 12.3);
  EXPECT_EQ(*core::TextOf(thb.Metadata, "forecast"), "Rain");
  EXPECT_EQ(core::IntOf(thb.Metadata, "trend"), 1);

  // A dimmer set to level 0 is off; its level is its value.
  Device dimOff = DecodeOne(
      R"({"idx":"2","Type":"Light/Switch","TypeImg":"dimmer","LevelInt":0,"Data":"Off",
          "Status":"Set Level: 0 %","MaxDimLevel":100})");
  // LevelInt becomes the value as an integer, with a % unit. Level 0 makes the dimmer off whatever
  // the status text says. The second dimmer has no Status field, so its value rests on LevelInt
  // alone.
  EXPECT_EQ(dimOff.Value, Value(int64_t{0}));
  EXPECT_EQ(dimOff.Status, "off");
  EXPECT_EQ(core::IntOf(dimOff.Metadata, "level"), 0);
  Device dimOn = DecodeOne(
      R"({"idx":"2","Type":"Light/Switch","TypeImg":"dimmer","LevelInt":75,"MaxDimLevel":100})");
  EXPECT_EQ(dimOn.Value, Value(int64_t{75}));
  EXPECT_EQ(dimOn.Unit, "%");
  EXPECT_EQ(core::IntOf(dimOn.Metadata, "max_dim_level"), 100);

  Device sel = DecodeOne(
      R"({"idx":"3","TypeImg":"selector","LevelInt":30,"LevelNames":"T2ZmfExvd3xNaWR8SGlnaA==",
          "LevelOffHidden":true,"SelectorStyle":1})");
  // With the four names the test expects, LevelInt 30 picks the last one, which fits a step of ten
  // per name. Level 40 then lies past the last name, so selector_current is left out. The value is
  // the chosen name as text, with no unit.
  EXPECT_EQ(sel.Value, Value(std::string("High")));
  EXPECT_EQ(sel.Unit, "");
  ASSERT_NE(core::ListOf(sel.Metadata, "selector_levels"), nullptr);
  EXPECT_EQ(core::ListOf(sel.Metadata, "selector_levels")->size(), 4u);
  EXPECT_EQ(*core::TextOf(sel.Metadata, "selector_current"), "High");
  EXPECT_EQ(core::BoolOf(sel.Metadata, "level_off_hidden"), true);
  EXPECT_EQ(core::IntOf(sel.Metadata, "selector_style"), 1);
  Device selBeyond = DecodeOne(
      R"({"idx":"3","TypeImg":"selector","LevelInt":40,"LevelNames":"T2ZmfExvd3xNaWR8SGlnaA=="})");
  EXPECT_EQ(core::Lookup(selBeyond.Metadata, "selector_current"), nullptr);

  // A setpoint gets °C and is controllable whether or not Data carries the C. A bare 21.5 becomes
  // a number here, while parseDataField on its own keeps it as text.
  Device setpoint = DecodeOne(R"({"idx":"43","Type":"Setpoint","Data":"21.5"})");
  EXPECT_EQ(setpoint.Value, Value(21.5));
  EXPECT_EQ(setpoint.Unit, "°C");
  EXPECT_TRUE(setpoint.Controllable);
  Device setpointC = DecodeOne(R"({"idx":"43","Type":"Setpoint","Data":"21.5 C"})");
  EXPECT_EQ(setpointC.Value, Value(21.5));
  EXPECT_EQ(setpointC.Unit, "°C");

  Device electric = DecodeOne(
      R"({"idx":"29","Type":"Usage","SubType":"Electric","TypeImg":"current","Data":"1234 Watt"})");
  EXPECT_EQ(electric.Value, Value(1234.0));
  EXPECT_EQ(electric.Unit, "W");
  // The Electric subtype turns the current icon family into power. A General record with no
  // subtype parses 1234 Watt the same way.
  EXPECT_EQ(*core::TextOf(electric.Metadata, "type_img"), "power");
  Device general = DecodeOne(R"({"idx":"9","Type":"General","Data":"1234 Watt"})");
  EXPECT_EQ(general.Value, Value(1234.0));
  EXPECT_EQ(general.Unit, "W");
  Device electricText = DecodeOne(R"({"idx":"9","SubType":"Electric","Data":"n/a now"})");
  // Data that does not parse keeps its text with no unit. An identifier-like 0x1F leaves no value
  // at all, and a Voltage field of 0 is kept as the reading 0.0 V rather than dropped.
  EXPECT_EQ(electricText.Value, Value(std::string("n/a now")));
  EXPECT_EQ(electricText.Unit, "");
  Device electricID = DecodeOne(R"({"idx":"9","SubType":"Electric","Data":"0x1F"})");
  EXPECT_TRUE(core::IsAbsent(electricID.Value));
  Device volts = DecodeOne(R"({"idx":"38","Type":"General","SubType":"Voltage","Voltage":0})");
  EXPECT_EQ(volts.Value, Value(0.0));
  EXPECT_EQ(volts.Unit, "V");

  Device text =
      DecodeOne(R"({"idx":"41","TypeImg":"text","Data":"abcdefghijklmnopqrstuvwxyz1234"})");
  // The text and info icon families keep Data whole as a text value, however long or short.
  EXPECT_EQ(text.Value, Value(std::string("abcdefghijklmnopqrstuvwxyz1234")));
  Device info = DecodeOne(R"({"idx":"41","TypeImg":"info","Data":"short note"})");
  EXPECT_EQ(info.Value, Value(std::string("short note")));

  // A long status text is "unknown"; a sensor then reads "off".
  Device longStatus = DecodeOne(R"({"idx":"7","TypeImg":"motion","Status":"Something long"})");
  EXPECT_EQ(longStatus.Status, "off");

  // Icon-family overrides, later rules winning.
  Device custom = DecodeOne(
      R"({"idx":"12","Type":"Light/Switch","SwitchType":"On/Off","TypeImg":"pushoff",
          "CustomImage":2,"Image":"TV"})");
  // With CustomImage set, the Image name replaces the icon family. With CustomImage 0, the Generic
  // image and the On/Off switch type still replace lightbulb with power_toggle.
  EXPECT_EQ(*core::TextOf(custom.Metadata, "type_img"), "tv");
  Device generic = DecodeOne(
      R"({"idx":"12","SwitchType":"On/Off","TypeImg":"lightbulb","CustomImage":0,
          "Image":"Generic"})");
  EXPECT_EQ(*core::TextOf(generic.Metadata, "type_img"), "power_toggle");
}

// A scene and an ordinary device share idx 1 here. The scene_ prefix keeps their IDs apart in one
// list, and groups get the same prefix.
TEST(DomoticzConversion, ScenesAndGroupsGetTheirOwnIDs) {
  auto list = Decode(ListOf({R"({"idx":"1","Type":"Scene","TypeImg":"scene","Status":"On"})",
                             R"({"idx":"1","Type":"Light/Switch","TypeImg":"lightbulb"})",
                             R"({"idx":"2","Type":"Group","TypeImg":"group","Favorite":1})"}));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].ID, "scene_1");
  // The scene's raw status On is lowered to on, and both scenes and groups are controllable,
  // unlike most sensors.
  EXPECT_EQ(list[0].Status, "on");
  EXPECT_TRUE(list[0].Controllable);
  EXPECT_EQ(list[1].ID, "1");
  EXPECT_EQ(list[2].ID, "scene_2");
  EXPECT_TRUE(list[2].Controllable);  // a group switches on and off
  EXPECT_TRUE(list[2].Favorite);
}

// A list remembers the kinds of its records: each record below differs from the first of its
// group in one fact the kind reads, and must come out as it does alone, whatever came before.
TEST(DomoticzConversion, RecordsOfOneListKeepTheirOwnKinds) {
  // Each record after the first of its group changes one fact, such as SwitchTypeVal, switch type,
  // CustomImage, CounterToday, Usage, subtype or type. The list is written out three times, so any
  // kind kept from an earlier record, in this round or an earlier one, would show on a later
  // record of the same group.
  const std::vector<std::string> records = {
      R"({"idx":"1","Type":"Light/Switch","SwitchType":"On/Off","TypeImg":"lightbulb"})",
      R"({"idx":"2","Type":"Light/Switch","SwitchType":"On/Off","TypeImg":"lightbulb","SwitchTypeVal":12})",
      R"({"idx":"3","Type":"Light/Switch","SwitchType":"Dimmer","TypeImg":"lightbulb"})",
      R"({"idx":"4","Type":"Light/Switch","SwitchType":"On/Off","TypeImg":"lightbulb","Image":"Fan","CustomImage":1})",
      R"({"idx":"5","Type":"Light/Switch","SwitchType":"On/Off","TypeImg":"lightbulb","Image":"Fan"})",
      R"({"idx":"6","Type":"RFXMeter","SubType":"RFXMeter counter","TypeImg":"counter","SwitchTypeVal":2,"CounterToday":"12 Liter"})",
      R"({"idx":"7","Type":"RFXMeter","SubType":"RFXMeter counter","TypeImg":"counter","SwitchTypeVal":2})",
      R"({"idx":"8","Type":"RFXMeter","SubType":"RFXMeter counter","TypeImg":"counter","SwitchTypeVal":1,"CounterToday":"1 m3"})",
      R"({"idx":"9","Type":"RFXMeter","SubType":"RFXMeter counter","TypeImg":"counter","SwitchTypeVal":2,"CounterToday":"12 Liter","Usage":"5 Watt"})",
      R"({"idx":"10","Type":"General","SubType":"Voltage","TypeImg":"current"})",
      R"({"idx":"11","Type":"General","SubType":"Distance","TypeImg":"current"})",
      R"({"idx":"12","Type":"Humidity","TypeImg":"temperature"})",
      R"({"idx":"13","Type":"Temp","TypeImg":"temperature"})",
  };
  // Each record decoded in a list of its own gives the reference result. Dereferencing type_img
  // assumes every one of these records gets one.
  auto alone = [](const std::string& r) {
    const Device d = DecodeOne(r);
    return std::tuple(d.Type, *core::TextOf(d.Metadata, "type_img"), d.Controllable);
  };
  // Every record is followed by a comma; the last comma is then turned into the closing bracket of
  // the result array.
  std::string body = R"({"status":"OK","result":[)";
  for (int round = 0; round < 3; ++round) {
    for (const auto& r : records)
      body += r + ",";
  }
  body.back() = ']';
  body += "}";
  const auto list = Decode(body);
  ASSERT_EQ(list.size(), records.size() * 3);
  // i % records.size() maps each decoded device back to the record it came from.
  for (size_t i = 0; i < list.size(); ++i) {
    const Device& d = list[i];
    EXPECT_EQ(std::tuple(d.Type, *core::TextOf(d.Metadata, "type_img"), d.Controllable),
              alone(records[i % records.size()]))
        << records[i % records.size()];
  }
}
// A record that cannot be read becomes an error card in its own slot, so the list keeps its length
// and order. The causes here are a text CustomImage, a fractional Favorite, a text Protected and a
// bare number. Matching is case-insensitive, and null fields read as absent.
TEST(DomoticzConversion, UndecodableRecordsBecomeErrorCardsInPlace) {
  auto list = Decode(ListOf({
      R"({"idx":"1","Name":"A","TypeImg":"lightbulb","Status":"On"})",
      R"({"idx":"2","Name":"Broken","CustomImage":"1"})",
      R"({"idx":"3","Favorite":1.5})",
      R"({"idx":"4","Type":"Scene","Protected":"false"})",
      R"(42)",
      R"({"iDx":"6","NAME":"Cased","typeimg":"lightbulb","STATUS":"On"})",
      R"({"idx":"7","Name":null,"Temp":null,"Status":null})",
      R"(null)",
  }));
  ASSERT_EQ(list.size(), 8u);
  EXPECT_EQ(list[0].Status, "on");

  // An error card keeps its ID from idx and its Name. It becomes a sensor with status error and a
  // text value starting with ERR: that names the bad field. It is not controllable, has no
  // metadata and has a zero LastUpdate.
  EXPECT_EQ(list[1].ID, "2");
  EXPECT_EQ(list[1].Name, "Broken");
  EXPECT_EQ(list[1].Type, "sensor");
  EXPECT_EQ(list[1].Status, "error");
  ASSERT_NE(core::TextOf(list[1].Value), nullptr);
  EXPECT_TRUE(core::TextOf(list[1].Value)->starts_with("ERR: "));
  EXPECT_NE(core::TextOf(list[1].Value)->find("CustomImage"), std::string::npos);
  EXPECT_FALSE(list[1].Controllable);
  EXPECT_EQ(list[1].Metadata, nullptr);
  EXPECT_TRUE(list[1].LastUpdate.IsZero());

  EXPECT_EQ(list[2].Status, "error");  // a fraction where an integer belongs
  // Without a readable Name, the card is named Device # followed by the idx, which is empty for
  // the bare 42 two records later.
  EXPECT_EQ(list[2].Name, "Device #3");
  EXPECT_EQ(list[3].ID, "scene_4");  // a broken scene keeps its scene ID
  EXPECT_EQ(list[3].Status, "error");
  EXPECT_EQ(list[4].Status, "error");
  EXPECT_EQ(list[4].Name, "Device #");

  // Keys in any letter case.
  EXPECT_EQ(list[5].ID, "6");
  // Keys match whatever their letter case, so iDx, NAME, typeimg and STATUS fill the usual fields.
  EXPECT_EQ(list[5].Name, "Cased");
  EXPECT_EQ(list[5].Type, "light");
  EXPECT_EQ(list[5].Status, "on");

  // Nulls leave fields at their zero values.
  EXPECT_EQ(list[6].Status, "off");
  // A null field reads as if it were absent, and even a bare null record decodes as a default
  // sensor that is off, not as an error card.
  EXPECT_EQ(list[6].Name, "");
  EXPECT_EQ(list[7].Type, "sensor");
  EXPECT_EQ(list[7].Status, "off");
}

TEST(DomoticzConversion, HostileAnswersFailCleanlyOrSpoilOnlyTheirRecord) {
  // Values that a strict whole-document parser would refuse: each spoils at most its record.
  auto list = Decode(ListOf({
      R"({"idx":"1","TypeImg":"temperature","Temp":1e400,"Name":"Hot"})",
      R"({"idx":"2","Favorite":99999999999999999999})",
      R"({"idx":"3","Name":"Caf)"
      "\xE9"
      R"(","HardwareID":-1e999})",
      R"({"idx":"4","Name":"x\ud800y"})",
      R"({"idx":"5","Name":"ok"})",
  }));
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0].Value, Value(0.0));
  EXPECT_EQ(list[0].Name, "Hot");
  EXPECT_EQ(list[1].Status, "error");
  EXPECT_EQ(list[2].Name, "Caf\xEF\xBF\xBD");
  EXPECT_EQ(core::IntOf(list[2].Metadata, "hardware_id"), 0);
  EXPECT_EQ(list[3].Name, "x\xEF\xBF\xBDy");
  EXPECT_EQ(list[4].Name, "ok");

  struct Case {
    std::string body;
    const char* why;
  };
  // Each of these bodies must be refused as a whole rather than decoded in part: a truncated body,
  // one that is not JSON, a result that is not a list, a status that is not text, a top-level
  // array, a NaN literal, nesting 5000 deep and an empty body.
  const Case bad[] = {
      {R"({"result":[{"idx":"1")", "truncated"},
      {"<html><body>502</body></html>", "not JSON"},
      {R"({"status":"OK","result":{"idx":"1"}})", "result is not a list"},
      {R"({"status":1,"result":[]})", "status is not text"},
      {R"([1,2])", "not an object"},
      {R"({"result":[{"Temp":NaN}]})", "NaN literal"},
      {std::string(5000, '[') + std::string(5000, ']'), "nesting"},
      {"", "empty"},
  };
  for (const auto& c : bad) {
    std::string body = c.body;
    auto r = DecodeDeviceList(body);
    EXPECT_FALSE(r) << c.why;
  }
  // An answer with status OK but no result field is accepted as an empty list, not refused.
  std::string empty = R"({"status":"OK"})";
  auto none = DecodeDeviceList(empty);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}
