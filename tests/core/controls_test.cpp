// Operating devices: what a tap, a step and each control send, and what the Domoticz provider
// puts on the wire for them, against a loopback server replaying the recorded command answers.
#include <gtest/gtest.h>

#include "backend/domoticz/domoticz_device.h"
#include "backend/domoticz/domoticz_provider.h"
#include "backend/mock/mock_provider.h"
#include "models/device_control.h"
#include "models/device_text.h"
#include "support/fake_domoticz.h"

using namespace velmo;
using core::Context;
using core::Device;
using core::DeviceCommand;
using core::Value;
using test::FakeAnswer;
using test::FakeDomoticz;
namespace action = core::action;
namespace meta = core::meta;

namespace {

// Generic success body; tests register it with Otherwise as the answer for any query that has no
// fixture.
constexpr const char* kOK = R"({"status" : "OK", "title" : "SwitchLight"})";

// Points the provider at the fake server's loopback port.
domoticz::Config ConfigFor(const FakeDomoticz& s) {
  domoticz::Config c;
  c.Host = FakeDomoticz::kHost;
  c.Port = s.Port();
  c.Timeout = 5;
  return c;
}

// Query for reading back one device by its index; the tests pair it with a recorded answer file
// through OnFile.
std::string Rid(std::string_view idx) {
  return "type=command&param=getdevices&rid=" + std::string(idx);
}

// Builds a controllable device with id "7". The metadata is shared and const, so ApplyCommand has
// to produce new metadata rather than edit this one.
Device Dev(std::string type, std::string status, Value value = {}, core::Metadata m = {}) {
  Device d;
  d.ID = "7";
  d.Type = std::move(type);
  d.Status = std::move(status);
  d.Value = std::move(value);
  d.Controllable = true;
  d.Metadata = std::make_shared<const core::Metadata>(std::move(m));
  return d;
}

// Renders a command as its action plus its value text, e.g. "set_level 50", or "-" when there is
// no command, so the expected strings in the table stay short.
std::string Describe(const std::optional<DeviceCommand>& c) {
  if (!c) return "-";
  std::string out = c->Action;
  if (!core::IsAbsent(c->Value)) out += " " + core::ValueText(c->Value);
  return out;
}

}  // namespace

// The Domoticz device, read from its recording, tapped, and read back: the tap must switch it
// the other way each time and the query must be the one the server took.
TEST(DomoticzControls, DimmerAndBlindsToggleBothWays) {
  FakeDomoticz server;
  server.Otherwise(FakeAnswer{200, kOK});
  domoticz::DomoticzProvider p(ConfigFor(server));
  const Context ctx;
  struct Case {
    const char* idx;
    const char* before;
    const char* query;
    const char* after;
    const char* statusAfter;
  };
  // Dimmer 3 at level 40 taps Off, and once at 0 it taps On. Blinds 5 go Open, then Close. Blinds
  // 6 start open and tap Close.
  const Case cases[] = {
      {"3", "getdevices-rid-3-after-level-40", "idx=3&param=switchlight&switchcmd=Off&type=command",
       "getdevices-rid-3-after-level-0", "off"},
      {"3", "getdevices-rid-3-after-level-0", "idx=3&param=switchlight&switchcmd=On&type=command",
       "getdevices-rid-3-after-level-100", "on"},
      {"5", "getdevices-rid-5-before", "idx=5&param=switchlight&switchcmd=Open&type=command",
       "getdevices-rid-5-after-open", "on"},
      {"5", "getdevices-rid-5-after-open", "idx=5&param=switchlight&switchcmd=Close&type=command",
       "getdevices-rid-5-after-close", "off"},
      {"6", "getdevices-rid-6-before", "idx=6&param=switchlight&switchcmd=Close&type=command",
       "getdevices-rid-6-after-close", "off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    server.OnFile(Rid(c.idx), std::string("controls/") + c.before + ".json");
    auto before = p.GetDevice(ctx, c.idx);
    ASSERT_TRUE(before) << before.error().message;
    auto tap = core::TapCommand(*before);
    ASSERT_TRUE(tap);
    // Clears the read above, so Last() is the command the tap sent.
    server.ClearRequests();
    ASSERT_TRUE(p.SendCommand(ctx, *tap));
    EXPECT_EQ(server.Last().query, c.query);
    // What the card shows until the read-back, and what the read-back says.
    EXPECT_EQ(core::ApplyCommand(*before, *tap).Status, c.statusAfter);
    server.OnFile(Rid(c.idx), std::string("controls/") + c.after + ".json");
    auto after = p.GetDevice(ctx, c.idx);
    ASSERT_TRUE(after);
    EXPECT_EQ(core::IsOn(*after), std::string_view(c.statusAfter) == "on");
  }
}

TEST(DomoticzControls, SelectorLevelByNameSetpointAndColour) {
  FakeDomoticz server;
  domoticz::DomoticzProvider p(ConfigFor(server));
  const Context ctx;

  // The selector's levels come with the record: "Comfort" is level 20.
  server.OnFile(Rid("4"), "controls/getdevices-rid-4-before.json");
  auto selector = p.GetDevice(ctx, "4");
  ASSERT_TRUE(selector);
  // Names match regardless of case. The levels go up in steps of 10 by position, so "Comfort", the
  // third name, is level 20 and index 2.
  const auto level = core::SelectorLevelFor(*selector, "comfort");
  ASSERT_EQ(level, 20);
  // The pattern lists the parameters in a different order and writes the space as %20, while the
  // raw request carries "Set+Level". The fake must therefore match on the parameters rather than
  // on the literal text.
  server.OnFile("type=command&param=switchlight&idx=4&switchcmd=Set%20Level&level=20",
                "controls/switchlight-4-setlevel-20.json");
  ASSERT_TRUE(p.SendCommand(ctx, {"4", std::string(action::kSetLevel), int64_t{*level}, {}}));
  EXPECT_EQ(server.Last().rawQuery,
            "idx=4&level=20&param=switchlight&switchcmd=Set+Level&type=command");
  server.OnFile(Rid("4"), "controls/getdevices-rid-4-after-level-20.json");
  auto readBack = p.GetDevice(ctx, "4");
  ASSERT_TRUE(readBack);
  EXPECT_EQ(core::SelectorIndex(*readBack), 2);
  EXPECT_FALSE(core::SelectorLevelFor(*readBack, "Turbo"));

  // The setpoint goes with setsetpoint and reads back as sent.
  server.OnFile("type=command&param=setsetpoint&idx=37&setpoint=21.5", "controls/setsetpoint.json");
  ASSERT_TRUE(p.SendCommand(ctx, {"37", std::string(action::kSetSetpoint), 21.5, {}}));
  EXPECT_EQ(server.Last().query, "idx=37&param=setsetpoint&setpoint=21.5&type=command");
  server.OnFile(Rid("37"), "controls/getdevices-rid-37-after.json");
  auto setpoint = p.GetDevice(ctx, "37");
  ASSERT_TRUE(setpoint);
  EXPECT_EQ(core::SetpointOf(*setpoint), 21.5);

  // The colour in the six-digit hex form the server takes, with the brightness.
  server.OnFile("type=command&param=setcolbrightnessvalue&idx=13&hex=ff8000&brightness=80",
                "controls/setcolbrightnessvalue-hex.json");
  // "#FF8000" goes out lowercased and without the '#', as hex=ff8000, and the brightness parameter
  // travels alongside it.
  EXPECT_TRUE(p.SendCommand(ctx, {"13",
                                  std::string(action::kSetColor),
                                  std::string("#FF8000"),
                                  {{"brightness", int64_t{80}}}}));
  EXPECT_EQ(server.Last().query,
            "brightness=80&hex=ff8000&idx=13&param=setcolbrightnessvalue&type=command");

  // A missing setpoint is the server's bare ERR, reported as a failure.
  server.OnFile("type=command&param=setsetpoint&idx=37&setpoint=19",
                "controls/setsetpoint-missing-value.json");
  // Here the server's answer is a bare ERR, and SendCommand turns it into a failed result.
  EXPECT_FALSE(p.SendCommand(ctx, {"37", std::string(action::kSetSetpoint), int64_t{19}, {}}));
}

TEST(DomoticzControls, PasscodeOnlyForProtectedDevicesAndAWrongOneSaidPlainly) {
  FakeDomoticz server;
  domoticz::DomoticzProvider p(ConfigFor(server));
  const Context ctx;
  server.OnFile("type=command&param=switchlight&idx=2&switchcmd=On&passcode=4321",
                "controls/switchlight-2-protected-rightpasscode.json");
  server.OnFile("type=command&param=switchlight&idx=2&switchcmd=On&passcode=1234",
                "controls/switchlight-2-protected-wrongpasscode.json");
  server.OnFile("type=command&param=switchlight&idx=2&switchcmd=Off",
                "controls/switchlight-2-unprotected-nopasscode-off.json");

  server.OnFile(Rid("2"), "controls/getdevices-rid-2-protected.json");
  auto protectedLight = p.GetDevice(ctx, "2");
  ASSERT_TRUE(protectedLight);
  ASSERT_TRUE(core::IsProtected(*protectedLight));
  // WithPasscode attaches the code only to a protected device; the unprotected case below sends
  // the same code and it is left out.
  auto on = core::WithPasscode(*core::TapCommand(*protectedLight), *protectedLight, "4321");
  server.ClearRequests();
  ASSERT_TRUE(p.SendCommand(ctx, on));
  EXPECT_EQ(server.Last().query, "idx=2&param=switchlight&passcode=4321&switchcmd=On&type=command");

  // The wrong code: one request, and an error that says so.
  server.ClearRequests();
  auto wrong = p.SendCommand(ctx, core::WithPasscode(on, *protectedLight, "1234"));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().Kind(), core::ErrorKind::WrongCode);
  EXPECT_NE(wrong.error().message.find("codice di protezione errato"), std::string::npos);
  // A wrong code produces exactly one request: the provider does not retry, so a wrong code is
  // never sent twice.
  EXPECT_EQ(server.Requests().size(), 1u);

  // Unprotected, the same passcode is not sent.
  server.OnFile(Rid("2"), "controls/getdevices-rid-2-unprotected.json");
  auto plain = p.GetDevice(ctx, "2");
  ASSERT_TRUE(plain);
  EXPECT_FALSE(core::IsProtected(*plain));
  const DeviceCommand off{"2", std::string(action::kOff), {}, {}};
  server.ClearRequests();
  ASSERT_TRUE(p.SendCommand(ctx, core::WithPasscode(off, *plain, "4321")));
  EXPECT_EQ(server.Last().query, "idx=2&param=switchlight&switchcmd=Off&type=command");
}

TEST(DomoticzControls, BadInputIsRefusedBeforeAnythingIsSent) {
  FakeDomoticz server;
  server.Otherwise(FakeAnswer{200, kOK});
  domoticz::DomoticzProvider p(ConfigFor(server));
  const Context ctx;
  // Rejected without any request: levels of 140 and -5 (outside 0-100), text or nothing where a
  // number is needed, colours that are not hex, and a brightness of 101.
  const DeviceCommand bad[] = {
      {"3", std::string(action::kSetLevel), int64_t{140}, {}},
      {"3", std::string(action::kSetLevel), int64_t{-5}, {}},
      {"3", std::string(action::kSetLevel), std::string("bright"), {}},
      {"3", std::string(action::kSetLevel), {}, {}},
      {"37", std::string(action::kSetSetpoint), std::string("warm"), {}},
      {"13", std::string(action::kSetColor), std::string("orange"), {}},
      {"13", std::string(action::kSetColor), std::string("{\"m\":3"), {}},
      {"13",
       std::string(action::kSetColor),
       std::string("#ff8800"),
       {{"brightness", int64_t{101}}}},
  };
  for (const DeviceCommand& c : bad) {
    SCOPED_TRACE(c.Action + " " + core::ValueText(c.Value));
    auto r = p.SendCommand(ctx, c);
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().message.empty());
  }
  EXPECT_TRUE(server.Requests().empty());

  // A setpoint outside the device's own range, said with the range.
  const Device thermostat =
      Dev("thermostat", "on", 21.0,
          {{std::string(meta::kSetpointMin), 5.0}, {std::string(meta::kSetpointMax), 30.0}});
  // The range comes from the device's setpoint_min and setpoint_max. 45 is refused with both
  // bounds named, and 30 itself is accepted, so the maximum is inclusive.
  auto high = core::CheckCommand({"7", std::string(action::kSetSetpoint), 45.0, {}}, &thermostat);
  ASSERT_FALSE(high);
  EXPECT_EQ(high.error().message, "setpoint 45 fuori dall'intervallo del dispositivo (5-30)");
  EXPECT_TRUE(core::CheckCommand({"7", std::string(action::kSetSetpoint), 30.0, {}}, &thermostat));
}

TEST(DeviceControl, TapAndStepSendTheObviousCommand) {
  using M = core::Metadata;
  const core::TextList modes{"Off", "Eco", "Comfort", "Boost"};
  struct Case {
    const char* name;
    Device device;
    const char *tap, *plus, *minus;
  };
  // Steps move a level to the next multiple of 10: 40 gives 50 and 30, while 47 gives 50 and 40.
  // An off dimmer steps up from 0 to 10. A setpoint steps by 0.5, or by its setpoint_step. A
  // selector steps one level name, and no step goes past the first or last level or below a hidden
  // Off.
  const Case cases[] = {
      {"dimmer on", Dev("dimmer", "on", int64_t{40}), "off", "set_level 50", "set_level 30"},
      {"dimmer off keeps its level", Dev("dimmer", "off", int64_t{65}, {{"level", int64_t{65}}}),
       "on", "set_level 10", "-"},
      {"dimmer at 100", Dev("dimmer", "on", int64_t{100}), "off", "-", "set_level 90"},
      {"dimmer at 47", Dev("dimmer", "on", int64_t{47}), "off", "set_level 50", "set_level 40"},
      {"dimmer read from a record without its state word",
       Dev("dimmer", "unknown", int64_t{75}, M{{"raw_status", std::string("Set Level: 75 %")}}),
       "off", "set_level 80", "set_level 70"},
      {"blinds partly open",
       Dev("shutter", "on", int64_t{70},
           M{{"level", int64_t{70}}, {"switch_type", std::string("Blinds Percentage")}}),
       "close", "set_level 80", "set_level 60"},
      {"blinds closed", Dev("shutter", "off", {}, M{{"switch_type", std::string("Blinds")}}),
       "open", "-", "-"},
      {"light", Dev("light", "off"), "on", "-", "-"},
      {"lock", Dev("lock", "on"), "off", "-", "-"},
      {"setpoint opens its panel", Dev("thermostat", "on", 21.0), "-", "set_setpoint 21.5",
       "set_setpoint 20.5"},
      {"setpoint at its maximum",
       Dev("thermostat", "on", 30.0, {{"setpoint_max", 30.0}, {"setpoint_step", 1.0}}), "-", "-",
       "set_setpoint 29"},
      {"selector", Dev("selector", "on", int64_t{20}, {{"selector_levels", modes}}), "-",
       "set_level 30", "set_level 10"},
      {"selector at its last level",
       Dev("selector", "on", int64_t{30}, {{"selector_levels", modes}}), "-", "-", "set_level 20"},
      {"selector with the off level hidden",
       Dev("selector", "on", int64_t{10}, {{"selector_levels", modes}, {"level_off_hidden", true}}),
       "-", "set_level 20", "-"},
      {"selector with no level names", Dev("selector", "off", int64_t{0}), "-", "-", "-"},
      {"temperature sensor", Dev("sensor_temp", "unknown", 21.5), "-", "-", "-"},
      // A scene only starts; a group switches both ways; a push button sends its one command.
      {"scene, active", Dev("scene", "on"), "on", "-", "-"},
      {"group on", Dev("group", "on"), "off", "-", "-"},
      {"group off", Dev("group", "off"), "on", "-", "-"},
      {"push on button", Dev("button", "off", {}, M{{"switch_type_val", int64_t{9}}}), "on", "-",
       "-"},
      {"push off button",
       Dev("button", "off", {}, M{{"switch_type", std::string("Push Off Button")}}), "off", "-",
       "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Device d = c.device;
    // The temperature sensor is made read-only, so it gets no tap and no step.
    if (d.Type == "sensor_temp") d.Controllable = false;
    EXPECT_EQ(Describe(core::TapCommand(d)), c.tap);
    EXPECT_EQ(Describe(core::StepCommand(d, 1)), c.plus);
    EXPECT_EQ(Describe(core::StepCommand(d, -1)), c.minus);
  }
}

TEST(DeviceControl, ACommandShowsOnTheDeviceBeforeTheServerConfirms) {
  const Device dimmer = Dev("dimmer", "on", int64_t{65}, {{"level", int64_t{65}}});
  // set_level 0 switches the dimmer off but keeps 65 as its level, so a later "on" brings it back
  // at 65.
  Device off = core::ApplyCommand(dimmer, {"7", "set_level", int64_t{0}, {}});
  EXPECT_EQ(off.Status, "off");
  EXPECT_EQ(core::LevelOf(off), 65) << "a dimmer set to 0 keeps its level, as the server does";
  Device on = core::ApplyCommand(off, {"7", "on", {}, {}});
  EXPECT_EQ(on.Status, "on");
  EXPECT_EQ(core::LevelOf(on), 65);

  const Device blinds =
      Dev("shutter", "on", int64_t{40},
          {{"level", int64_t{40}}, {"switch_type", std::string("Blinds Percentage")}});
  // "stop" only marks the position state as "stopped". "close" turns the blinds off and sets their
  // level to 0.
  EXPECT_EQ(*core::TextOf(core::ApplyCommand(blinds, {"7", "stop", {}, {}}).Metadata,
                          meta::kPositionState),
            "stopped");
  const Device closed = core::ApplyCommand(blinds, {"7", "close", {}, {}});
  EXPECT_EQ(closed.Status, "off");
  EXPECT_EQ(core::LevelOf(closed), 0);

  const Device selector = Dev("selector", "off", int64_t{0},
                              {{"selector_levels", core::TextList{"Off", "Eco", "Comfort"}},
                               {"selector_current", std::string("Off")}});
  // Level 20 selects the third name, "Comfort", so the index is 2, the device counts as on, and
  // the card shows the name.
  const Device comfort = core::ApplyCommand(selector, {"7", "set_level", int64_t{20}, {}});
  EXPECT_EQ(core::SelectorIndex(comfort), 2);
  EXPECT_EQ(comfort.Status, "on");
  EXPECT_EQ(core::DeviceStateText(comfort), "Comfort");  // the card reads the level's name

  const Device lamp = Dev("rgb_light", "off", int64_t{0});
  // The colour is stored lowercased, the brightness becomes the level, and the lamp turns on.
  const Device lit = core::ApplyCommand(
      lamp, {"7", "set_color", std::string("#FF8800"), {{"brightness", int64_t{80}}}});
  EXPECT_EQ(*core::TextOf(lit.Metadata, meta::kColor), "#ff8800");
  EXPECT_EQ(core::LevelOf(lit), 80);
  EXPECT_EQ(lit.Status, "on");
  // The original record is untouched: others may hold its metadata.
  EXPECT_EQ(core::TextOf(lamp.Metadata, meta::kColor), nullptr);
}

TEST(MockControls, TheDemoDevicesObeyEveryControl) {
  mock::MockProvider p;
  const Context ctx;
  ASSERT_TRUE(p.Connect(ctx));
  auto send = [&](std::string id, std::string act, Value v = {}, core::Params params = {}) {
    return p.SendCommand(ctx, {std::move(id), std::move(act), std::move(v), std::move(params)});
  };
  // The demo applies the same checks as the client side: 140 is refused, and 30 on r1 selects
  // index 3.
  ASSERT_TRUE(send("l2", "set_level", int64_t{40}));
  EXPECT_EQ(core::LevelOf(*p.GetDevice(ctx, "l2")), 40);
  EXPECT_FALSE(send("l2", "set_level", int64_t{140}));
  ASSERT_TRUE(send("a2", "stop"));
  EXPECT_EQ(*core::TextOf(p.GetDevice(ctx, "a2")->Metadata, meta::kPositionState), "stopped");
  ASSERT_TRUE(send("a2", "open"));
  EXPECT_EQ(core::LevelOf(*p.GetDevice(ctx, "a2")), 100);
  ASSERT_TRUE(send("r1", "set_level", int64_t{30}));
  EXPECT_EQ(core::SelectorIndex(*p.GetDevice(ctx, "r1")), 3);
  ASSERT_TRUE(send("c1", "set_setpoint", 22.5));
  EXPECT_EQ(core::SetpointOf(*p.GetDevice(ctx, "c1")), 22.5);
  EXPECT_FALSE(send("c1", "set_setpoint", 40.0)) << "outside the thermostat's 5-30";
  ASSERT_TRUE(send("l3", "set_color", std::string("#00a0ff"), {{"brightness", int64_t{50}}}));
  EXPECT_EQ(*core::TextOf(p.GetDevice(ctx, "l3")->Metadata, meta::kColor), "#00a0ff");

  // The gate is protected: without its passcode, or with a wrong one, nothing moves.
  const auto gate = *p.GetDevice(ctx, "a3");
  ASSERT_TRUE(core::IsProtected(gate));
  auto refused = send("a3", "on", {}, {{"passcode", std::string("0000")}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Kind(), core::ErrorKind::WrongCode);
  EXPECT_EQ(p.GetDevice(ctx, "a3")->Status, gate.Status);
  ASSERT_TRUE(p.SendCommand(
      ctx, core::WithPasscode(*core::TapCommand(gate), gate, mock::MockProvider::kMockPasscode)));
  EXPECT_EQ(p.GetDevice(ctx, "a3")->Status, "on");
}

// Taps on the recorded groups, scenes and push buttons put on the wire what the server's own page
// sends; a push button shows no lasting change.
TEST(DomoticzControls, GroupsScenesAndPushButtonsTapLikeTheServersPage) {
  FakeDomoticz server;
  server.Otherwise(FakeAnswer{200, kOK});
  std::string body = FakeDomoticz::Fixture("getdevices-all.json");
  auto devices = domoticz::DecodeDeviceList(body);
  ASSERT_TRUE(devices);
  // A missing id records a failure and returns an empty Device, so the loop goes on to the other
  // cases.
  auto find = [&](std::string_view id) {
    for (const Device& d : *devices) {
      if (d.ID == id) return d;
    }
    ADD_FAILURE() << id;
    return Device{};
  };
  domoticz::DomoticzProvider p(ConfigFor(server));
  struct Case {
    const char* id;
    const char* query;
  };
  // "scene_N" ids go out as idx N with param=switchscene. Device 11 sends On and device 12 sends
  // Off, so each push button sends its single command.
  const Case cases[] = {
      {"scene_1", "idx=1&param=switchscene&switchcmd=On&type=command"},
      {"scene_2", "idx=2&param=switchscene&switchcmd=On&type=command"},
      {"11", "idx=11&param=switchlight&switchcmd=On&type=command"},
      {"12", "idx=12&param=switchlight&switchcmd=Off&type=command"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const Device d = find(c.id);
    EXPECT_TRUE(d.Controllable);
    auto tap = core::TapCommand(d);
    ASSERT_TRUE(tap);
    ASSERT_TRUE(p.SendCommand(Context(), *tap));
    EXPECT_EQ(server.Last().query, c.query);
  }
  // The group, once on, switches off.
  Device group = core::ApplyCommand(find("scene_2"), *core::TapCommand(find("scene_2")));
  EXPECT_EQ(group.Status, "on");
  ASSERT_TRUE(p.SendCommand(Context(), *core::TapCommand(group)));
  EXPECT_EQ(server.Last().query, "idx=2&param=switchscene&switchcmd=Off&type=command");

  const Device bell = find("11");
  EXPECT_TRUE(core::IsMomentary(bell));
  EXPECT_FALSE(core::IsMomentary(group));
  // Applying a push button's tap leaves its status unchanged.
  EXPECT_EQ(core::ApplyCommand(bell, *core::TapCommand(bell)).Status, bell.Status);
}
