// Which device changes become desktop alerts: edges only, never the first list, never the
// user's own commands, each kind on its own switch, doors only while a panel is armed.
#include "alerts/alert_watch.h"

#include <gtest/gtest.h>

#include <map>

#include "backend/mock/mock_provider.h"
#include "util/manual_clock.h"

using namespace velmo;
using alerts::Alert;
using alerts::AlertKind;
using alerts::AlertSettings;
using alerts::AlertWatch;
using core::Device;
using namespace std::chrono_literals;

namespace {

// Every helper builds on this, so an alert's device can be checked by ID, and its Name is "Name of
// " followed by the ID.
Device Make(std::string id, std::string_view type, std::string_view status) {
  Device d;
  d.ID = std::move(id);
  d.Name = "Name of " + d.ID;
  d.Type = std::string(type);
  d.Status = std::string(status);
  return d;
}
Device Smoke(bool on) {
  return Make("smoke", core::types::kSensorSmoke, on ? "on" : "off");
}
Device Flood(bool on) {
  return Make("flood", core::types::kSensorFlood, on ? "on" : "off");
}
Device Door(bool open, std::string id = "door") {
  return Make(std::move(id), core::types::kSensorDoor, open ? "on" : "off");
}
// Status is "off" only for the raw text "Normal", and the raw text also goes into metadata under
// the raw-status key; so "Armed Away" and "Alert" share status "on", yet only "Alert" alerts in
// the cases below.
Device Panel(std::string raw) {
  Device d = Make("panel", core::types::kAlarmPanel, raw == "Normal" ? "off" : "on");
  d.Metadata = std::make_shared<const core::Metadata>(
      core::Metadata{{std::string(core::meta::kRawStatus), core::Value(std::move(raw))}});
  return d;
}

std::vector<std::string> IDsOf(const std::vector<Alert>& alerts) {
  std::vector<std::string> out;
  for (const Alert& a : alerts)
    out.push_back(a.device.ID);
  return out;
}

using List = std::vector<Device>;
using IDs = std::vector<std::string>;

// One row of the table. The trailing fields keep their defaults, so most rows give only a name,
// two lists and the expected IDs.
struct Case {
  const char* name = "";
  List before{};  // the first list, seen as a baseline
  List after{};   // the next records
  IDs expected{};
  bool afterResumes = false;             // the next records follow a reconnect
  AlertSettings settings{};              // all kinds on
  std::vector<std::string> commanded{};  // commands the user sent just before `after`
};

}  // namespace

TEST(AlertWatch, DecidesWhichChangesAlert) {
  AlertSettings noSmoke;
  noSmoke.smoke = false;
  AlertSettings noDoors;
  noDoors.doorsWhileArmed = false;
  AlertSettings noPanel;
  noPanel.securityPanel = false;
  // In most door rows the panel appears only in `before`, so the watch must keep the panel's armed
  // state from an earlier list. A panel in the same batch as the door decides for that door.
  const Case cases[] = {
      {"smoke goes off", {Smoke(false)}, {Smoke(true)}, {"smoke"}},
      {"the same alarm read again", {Smoke(true)}, {Smoke(true)}, {}},
      {"smoke clears", {Smoke(true)}, {Smoke(false)}, {}},
      {"water found", {Flood(false)}, {Flood(true)}, {"flood"}},
      {"after a reconnect", {Smoke(false)}, {Smoke(true)}, {}, true},
      {"a device not seen before", {Flood(false)}, {Flood(false), Smoke(true)}, {}},
      {"not a kind that alerts", {Make("l", "light", "off")}, {Make("l", "light", "on")}, {}},
      {"smoke switched off",
       {Smoke(false), Flood(false)},
       {Smoke(true), Flood(true)},
       {"flood"},
       false,
       noSmoke},
      {"own command", {Smoke(false)}, {Smoke(true)}, {}, false, {}, {"smoke"}},
      {"command to another device", {Smoke(false)}, {Smoke(true)}, {"smoke"}, false, {}, {"flood"}},
      {"panel alarm", {Panel("Armed Away")}, {Panel("Alert")}, {"panel"}},
      {"panel alarm, lower case", {Panel("Normal")}, {Panel("alarm")}, {"panel"}},
      {"panel armed is no alarm", {Panel("Normal")}, {Panel("Armed Away")}, {}},
      {"panel switched off", {Panel("Armed Away")}, {Panel("Alert")}, {}, false, noPanel},
      {"door opens while armed", {Panel("Armed Home"), Door(false)}, {Door(true)}, {"door"}},
      {"door opens while arming", {Panel("Arm Away"), Door(false)}, {Door(true)}, {"door"}},
      {"door opens disarmed", {Panel("Normal"), Door(false)}, {Door(true)}, {}},
      {"door opens with no panel", {Door(false)}, {Door(true)}, {}},
      {"door closes while armed", {Panel("Armed Away"), Door(true)}, {Door(false)}, {}},
      {"door armed in the same batch",
       {Panel("Normal"), Door(false)},
       {Panel("Armed Away"), Door(true)},
       {"door"}},
      {"door disarmed in the same batch",
       {Panel("Armed Away"), Door(false)},
       {Panel("Normal"), Door(true)},
       {}},
      {"doors switched off", {Panel("Armed Away"), Door(false)}, {Door(true)}, {}, false, noDoors},
      {"door the user opened",
       {Panel("Armed Away"), Door(false)},
       {Door(true)},
       {},
       false,
       {},
       {"door"}},
      {"two at once, in order",
       {Panel("Armed Away"), Door(false, "d1"), Door(false, "d2")},
       {Door(true, "d2"), Door(true, "d1")},
       {"d2", "d1"}},
  };
  // A fresh clock and watch per row keep state from leaking between cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::ManualClock clock;
    AlertWatch watch(clock);
    watch.SetSettings(c.settings);
    // The `before` list is passed as following a reconnect and must give no alerts.
    EXPECT_TRUE(watch.Observe(c.before, true).empty());
    for (const std::string& id : c.commanded)
      watch.NoteCommand(id);
    // Five seconds pass between the lists. The own-command rows expect this to fall within the
    // time in which a command hides its device's change.
    clock.Advance(5s);
    EXPECT_EQ(IDsOf(watch.Observe(c.after, c.afterResumes)), c.expected);
  }
}

TEST(AlertWatch, FirstListIsQuietEvenUnmarkedAndEachNewAlarmAlertsOnce) {
  core::ManualClock clock;
  AlertWatch watch(clock);
  // The very first records are a baseline whatever the caller says.
  EXPECT_TRUE(watch.Observe({Smoke(true)}, false).empty());
  EXPECT_TRUE(watch.Observe({Smoke(false)}, false).empty());
  auto first = watch.Observe({Smoke(true)}, false);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].kind, AlertKind::Smoke);
  EXPECT_EQ(first[0].device.Name, "Name of smoke");
  // Without a time of its own, the change is dated when it was seen.
  EXPECT_EQ(first[0].when, clock.Now());
  // An alarm that is still on adds nothing; only another off-to-on edge alerts.
  EXPECT_TRUE(watch.Observe({Smoke(true)}, false).empty());
  EXPECT_TRUE(watch.Observe({Smoke(false)}, false).empty());
  Device again = Smoke(true);
  again.LastUpdate = core::Instant::FromCivil(2025, 11, 3, 9, 59, 30, core::TimeZoneKind::Local);
  auto second = watch.Observe({again}, false);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].when, again.LastUpdate);

  // Another backend: its first records are news to nobody.
  watch.Reset();
  EXPECT_TRUE(watch.Observe({Smoke(false)}, false).empty());
  EXPECT_EQ(watch.Observe({Smoke(true)}, false).size(), 1u);
}

TEST(AlertWatch, OwnCommandCountsOnlyForAShortWhile) {
  core::ManualClock clock;
  AlertWatch watch(clock);
  watch.Observe({Panel("Armed Away"), Door(false)}, true);
  watch.NoteCommand("door");
  // One second past kOwnCommandWindow the command no longer counts. The panel was armed in the
  // baseline, so the opening alerts.
  clock.Advance(AlertWatch::kOwnCommandWindow + 1s);
  EXPECT_EQ(IDsOf(watch.Observe({Door(true)}, false)), IDs{"door"});
}

// Feeds the mock provider's demo devices through the watch, with the panel at ID panel1.
TEST(AlertWatch, TheDemoGarageDoorAlertsOnlyOnceItsPanelIsArmed) {
  core::ManualClock clock;
  mock::MockProvider demo(clock);
  ASSERT_TRUE(demo.Connect(core::Context()));
  AlertWatch watch(clock);
  auto all = demo.GetDevices(core::Context());
  ASSERT_TRUE(all);
  EXPECT_TRUE(watch.Observe(*all, true).empty());

  // The door as the demo's pushes move it: closed, then open, while the panel is disarmed.
  auto step = [&] {
    // Each call moves the demo door one step and observes only that door.
    auto door = demo.SimulateDoor();
    EXPECT_TRUE(door.has_value());
    return door ? watch.Observe({*door}, false) : std::vector<Alert>{};
  };
  EXPECT_TRUE(step().empty());
  EXPECT_TRUE(step().empty());

  // The command goes only to the provider. The watch is never told of it, so no own-command rule
  // applies to the later door alert.
  ASSERT_TRUE(demo.SendCommand(core::Context(), {"panel1", "alarm_arm_away", {}, {}}));
  // The panel is read back so that the watch sees its new armed state.
  auto panel = demo.GetDevice(core::Context(), "panel1");
  ASSERT_TRUE(panel);
  EXPECT_TRUE(watch.Observe({*panel}, false).empty());  // arming is no alarm
  EXPECT_TRUE(step().empty());                          // closes
  // Only this opening, after arming, alerts; the same kind of step was quiet while disarmed.
  auto opened = step();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].device.ID, mock::MockProvider::kDoorID);
  EXPECT_EQ(opened[0].kind, AlertKind::DoorWhileArmed);
}
