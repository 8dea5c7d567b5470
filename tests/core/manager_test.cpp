/*
 * Tests the backend Manager, a registry of providers under string ids with one active provider
 * that receives device reads and commands, and the Service that wraps a shared Manager. Provider
 * behaviour comes from FakeProvider, whose FailWith makes later calls fail until cleared, and from
 * the demo MockProvider. The Service tests cover category grouping, the refresh-interval floor,
 * forwarding after the manager is replaced, and the connection status Service derives from call
 * outcomes, timed with a ManualClock so the reported times can be compared exactly.
 */
#include <gtest/gtest.h>

#include "backend/manager.h"
#include "backend/mock/mock_provider.h"
#include "backend/service.h"
#include "support/fake_provider.h"
#include "util/manual_clock.h"

using namespace velmo::core;
using velmo::test::FakeProvider;
using namespace std::chrono_literals;

namespace {
// Builds a device with only ID and Type set, which is all that category grouping reads here.
Device Dev(std::string id, std::string type) {
  Device d;
  d.ID = std::move(id);
  d.Type = std::move(type);
  return d;
}
}  // namespace

TEST(Manager, RegistryAndActiveProviderMessages) {
  Manager m;
  auto first = std::make_shared<FakeProvider>(std::vector<Device>{Dev("1", "light")}, "first");
  auto second = std::make_shared<FakeProvider>(std::vector<Device>{}, "second");
  const Context ctx;

  ASSERT_TRUE(m.RegisterProvider("mock", first));
  // Registration alone does not activate a provider; reads fail until SetActiveProvider succeeds.
  EXPECT_EQ(m.GetDevices(ctx).error().message, "nessun provider attivo");
  // A duplicate id is refused and the first registration stays, as GetProvider then shows with
  // "first".
  EXPECT_EQ(m.RegisterProvider("mock", second).error().message, "provider mock già registrato");
  EXPECT_EQ((*m.GetProvider("mock"))->GetName(), "first");
  EXPECT_EQ(m.GetProvider("nope").error().message, "provider nope non trovato");
  EXPECT_EQ(m.ActiveProviderID(), "");

  ASSERT_TRUE(m.SetActiveProvider("mock"));
  // Failing to activate an unknown id leaves "mock" active.
  EXPECT_EQ(m.SetActiveProvider("ghost").error().message, "provider ghost non trovato");
  EXPECT_EQ(m.ActiveProviderID(), "mock");
  EXPECT_EQ(m.GetDevices(ctx)->size(), 1u);

  // The copy of the registry is the caller's own.
  auto copy = m.GetProviders();
  copy.erase("mock");
  EXPECT_EQ(m.GetProviders().size(), 1u);

  // Provider errors come back through the Manager with their message unchanged, for reads and
  // commands alike.
  first->FailWith("server giù");
  EXPECT_EQ(m.GetDevices(ctx).error().message, "server giù");
  EXPECT_EQ(m.SendCommand(ctx, DeviceCommand{"1", "on", {}, {}}).error().message, "server giù");
}

TEST(Manager, ConnectAllCollectsFailuresByID) {
  Manager m;
  auto ok = std::make_shared<FakeProvider>();
  auto bad = std::make_shared<FakeProvider>();
  bad->FailWith("rifiutato");
  ASSERT_TRUE(m.RegisterProvider("ok", ok));
  EXPECT_TRUE(m.ConnectAll(Context()).empty());
  ASSERT_TRUE(m.RegisterProvider("bad", bad));
  // ConnectAll returns a map from provider id to error, empty when every provider connects.
  auto failures = m.ConnectAll(Context());
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures.at("bad").message, "rifiutato");
  EXPECT_TRUE(ok->IsConnected());  // one failure does not stop the others
  // DisconnectAll reports failures the same way; none here.
  EXPECT_TRUE(m.DisconnectAll().empty());
  EXPECT_FALSE(ok->IsConnected());
}

TEST(Service, GroupsByCategoryInProviderOrder) {
  auto m = NewManager();
  // "Thermostat" with a capital and the empty type are not climate types, so they land in
  // "sensor"; type matching is case-sensitive.
  auto p = std::make_shared<FakeProvider>(
      std::vector<Device>{Dev("t1", "thermostat"), Dev("s1", "sensor_temp"), Dev("a1", "ac_unit"),
                          Dev("x", "Thermostat"), Dev("h1", "humidifier"), Dev("e", "")});
  ASSERT_TRUE(m->RegisterProvider("p", p));
  ASSERT_TRUE(m->SetActiveProvider("p"));
  Service s(m);
  const Context ctx;

  auto ids = [](const std::vector<Device>& ds) {
    std::vector<std::string> out;
    for (const auto& d : ds)
      out.push_back(d.ID);
    return out;
  };
  // Each category keeps provider order: climate is t1, a1, h1, skipping s1 and x between them.
  EXPECT_EQ(ids(*s.GetDevicesByCategory(ctx, "climate")),
            (std::vector<std::string>{"t1", "a1", "h1"}));
  EXPECT_EQ(ids(*s.GetDevicesByCategory(ctx, "sensor")),
            (std::vector<std::string>{"s1", "x", "e"}));
  // Category names are case-sensitive too: "Climate" yields an empty success, not an error.
  auto none = s.GetDevicesByCategory(ctx, "Climate");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  p->FailWith("errore HTTP 500 da Domoticz");
  EXPECT_EQ(s.GetDevicesByCategory(ctx, "climate").error().message, "errore HTTP 500 da Domoticz");
}

TEST(Service, DemoClimateCategory) {
  auto m = NewManager();
  auto mock = std::make_shared<velmo::mock::MockProvider>();
  ASSERT_TRUE(m->RegisterProvider("mock", mock));
  ASSERT_TRUE(m->SetActiveProvider("mock"));
  // The mock provider must be connected before reads succeed.
  ASSERT_TRUE(mock->Connect(Context()));
  Service s(m);
  auto climate = s.GetDevicesByCategory(Context(), "climate");
  ASSERT_TRUE(climate);
  // The demo set has exactly three climate devices, c1 to c3, in that order.
  ASSERT_EQ(climate->size(), 3u);
  EXPECT_EQ((*climate)[0].ID, "c1");
  EXPECT_EQ((*climate)[1].ID, "c2");
  EXPECT_EQ((*climate)[2].ID, "c3");
}

TEST(Service, RefreshIntervalFloorAndDefault) {
  Service s(NewManager());
  // Without a setting the interval is 5 seconds.
  EXPECT_EQ(s.RefreshInterval(), 5s);
  const std::pair<Service::Duration, Service::Duration> cases[] = {
      {0s, 1s}, {500ms, 1s}, {-3s, 1s}, {7s, 7s}, {1s, 1s}};
  for (const auto& [in, want] : cases) {
    s.SetRefreshInterval(in);
    EXPECT_EQ(s.RefreshInterval(), want) << in.count();
  }
}

TEST(Service, ForwardsToTheCurrentManagerAndPassesHistoryLimitUnchanged) {
  auto m1 = NewManager();
  auto p1 = std::make_shared<FakeProvider>(std::vector<Device>{Dev("old", "light")});
  ASSERT_TRUE(m1->RegisterProvider("a", p1));
  ASSERT_TRUE(m1->SetActiveProvider("a"));
  Service s(m1);
  // Service passes the history limit through as given, 0 and -4 included, without clamping.
  ASSERT_TRUE(s.GetDeviceHistory(Context(), "old", 0));
  EXPECT_EQ(p1->LastHistoryLimit(), 0);
  ASSERT_TRUE(s.GetDeviceHistory(Context(), "old", -4));
  EXPECT_EQ(p1->LastHistoryLimit(), -4);

  auto m2 = NewManager();
  // A manager with no active provider fails with the same message the Manager gives.
  EXPECT_EQ(Service(m2).GetDeviceHistory(Context(), "x", 5).error().message,
            "nessun provider attivo");
  auto p2 = std::make_shared<FakeProvider>(std::vector<Device>{Dev("new", "light")});
  ASSERT_TRUE(m2->RegisterProvider("b", p2));
  ASSERT_TRUE(m2->SetActiveProvider("b"));
  // After replacement every call goes to m2's active provider, so "old" from m1 is no longer
  // found.
  s.ReplaceBackendManager(m2);
  EXPECT_EQ(s.GetBackendManager(), m2);
  EXPECT_EQ((*s.GetDeviceByID(Context(), "new")).ID, "new");
  EXPECT_FALSE(s.GetDeviceByID(Context(), "old"));
}

TEST(Service, ConnectionStatusChangesOncePerOutage) {
  using State = ConnectionStatus::State;
  ManualClock clock;
  auto m = NewManager();
  auto p = std::make_shared<FakeProvider>(std::vector<Device>{Dev("1", "light")});
  ASSERT_TRUE(m->RegisterProvider("a", p));
  ASSERT_TRUE(m->SetActiveProvider("a"));
  // Service stamps status changes with this clock.
  Service s(m, clock);
  std::vector<ConnectionStatus> told;
  s.AddStatusListener([&](const ConnectionStatus& st) { told.push_back(st); });
  EXPECT_EQ(s.Status().state, State::Unknown);

  ASSERT_TRUE(s.GetDevices(Context()));
  ASSERT_TRUE(s.GetFavoriteDevices(Context()));
  // Two successful reads produce one notification, the change from Unknown to Online.
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].state, State::Online);
  EXPECT_EQ(told[0].providerID, "a");

  // A refused command is not an outage; a failing list read is, and only its first failure tells.
  p->FailWith("codice errato");
  // A failing command with a plain error leaves the status Online.
  EXPECT_FALSE(s.SendDeviceCommand(Context(), DeviceCommand{"1", "on", {}, {}}));
  EXPECT_EQ(s.Status().state, State::Online);
  // Advancing the clock makes the Offline timestamp differ from the start time.
  clock.Advance(60s);
  EXPECT_FALSE(s.GetDevices(Context()));
  EXPECT_FALSE(s.GetDevices(Context()));
  EXPECT_FALSE(s.GetDevicesByCategory(Context(), "climate"));
  // Three failing reads notify only once, and since is the time of the first failure.
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[1].state, State::Offline);
  EXPECT_EQ(told[1].since, clock.Now());
  ASSERT_TRUE(told[1].error);
  EXPECT_EQ(told[1].error->message, "codice errato");

  struct Case {
    ErrorKind kind;
    bool listRead;
    State want;
  };
  // Kinds decide the state whether the failure came from a read or a command: Unreachable and
  // Timeout give Offline, LoginRefused its own state, Cancelled and Forbidden leave Online.
  const Case cases[] = {
      {ErrorKind::Unreachable, false, State::Offline},  // a command that cannot reach the server
      {ErrorKind::Timeout, true, State::Offline},
      {ErrorKind::LoginRefused, false, State::LoginRefused},
      {ErrorKind::Cancelled, true, State::Online},  // says nothing about the server
      {ErrorKind::Forbidden, false, State::Online},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    // A successful read first returns the status to Online, so every case starts from the same
    // state.
    p->FailWith(std::nullopt);
    ASSERT_TRUE(s.GetDevices(Context()));
    p->FailWith("x", c.kind);
    if (c.listRead) {
      EXPECT_FALSE(s.GetDevices(Context()));
    } else {
      EXPECT_FALSE(s.SendDeviceCommand(Context(), DeviceCommand{"1", "on", {}, {}}));
    }
    EXPECT_EQ(s.Status().state, c.want);
  }

  // Another active backend starts unknown.
  auto q = std::make_shared<FakeProvider>();
  ASSERT_TRUE(m->RegisterProvider("b", q));
  ASSERT_TRUE(m->SetActiveProvider("b"));
  // Switching the active provider resets the status to Unknown with the new provider's id.
  EXPECT_EQ(s.Status().state, State::Unknown);
  EXPECT_EQ(s.Status().providerID, "b");
}
