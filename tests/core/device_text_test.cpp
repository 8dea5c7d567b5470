/*
 * Checks how a Device becomes display text: the rule order of DeviceStateText, the on and off
 * words of each type, numbers written in the current language's form, and FormatTimeAgo against a
 * fixed clock. The language is process-wide state set through velmo::i18n::SetLanguage. Each test
 * that switches to Italian sets English back, because the other tests expect English text. The
 * helpers make, raw and humidity build devices and one-entry metadata maps, so each table row fits
 * on a line.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "i18n/registry.h"
#include "models/device_text.h"
#include "support/scoped_env.h"
#include "util/manual_clock.h"

using namespace velmo::core;

namespace {

// Fills only ID, type, status, value and unit. A metadata map is attached only when one is given,
// so by default Metadata stays null, which the panel no metadata case relies on.
Device make(std::string type, std::string status, Value value = {}, std::string unit = {},
            std::optional<Metadata> meta = std::nullopt) {
  Device d;
  d.ID = "d1";
  d.Type = std::move(type);
  d.Status = std::move(status);
  d.Value = std::move(value);
  d.Unit = std::move(unit);
  if (meta) d.Metadata = std::make_shared<const Metadata>(std::move(*meta));
  return d;
}

Metadata raw(Value v) {
  return Metadata{{"raw_status", std::move(v)}};
}
Metadata humidity(Value v) {
  return Metadata{{"humidity", std::move(v)}};
}

// The separator expected between a reading and its humidity: two spaces and one Unicode symbol.
const std::string kDrop = "  \U0001F4A7";

}  // namespace

// Rows follow the rules in the order DeviceStateText tries them, and the first rule that applies
// gives the whole text. For the panel, raw_status is compared exactly: both the Arm and Armed
// forms match, but lowercase alert does not. Any unmatched or non-text raw value leaves the words
// to the status, so on gives Armed while off or unknown give Disarmed, with value and unit
// ignored.
TEST(DeviceStateText, EveryRuleInOrder) {
  struct Case {
    const char* name;
    Device device;
    std::string want;
  };
  // A whole double prints with no decimals, so 20.0 gives 20; otherwise one decimal is kept, so
  // 19.96 rounds to 20.0. Even 1e20, beyond int64, prints all its digits. Meters keep up to three
  // decimals and drop trailing zeros, so 0.0124 gives 0.012. No space is added when the unit is
  // empty, and an empty text still counts as a value. Humidity is appended only when it is a
  // number, integer zero included. A light's level never replaces its on or off word.
  const Case cases[] = {
      // Rule 1: an error record wins over everything.
      {"error panel", make("alarm_panel", "error", {}, {}, raw("Armed Away")), "ERROR"},
      {"error with value", make("sensor", "error", std::string("ERR: bad"), {}), "ERROR"},
      // Rule 2: the security panel's raw state, then its status.
      {"panel alert", make("alarm_panel", "off", {}, {}, raw("Alert")), "\u26A0 ALERT"},
      {"panel normal on", make("alarm_panel", "on", {}, {}, raw("Normal")), "Disarmed"},
      {"panel arm away", make("alarm_panel", "off", {}, {}, raw("Arm Away")), "Armed (Away)"},
      {"panel armed away", make("alarm_panel", "off", {}, {}, raw("Armed Away")), "Armed (Away)"},
      {"panel arm home", make("alarm_panel", "off", {}, {}, raw("Arm Home")), "Armed (Home)"},
      {"panel armed home", make("alarm_panel", "off", {}, {}, raw("Armed Home")), "Armed (Home)"},
      {"panel unlisted text on", make("alarm_panel", "on", {}, {}, raw("Disarmed")), "Armed"},
      {"panel lower-case alert", make("alarm_panel", "off", {}, {}, raw("alert")), "Disarmed"},
      {"panel raw not text", make("alarm_panel", "on", {}, {}, raw(int64_t{2})), "Armed"},
      {"panel no metadata off", make("alarm_panel", "off"), "Disarmed"},
      {"panel unknown", make("alarm_panel", "unknown"), "Disarmed"},
      {"panel value ignored", make("alarm_panel", "on", int64_t{5}, "%"), "Armed"},
      // Rule 3: the value, its unit, and the humidity beside it.
      {"integer with unit", make("sensor", "off", int64_t{42}, "%"), "42 %"},
      {"whole double", make("sensor_temp", "unknown", 20.0, "°C"), "20 °C"},
      {"rounds to one decimal", make("sensor_temp", "unknown", 19.96, "°C"), "20.0 °C"},
      {"one decimal", make("sensor_temp", "unknown", 21.46, "°C"), "21.5 °C"},
      {"negative whole", make("sensor_temp", "unknown", -3.0, "°C"), "-3 °C"},
      {"beyond int64", make("sensor", "unknown", 1e20, "kWh"), "100000000000000000000.0 kWh"},
      // Meters keep up to three decimals, without trailing zeros.
      {"meter small", make("energy_meter", "unknown", 0.0124, "kWh"), "0.012 kWh"},
      {"meter whole", make("energy_meter", "unknown", 1526.10, "kWh"), "1526.1 kWh"},
      {"meter beyond int64", make("energy_meter", "unknown", 1e20, "kWh"),
       "100000000000000000000 kWh"},
      {"empty unit no space", make("sensor", "unknown", 5.5), "5.5"},
      {"text value", make("sensor", "off", std::string("Open")), "Open"},
      {"empty text is a value", make("switch", "on", std::string()), ""},
      {"boolean value", make("sensor", "off", true), "true"},
      {"humidity number", make("sensor_temp", "unknown", 21.5, "°C", humidity(55.0)),
       "21.5 °C" + kDrop + "55 %"},
      {"humidity fraction", make("sensor_temp", "unknown", 21.5, "°C", humidity(48.6)),
       "21.5 °C" + kDrop + "48.6 %"},
      {"humidity integer zero", make("sensor_temp", "unknown", 18.0, "°C", humidity(int64_t{0})),
       "18 °C" + kDrop + "0 %"},
      {"humidity text ignored",
       make("sensor_temp", "unknown", 18.0, "°C", humidity(std::string("55"))), "18 °C"},
      // Rules 4 to 6: the on/off words, else the dash.
      {"switch on", make("switch", "on"), "On"},
      {"switch unknown", make("switch", "unknown"), "\u2013"},
      {"light off", make("light", "off"), "Off"},
      {"light with a level, off", make("light", "off", int64_t{0}, "%"), "Off"},
      {"light with a level, on at 0", make("light", "on", int64_t{0}, "%"), "On"},
      {"lock on", make("lock", "on"), "Locked"},
      {"button off", make("button", "off"), "\u2013"},
      {"selector off", make("selector", "off"), "Off"},
      {"flood on", make("sensor_flood", "on"), "FLOOD!"},
      {"empty status", make("light", ""), "\u2013"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DeviceStateText(c.device), c.want);
  }
}

// Each type's labels are checked in English, then in Italian. Button's off word is the dash in
// both languages, and the last four rows show that unlisted and wrongly cased types share one
// generic pair.
TEST(DeviceStateText, OnAndOffWordsOfEveryTypeInBothLanguages) {
  struct Case {
    const char* type;
    const char *on, *off, *onIt, *offIt;
  };
  const Case cases[] = {
      {"door", "Open", "Closed", "Aperta", "Chiusa"},
      {"lock", "Locked", "Unlocked", "Chiusa", "Aperta"},
      {"light", "On", "Off", "Accesa", "Spenta"},
      {"dimmer", "On", "Off", "Accesa", "Spenta"},
      {"rgb_light", "On", "Off", "Accesa", "Spenta"},
      {"scene", "Active", "Inactive", "Attiva", "Inattiva"},
      {"automation", "Active", "Inactive", "Attiva", "Inattiva"},
      {"button", "Pressed", "\u2013", "Premuto", "\u2013"},
      {"shutter", "Open", "Closed", "Aperta", "Chiusa"},
      {"selector", "Active", "Off", "Attivo", "Spento"},
      {"sensor_door", "Open", "Closed", "Aperta", "Chiusa"},
      {"sensor_flood", "FLOOD!", "OK", "ALLAGAM.", "OK"},
      {"sensor_smoke", "SMOKE!", "OK", "FUMO!", "OK"},
      {"sensor_motion", "Motion", "Clear", "Rilevato", "Assenza"},
      {"sensor_lux", "Dark", "Light", "Buio", "Luce"},
      // Everything else, including near misses in letter case.
      {"switch", "On", "Off", "Acceso", "Spento"},
      {"group", "On", "Off", "Acceso", "Spento"},
      {"Light", "On", "Off", "Acceso", "Spento"},
      {"", "On", "Off", "Acceso", "Spento"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(DeviceOnLabel(c.type), c.on);
    EXPECT_EQ(DeviceOffLabel(c.type), c.off);
  }
  // From here on the process reads Italian, until English is set back at the end of this test.
  velmo::i18n::SetLanguage("it");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(DeviceOnLabel(c.type), c.onIt);
    EXPECT_EQ(DeviceOffLabel(c.type), c.offIt);
  }
  // The value line's own words follow too.
  const Device meter = make("energy_meter", "off", 0.67, "m³",
                            Metadata{{"today", 0.67}, {"today_unit", std::string("m³")}});
  EXPECT_EQ(DeviceStateText(meter), "0,67 m³ oggi");
  // Restores English, so the tests after this one start from it.
  velmo::i18n::SetLanguage("en");
  EXPECT_EQ(DeviceStateText(meter), "0.67 m³ today");
}

// Numbers read as the language writes them: a decimal comma in Italian, a point in English; a
// text value keeps its own characters whatever the language.
TEST(DeviceStateText, NumbersInTheLanguagesForm) {
  // Each case is read in English, then in Italian, and English is restored inside the loop so
  // every case starts from it. -1.25 is exact in binary, so its expected -1.2 shows a tie rounding
  // to the even digit. A meter's phase text gets commas in Italian, while a plain sensor's text
  // keeps its points. 42500 carries no thousands separator in either language.
  struct Case {
    const char* name;
    Device device;
    std::string en, it;
  };
  const Case cases[] = {
      {"reading", make("sensor_temp", "off", 19.46, "°C"), "19.5 °C", "19,5 °C"},
      {"whole", make("sensor_temp", "off", 20.0, "°C"), "20 °C", "20 °C"},
      {"negative", make("sensor_temp", "off", -1.25, "°C"), "-1.2 °C", "-1,2 °C"},
      {"humidity beside", make("sensor_temp", "off", 21.5, "°C", humidity(48.6)),
       "21.5 °C" + kDrop + "48.6 %", "21,5 °C" + kDrop + "48,6 %"},
      {"meter", make("energy_meter", "off", 1526.1, "kWh"), "1526.1 kWh", "1526,1 kWh"},
      {"phases", make("energy_meter", "off", std::string("4.1/3.9/5.2"), "A"), "4.1/3.9/5.2 A",
       "4,1/3,9/5,2 A"},
      {"text stays", make("sensor", "off", std::string("v1.2 ready")), "v1.2 ready", "v1.2 ready"},
      {"lux", make("sensor_lux", "off", 42500.0, "lx"), "42500 lx", "42500 lx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DeviceStateText(c.device), c.en);
    velmo::i18n::SetLanguage("it");
    EXPECT_EQ(DeviceStateText(c.device), c.it);
    velmo::i18n::SetLanguage("en");
  }
}

// The clock stands at 3 November 2025, 10:00 local time. An instant on that same local date,
// earlier or later, prints as hours, minutes and seconds. Any other date prints as day/month/year,
// even the same day a year before or the next midnight. The zero instant gives an empty string.
TEST(FormatTimeAgo, ClockTimeTodayElseDate) {
  const ManualClock clock(Instant::FromCivil(2025, 11, 3, 10, 0, 0, TimeZoneKind::Local));
  struct Case {
    const char* name;
    Instant when;
    const char* want;
  };
  const Case cases[] = {
      {"zero instant", Instant(), ""},
      {"earlier today", Instant::FromCivil(2025, 11, 3, 9, 5, 7, TimeZoneKind::Local), "09:05:07"},
      {"later today", Instant::FromCivil(2025, 11, 3, 14, 5, 9, TimeZoneKind::Local), "14:05:09"},
      {"yesterday evening", Instant::FromCivil(2025, 11, 2, 23, 30, 0, TimeZoneKind::Local),
       "02/11/2025"},
      {"same day a year before", Instant::FromCivil(2024, 11, 3, 10, 0, 0, TimeZoneKind::Local),
       "03/11/2024"},
      {"tomorrow", Instant::FromCivil(2025, 11, 4, 0, 0, 0, TimeZoneKind::Local), "04/11/2025"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatTimeAgo(c.when, clock), c.want);
  }
}

// The date of an instant is read in the zone it was read in; "today" is the local date.
TEST(FormatTimeAgo, ReadsTheInstantInItsOwnZone) {
  // POSIX TZ strings count the offset westward, so CET-1 means UTC plus one hour.
  const velmo::test::ScopedTZ tz("CET-1");  // one hour east of UTC, no daylight saving

  // Local now: 3 November, 00:30 (2 November, 23:30 UTC).
  const ManualClock clock(Instant::FromCivil(2025, 11, 2, 23, 30, 0, TimeZoneKind::UTC));
  // This instant is 23:15 on 2 November in UTC but 00:15 on 3 November locally. Kept in UTC, it
  // falls on a date other than today's local date, so it prints as a date. Converted to local time
  // with In, it falls on today and prints as a clock time.
  const Instant utc = Instant::FromCivil(2025, 11, 2, 23, 15, 0, TimeZoneKind::UTC);
  EXPECT_EQ(FormatTimeAgo(utc, clock), "02/11/2025");
  EXPECT_EQ(FormatTimeAgo(utc.In(TimeZoneKind::Local), clock), "00:15:00");
}
