/*
 * Tests the demo MockProvider: the fixed device table it generates, the gate that refuses reads
 * and commands before Connect while favourites can still be marked, how commands change status,
 * value, metadata and timestamps, the fixed history, groups and user variables, and the background
 * push of events. Most tests pass a ManualClock, so LastUpdate values and history dates compare
 * exactly against clock.Now(). User variables are shared between provider instances, which is why
 * the fixture resets them before connecting.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "backend/mock/mock_provider.h"
#include "support/device_ids.h"
#include "util/manual_clock.h"

using namespace velmo::core;
using velmo::mock::MockProvider;
using velmo::test::IDs;
using namespace std::chrono_literals;

namespace {

class MockProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resets the shared variables so changes from earlier tests do not leak in, then connects
    // before every test.
    velmo::mock::ResetMockUserVariables();
    ASSERT_TRUE(p.Connect(ctx));
  }
  // Returns a copy of the device as the provider reports it now.
  Device Get(const std::string& id) { return *p.GetDevice(ctx, id); }
  // Asserts the command is accepted; the value defaults to empty.
  void Send(std::string id, std::string action, Value v = {}) {
    ASSERT_TRUE(
        p.SendCommand(ctx, DeviceCommand{std::move(id), std::move(action), std::move(v), {}}));
  }

  ManualClock clock;
  MockProvider p{clock};
  Context ctx;
};

}  // namespace

TEST(MockDevices, GeneratedSetMatchesTheTable) {
  ManualClock clock;
  const auto ds = velmo::mock::generateMockDevices(clock);
  // 42 devices in table order, from l1 to w6.
  ASSERT_EQ(ds.size(), 42u);
  EXPECT_EQ(IDs(ds).front(), "l1");
  EXPECT_EQ(IDs(ds).back(), "w6");

  std::map<std::string, Device> by;
  for (const auto& d : ds)
    by[d.ID] = d;
  // Value kinds: integers for levels and whole readings, numbers for measured quantities.
  EXPECT_EQ(std::get<int64_t>(by["l1"].Value), 80);
  EXPECT_EQ(std::get<double>(by["c1"].Value), 21.0);
  EXPECT_EQ(std::get<int64_t>(by["s5"].Value), 1013);
  EXPECT_EQ(std::get<double>(by["w5"].Value), 1013.25);
  EXPECT_EQ(std::get<double>(by["w6"].Value), 42500.0);
  // a3 carries no value at all.
  EXPECT_TRUE(IsAbsent(by["a3"].Value));
  EXPECT_EQ(by["c1"].Unit, "°C");
  // Timestamps are offsets from the clock's present: e1 is 30 seconds old, a3 five hours.
  EXPECT_EQ(by["e1"].LastUpdate, clock.Now().Add(-30s));
  EXPECT_EQ(by["a3"].LastUpdate, clock.Now().Add(-5h));
  EXPECT_EQ(*TextOf(by["l3"].Metadata, "color"), "#FF6B35");
  EXPECT_EQ(NumberOf(by["c1"].Metadata, "current"), 20.5);
  EXPECT_EQ(IntOf(by["sec1"].Metadata, "battery_level"), 95);
  EXPECT_EQ(by["l1"].Type, "dimmer");  // "Soggiorno" shows a level, so it can be dimmed
  EXPECT_EQ(IntOf(by["l1"].Metadata, "level"), 80);
  EXPECT_EQ(by["w6"].Unit, "lx");
  EXPECT_EQ(*TextOf(by["panel1"].Metadata, "raw_status"), "Normal");
  // l4 has no metadata map at all, a null pointer rather than an empty map.
  EXPECT_EQ(by["l4"].Metadata, nullptr);
  EXPECT_EQ(IntOf(by["l2"].Metadata, "level"), 45);
  EXPECT_EQ(by["a6"].Order, 10);
  EXPECT_EQ(by["c1"].Order, 0);
  // Read-only sensors are not controllable; the alarm panel is.
  EXPECT_FALSE(by["s1"].Controllable);
  EXPECT_TRUE(by["panel1"].Controllable);

  // Two sets never share metadata maps.
  const auto again = velmo::mock::generateMockDevices(clock);
  // Each call builds fresh metadata maps, so editing one set's metadata cannot show in the other.
  EXPECT_NE(again[2].Metadata.get(), ds[2].Metadata.get());
}

TEST(MockProviderGate, OnlyFavouritesWorkBeforeConnect) {
  MockProvider p;
  const Context ctx;
  EXPECT_EQ(p.GetName(), "Mock Provider");
  EXPECT_FALSE(p.IsConnected());
  EXPECT_EQ(p.GetDevices(ctx).error().message, "provider non connesso");
  EXPECT_EQ(p.GetDevice(ctx, "l1").error().message, "provider non connesso");
  EXPECT_EQ(p.GetGroups(ctx).error().message, "provider non connesso");
  EXPECT_EQ(p.GetDeviceHistory(ctx, "l1", 5).error().message, "provider non connesso");
  EXPECT_EQ(p.GetUserVariables(ctx).error().message, "provider non connesso");
  EXPECT_EQ(p.SendCommand(ctx, {"l1", "off", {}, {}}).error().message, "provider non connesso");
  // SetFavorite works before Connect and is kept: l3 shows as a favourite once connected.
  ASSERT_TRUE(p.SetFavorite(ctx, "l3", true));
  ASSERT_TRUE(p.SetFavorite(ctx, "nope", true));  // unknown IDs are no error

  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(p.Connect(ctx));
  // Connect blocks for at least 100 ms of real time.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
  EXPECT_TRUE((*p.GetDevice(ctx, "l3")).Favorite);
  ASSERT_TRUE(p.Disconnect());
  // After Disconnect the gate closes again, favourites included.
  EXPECT_EQ(p.GetFavoriteDevices(ctx).error().message, "provider non connesso");
}

TEST_F(MockProviderTest, FavouritesRoomsAndTypes) {
  // Default favourites are l1, l2 and a1 to a4; l3 joins in table order, not at the end.
  EXPECT_EQ(IDs(*p.GetFavoriteDevices(ctx)),
            (std::vector<std::string>{"l1", "l2", "a1", "a2", "a3", "a4"}));
  ASSERT_TRUE(p.SetFavorite(ctx, "l3", true));
  EXPECT_EQ(IDs(*p.GetFavoriteDevices(ctx)),
            (std::vector<std::string>{"l1", "l2", "l3", "a1", "a2", "a3", "a4"}));
  // Every demo device has a room, so the room choice leaves none out.
  EXPECT_TRUE(p.GetDevicesByRoom(ctx, "")->empty());
  EXPECT_EQ(IDs(*p.GetDevicesByRoom(ctx, "Garage")),
            (std::vector<std::string>{"sec2", "e1", "e3", "e5", "e6"}));
  EXPECT_EQ(velmo::core::RoomsOfDevices(*p.GetDevices(ctx)).size(), 7u);
  EXPECT_EQ(IDs(*p.GetDevicesByRoom(ctx, "Bagno")), (std::vector<std::string>{"l4", "s2", "sec4"}));
  // Room matching is case-sensitive.
  EXPECT_TRUE(p.GetDevicesByRoom(ctx, "bagno")->empty());
  EXPECT_EQ(IDs(*p.GetDevicesByType(ctx, "sensor_temp")), (std::vector<std::string>{"s1", "s3"}));
  EXPECT_EQ(p.GetDevice(ctx, "zz").error().message, "dispositivo zz non trovato");
}

TEST_F(MockProviderTest, CommandsChangeStateValueAndTime) {
  // Advancing the clock makes the command's timestamp distinguishable from the table's.
  clock.Advance(1h);
  Send("l4", "toggle");
  EXPECT_EQ(Get("l4").Status, "on");
  EXPECT_EQ(Get("l4").LastUpdate, clock.Now());
  Send("l4", "toggle");
  EXPECT_EQ(Get("l4").Status, "off");
  Send("s1", "toggle");  // unknown becomes on
  EXPECT_EQ(Get("s1").Status, "on");
  Send("sc1", "scene_on");
  EXPECT_EQ(Get("sc1").Status, "on");
  Send("l1", "off");
  EXPECT_EQ(Get("l1").Status, "off");

  // A setpoint updates the value and the metadata target, and switches the device on.
  Send("c1", "set_setpoint", 22.5);
  EXPECT_EQ(std::get<double>(Get("c1").Value), 22.5);
  EXPECT_EQ(NumberOf(Get("c1").Metadata, "target"), 22.5);  // the setpoint shown is the new one
  EXPECT_EQ(Get("c1").Status, "on");
  Send("l2", "set_level", int64_t{40});
  EXPECT_EQ(std::get<int64_t>(Get("l2").Value), 40);
  // A level that is missing or out of range is refused and changes nothing.
  EXPECT_FALSE(p.SendCommand(ctx, DeviceCommand{"l2", "set_level", {}, {}}));
  EXPECT_FALSE(p.SendCommand(ctx, DeviceCommand{"l2", "set_level", int64_t{101}, {}}));
  EXPECT_EQ(std::get<int64_t>(Get("l2").Value), 40);
  // The refused commands leave the unit as well.
  EXPECT_EQ(Get("l2").Unit, "%");

  const Device before = Get("a5");
  clock.Advance(1min);
  Send("a5", "dance");  // accepted, changes nothing, time included
  EXPECT_EQ(Get("a5").Status, before.Status);
  EXPECT_EQ(Get("a5").LastUpdate, before.LastUpdate);
  EXPECT_EQ(p.SendCommand(ctx, {"nope", "dance", {}, {}}).error().message,
            "dispositivo nope non trovato");
}

TEST_F(MockProviderTest, AlarmActionsSetRawStatusOnly) {
  const Device held = Get("panel1");
  Send("panel1", "alarm_arm_away");
  EXPECT_EQ(*TextOf(Get("panel1").Metadata, "raw_status"), "Armed Away");
  // The status itself stays "off"; only raw_status changes.
  EXPECT_EQ(Get("panel1").Status, "off");
  // A record handed out earlier keeps its own view of the metadata.
  EXPECT_EQ(*TextOf(held.Metadata, "raw_status"), "Normal");
  Send("panel1", "alarm_arm_home");
  EXPECT_EQ(*TextOf(Get("panel1").Metadata, "raw_status"), "Armed Home");
  Send("panel1", "alarm_disarm");
  EXPECT_EQ(*TextOf(Get("panel1").Metadata, "raw_status"), "Normal");
  Send("l1", "alarm_arm_away");  // a device without metadata gets a map
  EXPECT_EQ(*TextOf(Get("l1").Metadata, "raw_status"), "Armed Away");
}

TEST_F(MockProviderTest, HistoryCountsAndDates) {
  // Any id gets history: entries alternate On and Off starting now, in 15-minute steps back, so
  // entry 2 is 30 minutes old.
  auto five = *p.GetDeviceHistory(ctx, "anything", 5);
  ASSERT_EQ(five.size(), 5u);
  const char* values[] = {"On", "Off", "On", "Off", "On"};
  for (size_t i = 0; i < five.size(); ++i) {
    EXPECT_EQ(five[i].Value, values[i]);
    EXPECT_EQ(five[i].Date, clock.Now().Add(-15min * static_cast<int>(i)));
  }
  // A limit of 0, a negative one or one above 20 all give 20 entries, as does 20 itself; 1 gives
  // exactly 1.
  for (int64_t limit : {0, -1, 200, 20}) {
    EXPECT_EQ(p.GetDeviceHistory(ctx, "l1", limit)->size(), 20u) << limit;
  }
  EXPECT_EQ(p.GetDeviceHistory(ctx, "l1", 1)->size(), 1u);

  // Sensors and meters log readings around their present one, in their unit.
  for (const char* id : {"s1", "e1", "e3", "w5"}) {
    SCOPED_TRACE(id);
    auto readings = *p.GetDeviceHistory(ctx, id, 5);
    ASSERT_EQ(readings.size(), 5u);
    const std::string unit = Get(id).Unit;
    for (const auto& e : readings) {
      // Each reading ends with a space and the device's unit.
      EXPECT_TRUE(e.Value.ends_with(" " + unit)) << e.Value;
      EXPECT_NE(e.Value, "On");
    }
  }
  // The newest e1 entry is its present reading.
  EXPECT_EQ(p.GetDeviceHistory(ctx, "e1", 1)->front().Value, "1250 W");
}

TEST_F(MockProviderTest, GroupsAreFixed) {
  auto g = *p.GetGroups(ctx);
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0].Name, "Tutte le Luci");
  EXPECT_EQ(g[0].Devices, (std::vector<std::string>{"1", "2", "5"}));
  EXPECT_EQ(g[1].Icon, "\xF0\x9F\x8C\xA1\xEF\xB8\x8F");
  // Icon is compared byte for byte; 7 is its length in UTF-8 bytes.
  EXPECT_EQ(g[1].Icon.size(), 7u);
}

TEST_F(MockProviderTest, UserVariablesAreSharedAcrossProviders) {
  // The requested id "99" is not used; the provider assigns "3", after the two initial variables.
  UserVariable add{"99", "Nuova", UserVariableType::Float, "1.5", {}};
  ASSERT_TRUE(p.AddUserVariable(ctx, add));
  auto vars = *p.GetUserVariables(ctx);
  ASSERT_EQ(vars.size(), 3u);
  EXPECT_EQ(vars[2].ID, "3");
  EXPECT_EQ(vars[2].Name, "Nuova");

  ASSERT_TRUE(
      p.SetUserVariable(ctx, UserVariable{"2", "ignored", UserVariableType::String, "43", {}}));
  auto counter = *p.GetUserVariable(ctx, "2");
  EXPECT_EQ(counter, (UserVariable{"2", "Counter", UserVariableType::Integer, "43", {}}));

  // A second demo provider (as after a backend reload) sees the same list.
  MockProvider other;
  // A second instance sees p's added variable, and its delete is seen by p.
  ASSERT_TRUE(other.Connect(ctx));
  EXPECT_EQ(other.GetUserVariables(ctx)->size(), 3u);
  ASSERT_TRUE(other.DeleteUserVariable(ctx, "1"));
  vars = *p.GetUserVariables(ctx);
  ASSERT_EQ(vars.size(), 2u);
  EXPECT_EQ(vars[0].ID, "2");
  EXPECT_EQ(vars[1].ID, "3");

  // A deleted id fails like an unknown one, with the same message for get, delete and set.
  for (const std::string id : {"1", "x"}) {
    EXPECT_EQ(p.GetUserVariable(ctx, id).error().message, "variabile " + id + " non trovata");
    EXPECT_EQ(p.DeleteUserVariable(ctx, id).error().message, "variabile " + id + " non trovata");
    EXPECT_EQ(p.SetUserVariable(ctx, UserVariable{id, "", {}, "v", {}}).error().message,
              "variabile " + id + " non trovata");
  }
}

TEST(MockProvider, PushesASensorDriftingAndALightSwitchedBySomeoneElse) {
  auto p = std::make_shared<velmo::mock::MockProvider>();
  ASSERT_TRUE(p->Connect(velmo::core::Context()));
  // Shortens the push pace so enough events arrive within the test's wait.
  p->SetPushPace({std::chrono::milliseconds(10), std::chrono::milliseconds(35)});
  std::mutex mu;
  std::vector<velmo::core::PushEvent> events;
  // The callback runs on another thread, so events is guarded by mu.
  auto sub = p->Watch([&](velmo::core::PushEvent e) {
    std::lock_guard lock(mu);
    events.push_back(std::move(e));
  });
  ASSERT_NE(sub, nullptr);
  // Polls in 10 ms steps, about two seconds at most, until eight events have arrived.
  for (int i = 0; i < 200; ++i) {
    {
      std::lock_guard lock(mu);
      if (events.size() >= 8) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  sub.reset();  // no event after this
  std::lock_guard lock(mu);
  const size_t seen = events.size();
  ASSERT_GE(seen, 8u);
  // The first event is Connected; every later one carries exactly one device.
  EXPECT_EQ(events[0].kind, velmo::core::PushEvent::Kind::Connected);
  std::vector<double> temps;
  bool switched = false;
  for (size_t i = 1; i < events.size(); ++i) {
    ASSERT_EQ(events[i].kind, velmo::core::PushEvent::Kind::Devices);
    ASSERT_EQ(events[i].devices.size(), 1u);
    const auto& d = events[i].devices[0];
    if (d.ID == "s1") temps.push_back(*velmo::core::NumberOf(d.Value));
    switched = switched || d.ID == "l2";
  }
  ASSERT_GE(temps.size(), 4u);
  // s1 drifts 21.6, 21.7, 21.6, 21.5 in its first four pushes.
  EXPECT_DOUBLE_EQ(temps[0], 21.6);
  EXPECT_DOUBLE_EQ(temps[1], 21.7);
  EXPECT_DOUBLE_EQ(temps[2], 21.6);
  EXPECT_DOUBLE_EQ(temps[3], 21.5);
  EXPECT_TRUE(switched);
  // What was pushed is what a read finds.
  auto s1 = p->GetDevice(velmo::core::Context(), "s1");
  ASSERT_TRUE(s1);
  // The last pushed s1 temperature equals what a read returns now.
  EXPECT_DOUBLE_EQ(*velmo::core::NumberOf(s1->Value), temps.back());
  // Waiting 50 ms checks that nothing arrived after the subscription was dropped.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(events.size(), seen);
}
