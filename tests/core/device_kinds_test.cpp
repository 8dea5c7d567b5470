// Every device kind a real Domoticz 2025.1 sent, read into the model and into the card's
// value line. The expected texts say what each record means (a dimmer at 75 % is lit at 75 %,
// the rain gauge counted 1.6 mm today at 1.5 mm/h, ...), not what the code happens to print.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "backend/domoticz/domoticz_device.h"
#include "backend/domoticz/domoticz_provider.h"
#include "models/device_readings.h"
#include "models/device_text.h"
#include "support/fake_domoticz.h"

using namespace velmo;
using core::Device;
using core::Value;
namespace meta = core::meta;

namespace {

// A text sensor's text arrives whole: cutting it to fit is the card's business.
constexpr const char* kLongText =
    "This is a deliberately long text sensor value to check how a client renders wrapping. "
    "This is a deliberately long text sensor value to check how a client renders wrapping. "
    "This is a deliberately long text sensor value to check how a client renders wrapping. "
    "This is a deliberately long text sensor value to check how a client renders wrapping. "
    "This is a deliberately long text sensor value to check how a client renders wrapping. "
    "This is a deliberately long text sensor value to check how a client renders wrapping.";

// One expected reading of one recorded record. Rows are matched to decoded devices by the key
// "file#id", and the same key picks the record's whole line out of kWholeLines below.
struct KindRow {
  // Fixture path handed to FakeDomoticz::Fixture; many rows share a file, and DecodeAll decodes
  // each file only once.
  const char* file;
  // Compared with Device::ID after decoding, so the scene rows use the decoder's "scene_" IDs, not
  // numbers.
  const char* id;
  // The model's own kind name, such as "sensor_door" or "energy_meter".
  const char* type;
  // The model's "on", "off" or "unknown", which need not follow the server's own status words.
  const char* status;
  const char* text;  // the card's value line
};

// Recorded answers and what each of their records must read as.
const KindRow kKindRows[] = {
    {"getdevices-all.json", "scene_1", "scene", "off", "Inactive"},
    {"getdevices-all.json", "scene_2", "group", "off", "Off"},
    {"getdevices-all.json", "1", "light", "on", "On"},
    {"getdevices-all.json", "2", "dimmer", "on", "On 75 %"},
    {"getdevices-all.json", "3", "selector", "on", "Comfort"},
    {"getdevices-all.json", "4", "shutter", "on", "Open"},
    {"getdevices-all.json", "5", "shutter", "on", "Open 40 %"},
    {"getdevices-all.json", "6", "shutter", "on", "Stopped"},
    {"getdevices-all.json", "7", "sensor_door", "on", "Open"},
    {"getdevices-all.json", "8", "sensor_door", "on", "Open"},
    {"getdevices-all.json", "9", "sensor_motion", "on", "Motion"},
    {"getdevices-all.json", "10", "sensor_smoke", "off", "OK"},
    // Push buttons have no lasting state.
    {"getdevices-all.json", "11", "button", "off", "\u2013"},
    {"getdevices-all.json", "12", "button", "off", "\u2013"},
    {"getdevices-all.json", "13", "lock", "on", "Locked"},
    // A dusk sensor that is on says that it is dark.
    {"getdevices-all.json", "14", "sensor_lux", "on", "Dark"},
    {"getdevices-all.json", "15", "rgb_light", "on", "On 60 %"},
    {"getdevices-all.json", "16", "sensor_temp", "off", "12.8 °C"},
    {"getdevices-all.json", "17", "sensor_temp", "off", "21.6 °C  \U0001F4A758 %"},
    {"getdevices-all.json", "18", "sensor_temp", "off", "17.4 °C  \U0001F4A772 %"},
    {"getdevices-all.json", "19", "sensor_temp", "off", "19.2 °C"},
    {"getdevices-all.json", "20", "sensor_humidity", "off", "64 %"},
    {"getdevices-all.json", "21", "sensor_pressure", "off", "1021.3 hPa"},
    {"getdevices-all.json", "22", "sensor_rain", "off", "1.6 mm \u00B7 1.5 mm/h"},
    {"getdevices-all.json", "23", "sensor_wind", "off", "3.5 m/s WSW"},
    {"getdevices-all.json", "24", "sensor_wind", "off", "5.2 m/s E"},
    {"getdevices-all.json", "25", "sensor_uv", "off", "4.5 UVI"},
    {"getdevices-all.json", "26", "sensor_lux", "off", "1250 lx"},
    {"getdevices-all.json", "27", "sensor_visibility", "off", "10.5 km"},
    {"getdevices-all.json", "28", "sensor_lux", "off", "640 W/m²"},
    {"getdevices-all.json", "29", "energy_meter", "off", "412.5 W"},
    {"getdevices-all.json", "30", "energy_meter", "off", "2105 W \u00B7 1.21 kWh today"},
    {"getdevices-all.json", "31", "energy_meter", "off", "640 W \u00B7 0.82 kWh today"},
    {"getdevices-all.json", "32", "energy_meter", "off", "0.67 m³ today"},
    {"getdevices-all.json", "33", "energy_meter", "off", "3610 L today"},
    {"getdevices-all.json", "34", "energy_meter", "off", "0.012 kWh today"},
    {"getdevices-all.json", "35", "energy_meter", "off", "0 kWh"},
    {"getdevices-all.json", "36", "sensor", "off", "612 ppm"},
    {"getdevices-all.json", "37", "sensor", "off", "87.5 %"},
    {"getdevices-all.json", "38", "energy_meter", "off", "231.4 V"},
    {"getdevices-all.json", "39", "energy_meter", "off", "7.3 A"},
    {"getdevices-all.json", "40", "energy_meter", "off", "4.1/3.9/5.2 A"},
    {"getdevices-all.json", "41", "sensor", "off", kLongText},
    {"getdevices-all.json", "42", "sensor", "off", "Pollen level medium"},
    {"getdevices-all.json", "43", "thermostat", "unknown", "20.5 °C"},
    {"getdevices-all.json", "44", "sensor_air", "off", "742 ppm"},
    {"getdevices-all.json", "45", "sensor_pressure", "off", "1.8 bar"},
    {"getdevices-all.json", "46", "sensor", "off", "48 dB"},
    {"getdevices-all.json", "47", "sensor_visibility", "off", "132.5 cm"},
    {"getdevices-all.json", "48", "sensor", "off", "34 cb"},
    {"getdevices-all.json", "49", "sensor", "off", "5"},
    {"getdevices-all.json", "50", "sensor", "off", "11.2 l/min"},
    {"getdevices-all.json", "51", "sensor", "off", "72.4 kg"},
    {"getdevices-all.json", "52", "alarm_panel", "off", "Disarmed"},

    {"getdevices-rid-alert.json", "42", "sensor", "off", "Pollen level medium"},
    {"getdevices-rid-blinds.json", "4", "shutter", "on", "Open"},
    {"getdevices-rid-custom.json", "36", "sensor", "off", "612 ppm"},
    {"getdevices-rid-dimmer.json", "2", "dimmer", "on", "On 75 %"},
    {"getdevices-rid-dimmer-after-setlevel.json", "2", "dimmer", "on", "On 55 %"},
    {"getdevices-rid-doorcontact.json", "7", "sensor_door", "on", "Open"},
    {"getdevices-rid-doorlock.json", "13", "lock", "on", "Locked"},
    {"getdevices-rid-gas.json", "32", "energy_meter", "off", "0.67 m³ today"},
    {"getdevices-rid-kwh.json", "30", "energy_meter", "off", "2105 W \u00B7 1.21 kWh today"},
    {"getdevices-rid-light.json", "1", "light", "on", "On"},
    {"getdevices-rid-light-after-on.json", "1", "light", "on", "On"},
    {"getdevices-rid-light-after-toggle.json", "1", "light", "on", "On"},
    {"getdevices-rid-p1.json", "31", "energy_meter", "off", "640 W \u00B7 0.82 kWh today"},
    {"getdevices-rid-rain.json", "22", "sensor_rain", "off", "1.6 mm \u00B7 1.5 mm/h"},
    {"getdevices-rid-rgbw.json", "15", "rgb_light", "on", "On 60 %"},
    {"getdevices-rid-selector.json", "3", "selector", "on", "Comfort"},
    {"getdevices-rid-selector-after-setlevel.json", "3", "selector", "on", "Boost"},
    {"getdevices-rid-setpoint.json", "43", "thermostat", "unknown", "20.5 °C"},
    {"getdevices-rid-setpoint-after.json", "43", "thermostat", "unknown", "21.5 °C"},
    {"getdevices-rid-temp.json", "16", "sensor_temp", "off", "12.8 °C"},
    {"getdevices-rid-text.json", "41", "sensor", "off", kLongText},
    {"getdevices-rid-thb.json", "18", "sensor_temp", "off", "17.4 °C  \U0001F4A772 %"},
    {"getdevices-rid-water.json", "33", "energy_meter", "off", "3610 L today"},
    {"getdevices-rid-wind.json", "23", "sensor_wind", "off", "3.5 m/s WSW"},
    // Battery 12 %, signal 5.
    {"getdevices-rid-battery-low.json", "14", "sensor_temp", "off", "7.4 °C"},

    // A colour lamp switched on before any level was set, then coloured and dimmed.
    {"controls/getdevices-rid-13-before.json", "13", "rgb_light", "on", "On"},
    {"controls/getdevices-rid-13-after-json.json", "13", "rgb_light", "on", "On 80 %"},
    {"controls/getdevices-rid-13-after-hex.json", "13", "rgb_light", "on", "On 80 %"},
    {"controls/getdevices-rid-13-after-hex-00a0ff.json", "13", "rgb_light", "on", "On 60 %"},
    {"controls/getdevices-rid-13-after-kelvin.json", "13", "rgb_light", "on", "On 80 %"},
    {"controls/getdevices-rid-2-before.json", "2", "light", "off", "Off"},
    {"controls/getdevices-rid-2-protected.json", "2", "light", "off", "Off"},
    {"controls/getdevices-rid-2-after-refused.json", "2", "light", "off", "Off"},
    {"controls/getdevices-rid-2-after-passcode.json", "2", "light", "on", "On"},
    {"controls/getdevices-rid-2-unprotected.json", "2", "light", "off", "Off"},
    // A dimmer set to level 0 is off, and keeps 65 as the level it comes back to.
    {"controls/getdevices-rid-3-before.json", "3", "dimmer", "on", "On 65 %"},
    {"controls/getdevices-rid-3-after-level-0.json", "3", "dimmer", "off", "Off"},
    {"controls/getdevices-rid-3-after-level-40.json", "3", "dimmer", "on", "On 40 %"},
    {"controls/getdevices-rid-3-after-level-100.json", "3", "dimmer", "on", "On 100 %"},
    {"controls/getdevices-rid-37-before.json", "37", "thermostat", "unknown", "20.5 °C"},
    {"controls/getdevices-rid-37-after.json", "37", "thermostat", "unknown", "21.5 °C"},
    {"controls/getdevices-rid-4-before.json", "4", "selector", "on", "Comfort"},
    {"controls/getdevices-rid-4-after-level-0.json", "4", "selector", "off", "Off"},
    {"controls/getdevices-rid-4-after-level-10.json", "4", "selector", "on", "Eco"},
    {"controls/getdevices-rid-4-after-level-20.json", "4", "selector", "on", "Comfort"},
    {"controls/getdevices-rid-4-after-level-30.json", "4", "selector", "on", "Boost"},
    // Plain blinds: the server's level means nothing (100 after closing), only the state counts.
    {"controls/getdevices-rid-5-before.json", "5", "shutter", "off", "Closed"},
    {"controls/getdevices-rid-5-after-stop.json", "5", "shutter", "on", "Stopped"},
    {"controls/getdevices-rid-5-after-open.json", "5", "shutter", "on", "Open"},
    {"controls/getdevices-rid-5-after-close.json", "5", "shutter", "off", "Closed"},
    {"controls/getdevices-rid-6-before.json", "6", "shutter", "on", "Open 70 %"},
    {"controls/getdevices-rid-6-after-stop.json", "6", "shutter", "on", "Stopped 70 %"},
    {"controls/getdevices-rid-6-after-open.json", "6", "shutter", "on", "Open"},
    {"controls/getdevices-rid-6-after-close.json", "6", "shutter", "off", "Closed"},
};

// The whole line of the records that carry more than their value line shows: each further
// reading with its label, and a low battery. Every other record's whole line is its value line.
const std::map<std::string, std::string> kWholeLines = {
    {"getdevices-all.json#17",
     "21.6 °C  \U0001F4A758 % \u00B7 Comfort Comfortable \u00B7 Dew point 13.0 °C"},
    {"getdevices-all.json#18",
     "17.4 °C  \U0001F4A772 % \u00B7 Comfort Wet \u00B7 Pressure 1012 hPa \u00B7 Forecast Rain "
     "\u00B7 Dew point 12.3 °C"},
    {"getdevices-all.json#19", "19.2 °C \u00B7 Pressure 1013 hPa \u00B7 Forecast Sunny"},
    {"getdevices-all.json#20", "64 % \u00B7 Comfort Dry"},
    {"getdevices-all.json#21", "1021.3 hPa \u00B7 Forecast Sunny"},
    {"getdevices-all.json#23", "3.5 m/s WSW \u00B7 Gust 6.2 m/s"},
    {"getdevices-all.json#24",
     "5.2 m/s E \u00B7 Gust 8 m/s \u00B7 Temperature 3.5 °C \u00B7 Wind chill -1.2 °C"},
    {"getdevices-all.json#30", "2105 W \u00B7 1.21 kWh today \u00B7 Total 1526.1 kWh"},
    {"getdevices-all.json#31", "640 W \u00B7 0.82 kWh today \u00B7 Total 3581.7 kWh"},
    {"getdevices-all.json#32", "0.67 m³ today \u00B7 Total 4569.01 m³"},
    {"getdevices-all.json#33", "3610 L today \u00B7 Total 1241.5 m³"},
    {"getdevices-all.json#34", "0.012 kWh today \u00B7 Total 0.017 kWh"},
    {"getdevices-all.json#44", "742 ppm \u00B7 Quality Good"},
    {"getdevices-rid-battery-low.json#14", "7.4 °C \u00B7 \U0001F50B12 %"},
    {"getdevices-rid-gas.json#32", "0.67 m³ today \u00B7 Total 4569.01 m³"},
    {"getdevices-rid-kwh.json#30", "2105 W \u00B7 1.21 kWh today \u00B7 Total 1526.1 kWh"},
    {"getdevices-rid-p1.json#31", "640 W \u00B7 0.82 kWh today \u00B7 Total 3581.7 kWh"},
    {"getdevices-rid-thb.json#18",
     "17.4 °C  \U0001F4A772 % \u00B7 Comfort Wet \u00B7 Pressure 1012 hPa \u00B7 Forecast Rain "
     "\u00B7 Dew point 12.3 °C"},
    {"getdevices-rid-water.json#33", "3610 L today \u00B7 Total 1241.5 m³"},
    {"getdevices-rid-wind.json#23", "3.5 m/s WSW \u00B7 Gust 6.2 m/s"},
};

// Loads a recorded answer and decodes it with the production decoder. A failed decode records a
// non-fatal failure with the decoder's message and yields an empty list, so callers keep running
// and their lookups fail one by one.
std::vector<Device> DecodeFixture(const std::string& file) {
  std::string body = test::FakeDomoticz::Fixture(file);
  auto r = domoticz::DecodeDeviceList(body);
  // error() is read only when decoding failed.
  EXPECT_TRUE(r) << file << ": " << (r ? "" : r.error().message);
  return r ? *r : std::vector<Device>{};
}

// Decodes every distinct fixture named in kKindRows and keys each device as "file#ID". For
// example, getdevices-all.json appears in over fifty rows but is decoded once.
std::map<std::string, Device> DecodeAll() {
  std::map<std::string, Device> out;
  // A set, so that repeated file names in the table collapse to one decode.
  std::set<std::string> files;
  for (const KindRow& row : kKindRows)
    files.insert(row.file);
  for (const auto& file : files) {
    // map::emplace leaves an existing key alone, so if a file held two records with one ID, only
    // the first would be kept.
    for (Device& d : DecodeFixture(file))
      out.emplace(file + "#" + d.ID, std::move(d));
  }
  return out;
}

// Looks up "file#id" and records a non-fatal failure naming both when it is missing. It then hands
// back a default Device, so the caller's field checks fail instead of dereferencing end().
const Device& Find(const std::map<std::string, Device>& all, const char* file, const char* id) {
  // Static, so the returned reference stays valid after the function returns.
  static const Device kNone;
  auto it = all.find(std::string(file) + "#" + id);
  EXPECT_NE(it, all.end()) << file << " " << id;
  return it == all.end() ? kNone : it->second;
}

// Raw server texts joined by ";" never reach a card.
bool LooksRaw(const std::string& text) {
  // Any ';' at all counts as raw, so no expected value line may contain a semicolon.
  return text.find(';') != std::string::npos;
}

}  // namespace

// Checks each row's Type, Status, value line and whole line, and that its metadata keys are
// ordered. It then checks coverage both ways: every decoded record of the named files has a row,
// and every device in devices_list.json is one of the recorded records.
TEST(RecordedKinds, EveryRecordReadsAsItsKindMeans) {
  const auto all = DecodeAll();
  // Collects each row's key for the reverse check after the loop.
  std::set<std::string> covered;
  for (const KindRow& row : kKindRows) {
    // Adds the file and id to every failure raised in this iteration.
    SCOPED_TRACE(std::string(row.file) + " " + row.id);
    const Device& d = Find(all, row.file, row.id);
    covered.insert(std::string(row.file) + "#" + row.id);
    EXPECT_EQ(d.Type, row.type);
    EXPECT_EQ(d.Status, row.status);
    // The card's value line; the same text is checked against the row and then used as the default
    // whole line.
    const std::string text = core::DeviceStateText(d);
    EXPECT_EQ(text, row.text);
    EXPECT_FALSE(LooksRaw(text)) << text;
    // The decoder appends metadata in key order without searching: the keys must come out
    // strictly ascending, or lookups would miss them.
    ASSERT_NE(d.Metadata, nullptr);
    // Besides the ordering, find() on each key must land on that very entry. This ties the order
    // directly to the lookups that IntOf, TextOf and the other readers rely on.
    for (auto e = d.Metadata->begin(); e != d.Metadata->end(); ++e) {
      if (e != d.Metadata->begin()) {
        // (e - 1) needs random-access iterators. The first entry has no predecessor and is
        // skipped.
        EXPECT_LT((e - 1)->first, e->first);
      }
      EXPECT_EQ(d.Metadata->find(e->first), e);
    }
    // Records without an entry in kWholeLines must have a summary equal to their value line. For
    // example, #16 must read "12.8 °C" in both, while #17 adds comfort and dew point.
    auto whole = kWholeLines.find(std::string(row.file) + "#" + row.id);
    EXPECT_EQ(core::DeviceSummaryText(d), whole == kWholeLines.end() ? text : whole->second);
  }
  // Every record of those answers has its row.
  for (const auto& [key, d] : all)
    EXPECT_TRUE(covered.contains(key)) << key << " has no row";

  // The device list names every recorded kind, and every one of them is read above.
  for (const Device& named : DecodeFixture("devices_list.json")) {
    // This key exists in `all` only because getdevices-all.json is itself named in kKindRows.
    EXPECT_TRUE(all.contains("getdevices-all.json#" + named.ID)) << named.ID;
  }
  // 54 is the 52 numbered records plus scene_1 and scene_2. Together with the coverage loop above,
  // this means each of them has a row.
  EXPECT_EQ(DecodeFixture("getdevices-all.json").size(), 54u);
}

// Reads from chosen recorded records the metadata that controls act on: levels, blind positions,
// setpoint ranges, lamp colours and protection. It also reads the extra readings of weather
// sensors and meters.
TEST(RecordedKinds, ControlsFindLevelsPositionsRangesAndColours) {
  const auto all = DecodeAll();
  using core::IntOf, core::NumberOf, core::TextOf, core::BoolOf, core::ListOf;

  // Levels in 0-100, kept while off.
  const Device& dimOff = Find(all, "controls/getdevices-rid-3-after-level-0.json", "3");
  // The dimmer reads "Off" in kKindRows, yet both its level and its Value keep 65.
  EXPECT_EQ(IntOf(dimOff.Metadata, meta::kLevel), 65);
  EXPECT_EQ(dimOff.Value, Value(int64_t{65}));
  EXPECT_EQ(dimOff.Unit, "%");

  // At level 20 the value is the name "Comfort". The rows in kKindRows fit index level/10 into the
  // names list: 10 gives Eco, 20 gives Comfort (20/10 = 2), 30 gives Boost and 0 gives Off.
  const Device& selector = Find(all, "getdevices-all.json", "3");
  EXPECT_EQ(selector.Value, Value(std::string("Comfort")));
  EXPECT_EQ(IntOf(selector.Metadata, meta::kLevel), 20);
  EXPECT_EQ(*TextOf(selector.Metadata, meta::kSelectorCurrent), "Comfort");
  EXPECT_EQ(*ListOf(selector.Metadata, meta::kSelectorLevels),
            (core::TextList{"Off", "Eco", "Comfort", "Boost"}));
  // The server's image name is kept as text.
  EXPECT_EQ(*TextOf(selector.Metadata, meta::kTypeImg), "selector");

  // Blinds: position, its state, and whether they stop.
  struct Blind {
    // One blind record and what its metadata must hold.
    const char* file;
    const char* id;
    // std::nullopt means no kLevel entry at all; IntOf's result is compared as an optional.
    std::optional<int64_t> level;
    const char* state;
    bool canStop;
  };
  // The records in getdevices-all.json and the controls files are different devices that happen to
  // share IDs. The controls file's 5 is a plain blind that cannot stop and has no level once
  // stopped. Device 6 keeps 70 while stopped and has 0 when closed.
  const Blind blinds[] = {
      {"getdevices-all.json", "4", 100, "open", false},
      {"getdevices-all.json", "5", 40, "partly", true},
      {"getdevices-all.json", "6", std::nullopt, "stopped", true},
      {"controls/getdevices-rid-5-after-close.json", "5", 0, "closed", false},
      {"controls/getdevices-rid-5-after-stop.json", "5", std::nullopt, "stopped", false},
      {"controls/getdevices-rid-6-after-stop.json", "6", 70, "stopped", true},
      {"controls/getdevices-rid-6-after-close.json", "6", 0, "closed", true},
  };
  for (const Blind& b : blinds) {
    SCOPED_TRACE(std::string(b.file) + " " + b.id);
    const Device& d = Find(all, b.file, b.id);
    // A present level must also match exactly, so 40 and 70 are checked as positions.
    EXPECT_EQ(IntOf(d.Metadata, meta::kLevel), b.level);
    EXPECT_EQ(*TextOf(d.Metadata, meta::kPositionState), b.state);
    EXPECT_EQ(BoolOf(d.Metadata, meta::kCanStop), b.canStop);
    // None of these recorded blinds is reported as inverted.
    EXPECT_EQ(BoolOf(d.Metadata, meta::kInverted), false);
  }

  // The setpoint's range and step from the record, its value in °C.
  const Device& setpoint = Find(all, "getdevices-all.json", "43");
  EXPECT_EQ(setpoint.Value, Value(20.5));
  EXPECT_EQ(setpoint.Unit, "°C");
  EXPECT_EQ(NumberOf(setpoint.Metadata, meta::kSetpointMin), -200.0);
  EXPECT_EQ(NumberOf(setpoint.Metadata, meta::kSetpointMax), 200.0);
  EXPECT_EQ(NumberOf(setpoint.Metadata, meta::kSetpointStep), 0.5);

  // Colour lamps: the mode from the sub type, the colour from the record's JSON text.
  struct Lamp {
    const char* file;
    const char* id;
    const char* mode;
    const char* color;  // nullptr: none known
  };
  // The RGBW record reads as mode "rgbw" and lamp 13 as "rgb". Colours are lowercase hex with a
  // leading '#', and the lamp that has never been coloured has none. The expected text is #009fff,
  // not the hex in that file's name, so what is checked is what the record's colour JSON yields.
  const Lamp lamps[] = {
      {"getdevices-all.json", "15", "rgbw", "#ff771d"},
      {"controls/getdevices-rid-13-before.json", "13", "rgb", nullptr},
      {"controls/getdevices-rid-13-after-json.json", "13", "rgb", "#ff7f00"},
      {"controls/getdevices-rid-13-after-hex-00a0ff.json", "13", "rgb", "#009fff"},
  };
  for (const Lamp& l : lamps) {
    SCOPED_TRACE(std::string(l.file) + " " + l.id);
    const Device& d = Find(all, l.file, l.id);
    EXPECT_EQ(*TextOf(d.Metadata, meta::kColorMode), l.mode);
    const std::string* color = TextOf(d.Metadata, meta::kColor);
    if (l.color) {
      // ASSERT ends the test on failure, so *color is never read through a null pointer.
      ASSERT_NE(color, nullptr);
      EXPECT_EQ(*color, l.color);
    } else {
      EXPECT_EQ(color, nullptr);
    }
  }
  // A white-temperature colour is a light, warm-ish white, not black.
  const Device& white = Find(all, "controls/getdevices-rid-13-after-kelvin.json", "13");
  // Checked before dereferencing, since a missing colour would otherwise be read through null.
  ASSERT_NE(TextOf(white.Metadata, meta::kColor), nullptr);
  const std::string hex = *TextOf(white.Metadata, meta::kColor);
  // substr(1, 2) skips the '#' and takes the first two hex digits. Parsed as base 16, they must
  // exceed 0xc0 (192). For example, "#ff…" gives 255 and passes, while "#000000" gives 0 and
  // fails.
  EXPECT_GT(std::stoi(hex.substr(1, 2), nullptr, 16), 0xc0) << hex;

  // The protected and unprotected recordings of light 2 must give true and false respectively.
  EXPECT_EQ(
      BoolOf(Find(all, "controls/getdevices-rid-2-protected.json", "2").Metadata, meta::kProtected),
      true);
  EXPECT_EQ(BoolOf(Find(all, "controls/getdevices-rid-2-unprotected.json", "2").Metadata,
                   meta::kProtected),
            false);

  // Weather and meters keep what the line leaves out.
  const Device& wind = Find(all, "getdevices-all.json", "23");
  // The value line shows only speed and direction. Gust and bearing stay in metadata; the row
  // expects bearing 245 to read as WSW.
  EXPECT_EQ(wind.Value, Value(3.5));
  EXPECT_EQ(NumberOf(wind.Metadata, meta::kGust), 6.2);
  EXPECT_EQ(NumberOf(wind.Metadata, meta::kWindBearing), 245.0);
  // Record 24's wind chill, which its whole line shows as "Wind chill -1.2 °C".
  EXPECT_EQ(NumberOf(Find(all, "getdevices-all.json", "24").Metadata, meta::kChill), -1.2);
  const Device& rain = Find(all, "getdevices-all.json", "22");
  // The value is today's rain, and the rate sits beside it in metadata.
  EXPECT_EQ(rain.Value, Value(1.6));
  EXPECT_EQ(NumberOf(rain.Metadata, meta::kRainRate), 1.5);
  const Device& p1 = Find(all, "getdevices-all.json", "31");
  // For the smart meter the Value is the current power, while today's and the total kWh are kept
  // as metadata.
  EXPECT_EQ(p1.Value, Value(640.0));
  EXPECT_EQ(p1.Unit, "W");
  EXPECT_EQ(NumberOf(p1.Metadata, meta::kToday), 0.82);
  EXPECT_EQ(NumberOf(p1.Metadata, meta::kTotalKWh), 3581.7);
  const Device& gas = Find(all, "getdevices-all.json", "32");
  // For gas the Value is the total in m³. Today's 0.67 m³ is shown on the line but is not the
  // Value.
  EXPECT_EQ(gas.Value, Value(4569.01));
  EXPECT_EQ(gas.Unit, "m³");
  EXPECT_EQ(*TextOf(gas.Metadata, meta::kTypeImg), "gas");
  const Device& water = Find(all, "getdevices-all.json", "33");
  EXPECT_EQ(water.Unit, "m³");
  // Water's total is in m³ while today's amount is in litres, giving "3610 L today · Total 1241.5
  // m³".
  EXPECT_EQ(*TextOf(water.Metadata, meta::kTodayUnit), "L");
  EXPECT_EQ(*TextOf(water.Metadata, meta::kTypeImg), "water");
  // The pollen alert record carries level 2.
  EXPECT_EQ(IntOf(Find(all, "getdevices-all.json", "42").Metadata, meta::kAlertLevel), 2);
}

// Feeds hand-built single records with malformed or out-of-range fields. It expects defaults or
// omissions instead of a failed decode.
TEST(RecordedKinds, OddValuesGetTolerantDefaults) {
  // Wraps one record in an OK answer and expects exactly one device. On failure it returns a
  // default Device, so the later checks fail rather than crash.
  auto one = [](std::string_view record) {
    std::string body = R"({"status":"OK","result":[)" + std::string(record) + "]}";
    auto r = domoticz::DecodeDeviceList(body);
    EXPECT_TRUE(r);
    EXPECT_EQ(r ? r->size() : 0u, 1u);
    return r && !r->empty() ? r->front() : Device{};
  };
  // A selector without level names keeps its level, and says on or off in words.
  Device noNames = one(R"({"idx":"3","Type":"Light/Switch","SwitchType":"Selector",
      "SwitchTypeVal":18,"TypeImg":"Light","Status":"Set Level: 20 %","Level":20,"LevelInt":20,
      "LevelNames":""})");
  // Status "on" comes from the "Set Level: 20 %" text, and the level 20 is still kept.
  EXPECT_EQ(noNames.Type, "selector");
  EXPECT_EQ(noNames.Status, "on");
  EXPECT_EQ(core::IntOf(noNames.Metadata, meta::kLevel), 20);
  // With no names, the value line falls back to a word, as scene_1's "Inactive" does.
  EXPECT_EQ(core::DeviceStateText(noNames), "Active");
  // A level past the last name, or not on a step of ten, names nothing.
  Device beyond = one(R"({"idx":"3","SwitchTypeVal":18,"TypeImg":"Light","LevelInt":55,
      "Status":"Set Level: 55 %","LevelNames":"T2ZmfEVjb3xDb21mb3J0fEJvb3N0"})");
  // Level 55 is not on a step of ten, so the Value is absent even though the names decode.
  EXPECT_TRUE(core::IsAbsent(beyond.Value));
  // The encoded LevelNames still yields a list, of four entries.
  EXPECT_EQ(core::ListOf(beyond.Metadata, meta::kSelectorLevels)->size(), 4u);

  // Levels outside 0-100 are brought into it.
  for (auto [level, want] : {std::pair{"250", 100}, std::pair{"-5", 0}, std::pair{"\"x\"", 0}}) {
    SCOPED_TRACE(level);
    Device dim = one(std::string(R"({"idx":"2","Type":"Light/Switch","SwitchType":"Dimmer",
        "TypeImg":"dimmer","Status":"On","Level":)") +
                     level + "}");
    EXPECT_EQ(core::IntOf(dim.Metadata, meta::kLevel), want);
  }

  // A colour that is not JSON, or JSON of the wrong shape, gives no colour and no failure.
  for (const char* color : {R"("not json")", R"("{\"r\":")", R"("{\"r\":\"red\"}")", R"("[]")",
                            R"(17)", R"({"r":1})", R"("{\"m\":3,\"r\":999,\"g\":-4,\"b\":1.5}")"}) {
    SCOPED_TRACE(color);
    Device lamp = one(std::string(R"({"idx":"15","Type":"Color Switch","SubType":"RGBW",
        "SwitchType":"Dimmer","TypeImg":"dimmer","Status":"Set Level: 60 %","Level":60,
        "Color":)") + color +
                      "}");
    // A bad colour changes neither the kind nor the value line.
    EXPECT_EQ(lamp.Type, "rgb_light");
    EXPECT_EQ(core::DeviceStateText(lamp), "On 60 %");
    if (const std::string* c = core::TextOf(lamp.Metadata, meta::kColor)) {
      // For the last case, 999 clamps to 255 (ff), -4 to 0 (00) and 1.5 to 1 (01).
      EXPECT_EQ(*c, "#ff0001");  // only the last one reads, its channels brought into range
    }
  }

  // A setpoint without a range gets one around its value; readings of an unexpected kind are
  // left out rather than failing the record.
  Device setpoint = one(R"({"idx":"43","Type":"Setpoint","TypeImg":"override_mini",
      "SetPoint":"38.5","min":"x","Speed":{"a":1},"Usage":7,"ReversePosition":"yes"})");
  // SetPoint arrives as a string and still decodes to the number 38.5.
  EXPECT_EQ(setpoint.Value, Value(38.5));
  // "min" is not a number, so the minimum falls back to 5.0 and the maximum equals the value,
  // 38.5. Speed, Usage and ReversePosition are of unexpected kinds and are dropped without failing
  // the record.
  EXPECT_EQ(core::NumberOf(setpoint.Metadata, meta::kSetpointMin), 5.0);
  EXPECT_EQ(core::NumberOf(setpoint.Metadata, meta::kSetpointMax), 38.5);
  EXPECT_EQ(core::DeviceStateText(setpoint), "38.5 °C");
}
