// The Domoticz provider against a loopback server replaying answers recorded from a real
// Domoticz 2025.1: the exact requests, authentication, failures, and the recorded lists.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <set>
#include <thread>

#include "backend/domoticz/domoticz_provider.h"
#include "config/app_config.h"
#include "support/device_ids.h"
#include "support/fake_domoticz.h"
#include "support/log_capture.h"

using namespace velmo;
using namespace std::chrono_literals;
using core::Context;
using core::Device;
using core::DeviceCommand;
using core::Instant;
using core::TimeZoneKind;
using core::Value;
using domoticz::Config;
using domoticz::DomoticzProvider;
using test::FakeAnswer;
using test::FakeDomoticz;
using test::IDs;
using test::LogCapture;

namespace {

constexpr const char* kAllDevices =
    "type=command&param=getdevices&filter=all&used=true&order=%5BOrder%5D&plan=0";
constexpr const char* kOK = R"({"status" : "OK"})";

Config ConfigFor(const FakeDomoticz& s, bool ssl = false) {
  Config c;
  c.Host = FakeDomoticz::kHost;
  c.Port = s.Port();
  c.SSL = ssl;
  c.Timeout = 5;
  return c;
}

const Device* Find(const std::vector<Device>& list, std::string_view id) {
  for (const auto& d : list) {
    if (d.ID == id) return &d;
  }
  return nullptr;
}

}  // namespace

TEST(DomoticzProvider, EveryOperationSendsItsExactQuery) {
  FakeDomoticz server;
  server.Otherwise(FakeAnswer{200, kOK});
  DomoticzProvider p(ConfigFor(server));
  const Context ctx;

  auto cmd = [](std::string id, std::string action, Value v = {}, core::Params params = {}) {
    return DeviceCommand{std::move(id), std::move(action), std::move(v), std::move(params)};
  };
  using Op = std::function<void()>;
  struct Case {
    const char* name;
    Op op;
    const char* query;  // decoded, keys in order
  };
  const Case cases[] = {
      {"Connect", [&] { (void)p.Connect(ctx); }, "param=getversion&type=command"},
      {"GetDevices", [&] { (void)p.GetDevices(ctx); },
       "filter=all&order=[Order]&param=getdevices&plan=0&type=command&used=true"},
      {"GetFavoriteDevices", [&] { (void)p.GetFavoriteDevices(ctx); },
       "favorite=1&filter=all&order=[Order]&param=getdevices&plan=0&type=command&used=true"},
      {"GetDevicesByRoom", [&] { (void)p.GetDevicesByRoom(ctx, "2"); },
       "filter=all&order=[Order]&param=getdevices&plan=0&type=command&used=true"},
      {"GetDevice", [&] { (void)p.GetDevice(ctx, "7"); }, "param=getdevices&rid=7&type=command"},
      {"GetRooms", [&] { (void)p.GetRooms(ctx); },
       "order=name&param=getplans&type=command&used=true"},
      {"on", [&] { (void)p.SendCommand(ctx, cmd("12", "on")); },
       "idx=12&param=switchlight&switchcmd=On&type=command"},
      {"off", [&] { (void)p.SendCommand(ctx, cmd("12", "off")); },
       "idx=12&param=switchlight&switchcmd=Off&type=command"},
      {"toggle", [&] { (void)p.SendCommand(ctx, cmd("12", "toggle")); },
       "idx=12&param=switchlight&switchcmd=Toggle&type=command"},
      {"Toggle unchanged", [&] { (void)p.SendCommand(ctx, cmd("12", "Toggle")); },
       "idx=12&param=switchlight&switchcmd=Toggle&type=command"},
      {"on with a value", [&] { (void)p.SendCommand(ctx, cmd("2", "on", int64_t{50})); },
       "idx=2&level=50&param=switchlight&switchcmd=Set Level&type=command"},
      {"set_level", [&] { (void)p.SendCommand(ctx, cmd("2", "set_level", int64_t{55})); },
       "idx=2&level=55&param=switchlight&switchcmd=Set Level&type=command"},
      {"set_setpoint 21.5", [&] { (void)p.SendCommand(ctx, cmd("43", "set_setpoint", 21.5)); },
       "idx=43&param=setsetpoint&setpoint=21.5&type=command"},
      {"set_setpoint 20.0", [&] { (void)p.SendCommand(ctx, cmd("43", "set_setpoint", 20.0)); },
       "idx=43&param=setsetpoint&setpoint=20&type=command"},
      {"set_setpoint integer",
       [&] { (void)p.SendCommand(ctx, cmd("43", "set_setpoint", int64_t{20})); },
       "idx=43&param=setsetpoint&setpoint=20&type=command"},
      {"open", [&] { (void)p.SendCommand(ctx, cmd("5", "open")); },
       "idx=5&param=switchlight&switchcmd=Open&type=command"},
      {"close", [&] { (void)p.SendCommand(ctx, cmd("5", "close")); },
       "idx=5&param=switchlight&switchcmd=Close&type=command"},
      {"stop", [&] { (void)p.SendCommand(ctx, cmd("6", "stop")); },
       "idx=6&param=switchlight&switchcmd=Stop&type=command"},
      {"set_color hex",
       [&] {
         (void)p.SendCommand(
             ctx, cmd("13", "set_color", std::string("#FF8000"), {{"brightness", int64_t{80}}}));
       },
       "brightness=80&hex=ff8000&idx=13&param=setcolbrightnessvalue&type=command"},
      {"set_color white temperature",
       [&] {
         (void)p.SendCommand(ctx,
                             cmd("13", "set_color", {},
                                 {{"brightness", int64_t{50}}, {"white_kelvin", int64_t{2700}}}));
       },
       "brightness=50&color={\"m\":2,\"t\":255,\"r\":0,\"g\":0,\"b\":0,\"cw\":0,\"ww\":255}"
       "&idx=13&param=setcolbrightnessvalue&type=command"},
      {"passcode",
       [&] {
         (void)p.SendCommand(ctx, cmd("2", "on", {}, {{"passcode", std::string("4321")}}));
       },
       "idx=2&param=switchlight&passcode=4321&switchcmd=On&type=command"},
      {"set_value without value", [&] { (void)p.SendCommand(ctx, cmd("9", "set_value")); },
       "idx=9&param=switchlight&switchcmd=set_value&type=command"},
      {"scene_on on a group idx", [&] { (void)p.SendCommand(ctx, cmd("2", "scene_on")); },
       "idx=2&param=switchscene&switchcmd=On&type=command"},
      {"scene_off", [&] { (void)p.SendCommand(ctx, cmd("1", "scene_off")); },
       "idx=1&param=switchscene&switchcmd=Off&type=command"},
      {"arm away",
       [&] {
         (void)p.SendCommand(ctx, cmd("52", "alarm_arm_away", {}, {{"pin", std::string("1234")}}));
       },
       "param=setsecstatus&seccode=81dc9bdb52d04dc20036dbd8313ed055&secstatus=2&type=command"},
      {"arm home, numeric pin",
       [&] {
         (void)p.SendCommand(ctx, cmd("52", "alarm_arm_home", {}, {{"pin", int64_t{1234}}}));
       },
       "param=setsecstatus&seccode=81dc9bdb52d04dc20036dbd8313ed055&secstatus=1&type=command"},
      {"disarm without pin", [&] { (void)p.SendCommand(ctx, cmd("52", "alarm_disarm")); },
       "param=setsecstatus&seccode=&secstatus=0&type=command"},
      // Scene and group cards carry "scene_" IDs and route to the scene commands.
      {"scene card on", [&] { (void)p.SendCommand(ctx, cmd("scene_1", "on")); },
       "idx=1&param=switchscene&switchcmd=On&type=command"},
      {"scene card off", [&] { (void)p.SendCommand(ctx, cmd("scene_1", "off")); },
       "idx=1&param=switchscene&switchcmd=Off&type=command"},
      {"group card toggle", [&] { (void)p.SendCommand(ctx, cmd("scene_2", "toggle")); },
       "idx=2&param=switchscene&switchcmd=Toggle&type=command"},
      {"scene card scene_on", [&] { (void)p.SendCommand(ctx, cmd("scene_2", "scene_on")); },
       "idx=2&param=switchscene&switchcmd=On&type=command"},
      {"favourite on", [&] { (void)p.SetFavorite(ctx, "4", true); },
       "idx=4&isfavorite=1&param=makefavorite&type=command"},
      {"favourite off", [&] { (void)p.SetFavorite(ctx, "4", false); },
       "idx=4&isfavorite=0&param=makefavorite&type=command"},
      {"scene favourite", [&] { (void)p.SetFavorite(ctx, "scene_2", true); },
       "idx=2&isfavorite=1&param=makescenefavorite&type=command"},
      {"GetGroups", [&] { (void)p.GetGroups(ctx); }, "param=getscenes&type=command"},
      {"scene history", [&] { (void)p.GetDeviceHistory(ctx, "scene_2", 10); },
       "idx=2&param=getscenelog&type=command"},
      {"GetUserVariables", [&] { (void)p.GetUserVariables(ctx); },
       "param=getuservariables&type=command"},
      {"GetUserVariable", [&] { (void)p.GetUserVariable(ctx, "1"); },
       "idx=1&param=getuservariable&type=command"},
      {"SetUserVariable",
       [&] {
         (void)p.SetUserVariable(ctx, {"6", "NewVar", core::UserVariableType::Integer, "99", {}});
       },
       "idx=6&param=updateuservariable&type=command&vname=NewVar&vtype=0&vvalue=99"},
      {"AddUserVariable sends no idx",
       [&] {
         (void)p.AddUserVariable(ctx, {"9", "Note", core::UserVariableType::String, "a b", {}});
       },
       "param=adduservariable&type=command&vname=Note&vtype=2&vvalue=a b"},
      {"DeleteUserVariable", [&] { (void)p.DeleteUserVariable(ctx, "6"); },
       "idx=6&param=deleteuservariable&type=command"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.ClearRequests();
    c.op();
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Last().path, "/json.htm");
    EXPECT_EQ(server.Last().query, c.query);
  }

  // On the wire: keys in ascending order, query-component escaping.
  (void)p.GetDevices(ctx);
  EXPECT_EQ(server.Last().rawQuery,
            "filter=all&order=%5BOrder%5D&param=getdevices&plan=0&type=command&used=true");
  (void)p.SendCommand(ctx, cmd("2", "set_level", int64_t{55}));
  EXPECT_EQ(server.Last().rawQuery,
            "idx=2&level=55&param=switchlight&switchcmd=Set+Level&type=command");
}

TEST(DomoticzProvider, CredentialsOnlyWithAUserName) {
  FakeDomoticz server;
  server.OnFile("type=command&param=getversion", "getversion.json");

  Config noUser = ConfigFor(server);
  noUser.Password = "domoticz";
  ASSERT_TRUE(DomoticzProvider(noUser).Connect(Context()));
  EXPECT_EQ(server.Last().authorization, "");

  Config emptyPassword = ConfigFor(server);
  emptyPassword.Username = "admin";
  ASSERT_TRUE(DomoticzProvider(emptyPassword).Connect(Context()));
  EXPECT_EQ(server.Last().authorization, "Basic YWRtaW46");  // "admin:"

  // The real server answers 401 without asking for credentials: they must go out at once.
  server.RequireBasicAuth("admin", "domoticz");
  server.OnFile(kAllDevices, "getdevices-all.json");
  server.ClearRequests();
  Config admin = ConfigFor(server);
  admin.Username = "admin";
  admin.Password = "domoticz";
  auto devices = DomoticzProvider(admin).GetDevices(Context());
  ASSERT_TRUE(devices) << devices.error().message;
  EXPECT_EQ(devices->size(), 54u);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Last().authorization, "Basic YWRtaW46ZG9tb3RpY3o=");
}

TEST(DomoticzProvider, ConnectNoticesRefusedCredentials) {
  // getversion answers without a login, but only carries the version when the server accepted
  // the request: a wrong password or a missing user must not pass for a working connection.
  FakeDomoticz server;
  DomoticzProvider p(ConfigFor(server));
  for (const char* fixture : {"authA-getversion-nocreds.json", "fresh-getversion-noauth.json"}) {
    SCOPED_TRACE(fixture);
    server.OnFile("type=command&param=getversion", fixture);
    auto c = p.Connect(Context());
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().message,
              "connessione a Domoticz fallita: il server non ha accettato le credenziali (utente o "
              "password)");
    EXPECT_FALSE(p.IsConnected());
  }
  server.OnFile("type=command&param=getversion", "getversion.json");
  EXPECT_TRUE(p.Connect(Context()));
}

TEST(DomoticzProvider, HttpAndServerFailures) {
  FakeDomoticz server;
  DomoticzProvider p(ConfigFor(server));
  const Context ctx;

  // 401 from a server that wants credentials: the recorded HTML page.
  server.OnFile("type=command&param=getversion", "fresh-getdevices-noauth.json", 401);
  auto c = p.Connect(ctx);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().message, "connessione a Domoticz fallita: errore HTTP 401 da Domoticz");
  EXPECT_TRUE(c.error().Is("errore HTTP 401 da Domoticz"));
  EXPECT_EQ(c.error().Kind(), core::ErrorKind::LoginRefused);
  EXPECT_FALSE(p.IsConnected());

  struct Case {
    const char* query;
    FakeAnswer answer;
    std::function<core::Result<>()> op;
    const char* want;
    core::ErrorKind kind = core::ErrorKind::Other;
  };
  auto command = [&](std::string id, std::string action, core::Params params = {}) {
    return [&, id, action, params]() {
      return p.SendCommand(ctx, DeviceCommand{id, action, {}, params});
    };
  };
  const Case cases[] = {
      // A viewer may not switch: 401 with a JSON body.
      {"type=command&param=switchlight&idx=1&switchcmd=On",
       {401, FakeDomoticz::Fixture("authB-switchlight-viewer.json")},
       command("1", "on"),
       "errore HTTP 401 da Domoticz",
       core::ErrorKind::Forbidden},
      {"type=command&param=switchlight&idx=3&switchcmd=On",
       {500, "oops", "text/plain"},
       command("3", "on"),
       "errore HTTP 500 da Domoticz"},
      // The separately registered handlers fail with a bare "ERR".
      {"type=command&param=setsetpoint&idx=99999&setpoint=20",
       {200, FakeDomoticz::Fixture("controls/setsetpoint-missing-value.json")},
       [&] {
         return p.SendCommand(ctx, DeviceCommand{"99999", "set_setpoint", int64_t{20}, {}});
       },
       "domoticz ha risposto con ERR"},
      // Older commands fail with "ERROR", some with the reason.
      {"type=command&param=setsecstatus&secstatus=0&seccode=fa246d0262c3925617b0c72bb20eeb1d",
       {200, FakeDomoticz::Fixture("setsecstatus-wrongpin.json")},
       command("52", "alarm_disarm", {{"pin", std::string("9999")}}),
       "domoticz ha risposto con ERR: WRONG CODE"},
      {"type=command&param=switchscene&idx=99999&switchcmd=On",
       {200, FakeDomoticz::Fixture("switchscene-bad-idx.json")},
       command("scene_99999", "on"),
       "domoticz ha risposto con ERR"},
      {"type=command&param=switchlight&idx=1&switchcmd=Dance",
       {200, FakeDomoticz::Fixture("unknown-param.json")},
       command("1", "Dance"),
       "domoticz ha risposto con ERR"},
      {"type=command&param=switchlight&idx=4&switchcmd=On",
       {200, R"({"Status":"ERR"})"},
       command("4", "on"),
       "domoticz ha risposto con ERR"},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.query);
    server.On(cs.query, cs.answer);
    auto r = cs.op();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, cs.want);
    EXPECT_EQ(r.error().Kind(), cs.kind);
  }

  // Everything else is a success: lower-case "err", other statuses, bodies that are not JSON.
  for (const char* body : {R"({"status":"err"})", R"({"status":"WARN"})", R"({"title":"x"})",
                           "not json at all", R"({"status":7,"message":"x"})", ""}) {
    SCOPED_TRACE(body);
    server.On("type=command&param=getversion", FakeAnswer{200, body});
    EXPECT_TRUE(p.Connect(ctx));
    EXPECT_TRUE(p.IsConnected());
  }
  EXPECT_TRUE(p.Disconnect());
  EXPECT_FALSE(p.IsConnected());

  // Answers that are not a device list.
  server.On(kAllDevices, FakeAnswer{200, "<html>busy</html>", "text/html"});
  auto list = p.GetDevices(ctx);
  ASSERT_FALSE(list);
  EXPECT_TRUE(list.error().message.starts_with("errore parsing risposta Domoticz: "))
      << list.error().message;
  EXPECT_EQ(list.error().Kind(), core::ErrorKind::BadAnswer);
  server.On("type=command&param=getdevices&rid=1", FakeAnswer{200, "<html>busy</html>"});
  auto one = p.GetDevice(ctx, "1");
  ASSERT_FALSE(one);
  EXPECT_TRUE(one.error().message.starts_with("errore parsing risposta: ")) << one.error().message;
}

TEST(DomoticzProvider, DeadlinesCancellationAndTlsVerification) {
  FakeDomoticz server;
  server.Otherwise(FakeAnswer{200, kOK, "application/json", 20s});

  DomoticzProvider p(ConfigFor(server));
  auto late = std::async(std::launch::async,
                         [&] { return p.GetDevices(Context::WithTimeout(Context(), 200ms)); });
  ASSERT_EQ(late.wait_for(10s), std::future_status::ready);
  auto r = late.get();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(Context::kDeadlineExceeded)) << r.error().message;

  Context ctx = Context::WithCancel(Context());
  auto cancelled = std::async(std::launch::async, [&] { return p.Connect(ctx); });
  std::this_thread::sleep_for(100ms);
  ctx.Cancel();
  ASSERT_EQ(cancelled.wait_for(10s), std::future_status::ready);
  auto c = cancelled.get();
  ASSERT_FALSE(c);
  EXPECT_TRUE(c.error().Is(Context::kCanceled)) << c.error().message;
  EXPECT_TRUE(c.error().message.starts_with("connessione a Domoticz fallita: "));

  // The whole-request timeout of the configuration, with no deadline from the caller.
  Config quick = ConfigFor(server);
  quick.Timeout = 1;
  auto timedOut =
      std::async(std::launch::async, [&] { return DomoticzProvider(quick).GetGroups(Context()); });
  ASSERT_EQ(timedOut.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(timedOut.get());

  // A configured backend's settings carry over one to one; its Timeout of 0 means 10 s.
  config::BackendEntry entry{"domoticz_1", "Casa",  "domoticz", true, true, "192.168.1.5",
                             8443,         "admin", "secret",   true, true, 0};
  const auto fromEntry = domoticz::NewProvider(entry);
  const Config& fromConfig = fromEntry->GetConfig();
  EXPECT_EQ(fromConfig.Host, "192.168.1.5");
  EXPECT_EQ(fromConfig.Port, 8443);
  EXPECT_EQ(fromConfig.Username, "admin");
  EXPECT_EQ(fromConfig.Password, "secret");
  EXPECT_TRUE(fromConfig.SSL);
  EXPECT_TRUE(fromConfig.SkipTLSVerify);
  EXPECT_EQ(fromConfig.Timeout, 10);
  EXPECT_EQ(fromEntry->ClientOptions().timeout, std::chrono::seconds(10));
  EXPECT_TRUE(fromEntry->ClientOptions().tls.skipVerify);
  EXPECT_FALSE(fromEntry->ClientOptions().proxyFromEnvironment);

  FakeDomoticz tls(FakeDomoticz::Scheme::HTTPS);
  tls.OnFile("type=command&param=getversion", "getversion.json");
  Config https = ConfigFor(tls, true);
  auto refused = DomoticzProvider(https).Connect(Context());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(tls.Requests().empty());
  https.SkipTLSVerify = true;
  DomoticzProvider skipping(https);
  auto accepted = skipping.Connect(Context());
  EXPECT_TRUE(accepted) << accepted.error().message;
  EXPECT_EQ(tls.Requests().size(), 1u);
  // Plain HTTP towards a TLS port reaches nothing it understands.
  Config plain = ConfigFor(tls, false);
  EXPECT_FALSE(DomoticzProvider(plain).Connect(Context()));
  auto version = skipping.ServerVersion(Context());
  ASSERT_TRUE(version);
  EXPECT_EQ(*version, FakeDomoticz::Fixture("getversion.json"));
}

TEST(DomoticzProvider, RecordedDeviceListConverts) {
  FakeDomoticz server;
  server.OnFile(kAllDevices, "getdevices-all.json");
  DomoticzProvider p(ConfigFor(server));
  auto all = p.GetDevices(Context());
  ASSERT_TRUE(all) << all.error().message;
  ASSERT_EQ(all->size(), 54u);
  for (const auto& d : *all)
    EXPECT_NE(d.Status, "error") << d.ID;
  const auto utc = [](int h, int m, int s) {
    return Instant::FromCivil(2026, 12, 15, h, m, s, TimeZoneKind::UTC);
  };

  // Scene 1 and light 1, group 2 and dimmer 2 share idx numbers; their IDs must not clash.
  EXPECT_EQ((*all)[0].ID, "scene_1");
  EXPECT_EQ((*all)[1].ID, "scene_2");
  std::set<std::string> unique;
  for (const auto& d : *all)
    EXPECT_TRUE(unique.insert(d.ID).second) << d.ID;

  struct Want {
    const char* id;
    const char* name;
    const char* type;
    const char* status;
    Value value;
    const char* unit;
    bool controllable, favorite;
    const char* room;
  };
  const Want wants[] = {
      {"scene_1", "Evening Scene", "scene", "off", {}, "", true, false, "2"},
      {"scene_2", "All Lights Group", "group", "off", {}, "", true, true, ""},
      {"1", "Living Room Light", "light", "on", {}, "", true, true, "2"},
      {"2", "Kitchen Dimmer", "dimmer", "on", int64_t{75}, "%", true, true, "2"},
      {"3", "Heating Mode", "selector", "on", std::string("Comfort"), "", true, true, ""},
      {"4", "Bedroom Blinds", "shutter", "on", {}, "", true, false, ""},
      {"7", "Front Door", "sensor_door", "on", {}, "", false, false, ""},
      {"11", "Doorbell Button", "button", "off", {}, "", true, false, ""},
      {"13", "Front Door Lock", "lock", "on", {}, "", true, false, ""},
      {"16", "Outside Temperature", "sensor_temp", "off", 12.8, "°C", false, true, "2"},
      {"20", "Cellar Humidity", "sensor_humidity", "off", 64.0, "%", false, false, ""},
      {"21", "Barometer", "sensor_pressure", "off", 1021.3, "hPa", false, false, ""},
      {"29", "Washing Machine Power", "energy_meter", "off", 412.5, "W", false, false, ""},
      {"30", "Solar Panels kWh", "energy_meter", "off", 2105.0, "W", false, false, ""},
      {"38", "Mains Voltage", "energy_meter", "off", 231.4, "V", false, false, ""},
      {"41", "Status Text", "sensor", "off",
       std::string(
           "This is a deliberately long text sensor value to check how a client renders "
           "wrapping. This is a deliberately long text sensor value to check how a client renders "
           "wrapping. This is a deliberately long text sensor value to check how a client renders "
           "wrapping. This is a deliberately long text sensor value to check how a client renders "
           "wrapping. This is a deliberately long text sensor value to check how a client renders "
           "wrapping. This is a deliberately long text sensor value to check how a client renders "
           "wrapping."),
       "", false, true, ""},
      {"43", "Living Room Setpoint", "thermostat", "unknown", 20.5, "°C", true, true, "2"},
      {"52", "Domoticz Security Panel", "alarm_panel", "off", {}, "", true, true, ""},
  };
  for (const auto& w : wants) {
    SCOPED_TRACE(w.id);
    const Device* d = Find(*all, w.id);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Name, w.name);
    EXPECT_EQ(d->Type, w.type);
    EXPECT_EQ(d->Status, w.status);
    if (auto want = core::NumberOf(w.value)) {
      ASSERT_TRUE(core::NumberOf(d->Value));
      EXPECT_NEAR(*core::NumberOf(d->Value), *want, 1e-9);
    } else {
      EXPECT_EQ(d->Value, w.value);
    }
    EXPECT_EQ(d->Unit, w.unit);
    EXPECT_EQ(d->Controllable, w.controllable);
    EXPECT_EQ(d->Favorite, w.favorite);
    EXPECT_EQ(d->Room, w.room);
    ASSERT_NE(d->Metadata, nullptr);
    EXPECT_NE(core::TextOf(d->Metadata, "raw_status"), nullptr);
  }

  const Device& light = *Find(*all, "1");
  EXPECT_EQ(light.LastUpdate, utc(2, 10, 35));
  EXPECT_EQ(*core::TextOf(light.Metadata, "raw_status"), "On");
  EXPECT_EQ(*core::TextOf(light.Metadata, "type_img"), "lightbulb");  // uploaded icon: no family
  EXPECT_EQ(core::IntOf(light.Metadata, "custom_image"), 101);
  EXPECT_EQ(*core::TextOf(light.Metadata, "image"), "PeerTestIcon");
  EXPECT_EQ(core::IntOf(light.Metadata, "hardware_id"), 2);
  EXPECT_EQ(*core::TextOf(light.Metadata, "hardware_name"), "Virtual Devices");
  EXPECT_EQ(*core::TextOf(light.Metadata, "domoticz_type"), "Light/Switch");
  EXPECT_EQ(*core::TextOf(light.Metadata, "sub_type"), "Switch");
  EXPECT_EQ(*core::TextOf(light.Metadata, "switch_type"), "On/Off");
  EXPECT_EQ(core::IntOf(light.Metadata, "switch_type_val"), 0);
  EXPECT_EQ(core::IntOf(light.Metadata, "favorite"), 1);
  EXPECT_EQ(core::BoolOf(light.Metadata, "protected"), false);

  const Device& selector = *Find(*all, "3");
  ASSERT_NE(core::ListOf(selector.Metadata, "selector_levels"), nullptr);
  EXPECT_EQ(*core::ListOf(selector.Metadata, "selector_levels"),
            (core::TextList{"Off", "Eco", "Comfort", "Boost"}));
  EXPECT_EQ(*core::TextOf(selector.Metadata, "selector_current"), "Comfort");

  const Device& thb = *Find(*all, "18");
  EXPECT_NEAR(*core::NumberOf(thb.Value), 17.4, 1e-9);
  EXPECT_EQ(core::NumberOf(thb.Metadata, "humidity"), 72.0);
  EXPECT_EQ(*core::TextOf(thb.Metadata, "humidity_status"), "Wet");
  EXPECT_EQ(core::NumberOf(thb.Metadata, "barometer"), 1012.0);
  EXPECT_EQ(core::NumberOf(thb.Metadata, "dew_point"), 12.3);
  EXPECT_EQ(*core::TextOf(thb.Metadata, "forecast"), "Rain");
  EXPECT_EQ(core::IntOf(thb.Metadata, "trend"), 1);

  EXPECT_EQ(*core::TextOf(Find(*all, "29")->Metadata, "type_img"), "power");
  EXPECT_EQ(*core::TextOf(Find(*all, "52")->Metadata, "raw_status"), "Normal");
  EXPECT_EQ(*core::TextOf(Find(*all, "20")->Metadata, "humidity_status"), "Dry");
  // A humidity sensor is drawn with its own icon, not the server's thermometer.
  EXPECT_EQ(*core::TextOf(Find(*all, "20")->Metadata, "type_img"), "humidity");
  // The wind sensor's own thermometer.
  EXPECT_EQ(core::NumberOf(Find(*all, "24")->Metadata, "temperature"), 3.5);
  // 255 and "-" are the server's "none".
  EXPECT_EQ(core::Lookup(light.Metadata, "battery_level"), nullptr);
  EXPECT_EQ(core::Lookup(light.Metadata, "signal_level"), nullptr);

  // Filters work on the full list, in its order.
  auto room = p.GetDevicesByRoom(Context(), "2");
  ASSERT_TRUE(room);
  EXPECT_EQ(IDs(*room), (std::vector<std::string>{"scene_1", "1", "2", "16", "43"}));
  auto lights = p.GetDevicesByType(Context(), "light");
  ASSERT_TRUE(lights);
  for (const auto& d : *lights)
    EXPECT_EQ(d.Type, "light");
  EXPECT_EQ(IDs(*lights), (std::vector<std::string>{"1"}));  // 14 is a dusk sensor
  auto nobody = p.GetDevicesByRoom(Context(), "no such room");
  ASSERT_TRUE(nobody);
  EXPECT_TRUE(nobody->empty());
}

// The room choice: plan names from the recorded plan list, members by the records' PlanID.
TEST(DomoticzProvider, RoomPlans) {
  FakeDomoticz server;
  server.OnFile(kAllDevices, "getdevices-all.json");
  server.OnFile("type=command&param=getplans&order=name&used=true", "getplans.json");
  DomoticzProvider p(ConfigFor(server));
  auto rooms = p.GetRooms(Context());
  ASSERT_TRUE(rooms) << rooms.error().message;
  EXPECT_EQ(*rooms, (std::vector<core::Room>{{"2", "Living Room"}}));
  auto all = p.GetDevices(Context());
  ASSERT_TRUE(all);
  std::vector<std::string> members;
  for (const auto& d : *all) {
    if (d.Room == (*rooms)[0].ID) members.push_back(d.ID);
  }
  // The plan list counts five members: devices 1, 2, 16, 43 and scene 1.
  EXPECT_EQ(members, (std::vector<std::string>{"scene_1", "1", "2", "16", "43"}));

  struct Case {
    const char* name;
    FakeAnswer answer;
    std::vector<core::Room> want;
    const char* error;  // start of the message, when it fails
  };
  const Case cases[] = {
      {"no plans", {200, R"({"status":"OK","title":"getplans"})"}, {}, nullptr},
      {"plan 0 and an unnamed plan",
       {200,
        R"({"result":[{"idx":"0","Name":"x"},{"idx":"5","Name":""},{"idx":"3","Name":"Città"}]})"},
       {{"5", "5"}, {"3", "Città"}},
       nullptr},
      {"a number for a name",
       {200, R"({"result":[{"idx":"4","Name":4}]})"},
       {},
       "getplans: parsing JSON: "},
      {"not JSON", {200, "[oops"}, {}, "getplans: parsing JSON: "},
      {"refused", {401, ""}, {}, "getplans: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.On("type=command&param=getplans&order=name&used=true", c.answer);
    auto got = p.GetRooms(Context());
    if (c.error) {
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().message.starts_with(c.error)) << got.error().message;
    } else {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(*got, c.want);
    }
  }
}

TEST(DomoticzProvider, FavouritesAndSingleDevices) {
  FakeDomoticz server;
  server.OnFile(kAllDevices, "getdevices-all.json");
  server.OnFile(std::string(kAllDevices) + "&favorite=1", "getdevices-favorite.json");
  server.OnFile("type=command&param=getdevices&rid=1", "getdevices-rid-light.json");
  server.OnFile("type=command&param=getdevices&rid=99999", "getdevices-rid-99999.json");
  server.On("type=command&param=getdevices&rid=5",
            FakeAnswer{200, R"({"result":[{"idx":"5","Name":"A"},{"idx":"6","Used":"1"}]})"});
  DomoticzProvider p(ConfigFor(server));

  auto favs = p.GetFavoriteDevices(Context());
  ASSERT_TRUE(favs);
  EXPECT_EQ(IDs(*favs), (std::vector<std::string>{"scene_2", "1", "2", "3", "16", "18", "31", "41",
                                                  "43", "52"}));
  for (const auto& d : *favs)
    EXPECT_TRUE(d.Favorite) << d.ID;

  auto light = p.GetDevice(Context(), "1");
  ASSERT_TRUE(light) << light.error().message;
  EXPECT_EQ(light->Name, "Living Room Light");
  EXPECT_EQ(light->Status, "on");

  auto missing = p.GetDevice(Context(), "99999");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "dispositivo 99999 non trovato");

  // A single-device answer is decoded as a whole: any bad record fails it.
  auto strict = p.GetDevice(Context(), "5");
  ASSERT_FALSE(strict);
  EXPECT_TRUE(strict.error().message.starts_with("errore parsing risposta: "))
      << strict.error().message;

  // A scene is read from the full list (the server's rid addresses devices only).
  server.ClearRequests();
  auto scene = p.GetDevice(Context(), "scene_1");
  ASSERT_TRUE(scene) << scene.error().message;
  EXPECT_EQ(scene->Name, "Evening Scene");
  EXPECT_EQ(server.Last().query,
            "filter=all&order=[Order]&param=getdevices&plan=0&type=command&used=true");
  auto noScene = p.GetDevice(Context(), "scene_9");
  ASSERT_FALSE(noScene);
  EXPECT_EQ(noScene.error().message, "dispositivo scene_9 non trovato");
}

TEST(DomoticzProvider, GroupsFromTheSceneList) {
  FakeDomoticz server;
  server.OnFile("type=command&param=getscenes", "getscenes.json");
  DomoticzProvider p(ConfigFor(server));
  auto groups = p.GetGroups(Context());
  ASSERT_TRUE(groups) << groups.error().message;
  ASSERT_EQ(groups->size(), 2u);
  EXPECT_EQ((*groups)[0].ID, "1");
  EXPECT_EQ((*groups)[0].Name, "Evening Scene");
  EXPECT_EQ((*groups)[1].ID, "2");
  EXPECT_EQ((*groups)[1].Name, "All Lights Group");
  for (const auto& g : *groups) {
    EXPECT_EQ(g.Icon, "📦");
    EXPECT_TRUE(g.Room.empty());
    EXPECT_TRUE(g.Devices.empty());
  }

  server.On("type=command&param=getscenes",
            FakeAnswer{200, R"({"result":[{"idx":"1","Name":"A"},{"idx":2,"Name":"B"}]})"});
  auto bad = p.GetGroups(Context());
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message.starts_with("errore parsing risposta: ")) << bad.error().message;
}

TEST(DomoticzProvider, HistoryFromTheLightLogThenTheTextLog) {
  FakeDomoticz server;
  server.OnFile("type=command&param=getlightlog&idx=1", "getlightlog-light.json");
  server.OnFile("type=command&param=getlightlog&idx=16", "getlightlog-temp.json");
  server.On("type=command&param=gettextlog&idx=16", FakeAnswer{500, ""});
  server.On("type=command&param=getlightlog&idx=41", FakeAnswer{200, R"({"status":"OK"})"});
  server.OnFile("type=command&param=gettextlog&idx=41", "gettextlog-text.json");
  server.OnFile("type=command&param=getscenelog&idx=2", "getscenelog.json");
  DomoticzProvider p(ConfigFor(server));

  auto five = p.GetDeviceHistory(Context(), "1", 5);
  ASSERT_TRUE(five) << five.error().message;
  ASSERT_EQ(five->size(), 5u);
  EXPECT_EQ((*five)[0].Value, "Off");
  EXPECT_EQ((*five)[1].Value, "On");
  EXPECT_EQ((*five)[0].Date, Instant::FromCivil(2026, 12, 15, 2, 15, 54, TimeZoneKind::UTC));
  EXPECT_EQ(server.Requests().size(), 1u);

  auto all = p.GetDeviceHistory(Context(), "1", 0);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 15u);

  // The light log fails for a sensor; the text log's error is what the caller sees.
  server.ClearRequests();
  auto temp = p.GetDeviceHistory(Context(), "16", 10);
  ASSERT_FALSE(temp);
  EXPECT_EQ(temp.error().message, "errore HTTP 500 da Domoticz");
  EXPECT_EQ(server.Requests().size(), 2u);

  auto text = p.GetDeviceHistory(Context(), "41", 0);
  ASSERT_TRUE(text) << text.error().message;
  ASSERT_EQ(text->size(), 5u);
  EXPECT_TRUE((*text)[0].Value.starts_with("This is a deliberately long"));

  auto scene = p.GetDeviceHistory(Context(), "scene_2", 2);
  ASSERT_TRUE(scene);
  ASSERT_EQ(scene->size(), 2u);
  EXPECT_EQ((*scene)[1].Value, "On");

  // The default limit is 100; dates in another form keep their entry with the zero time.
  std::string big = R"({"status":"OK","result":[)";
  for (int i = 0; i < 150; ++i) {
    big += (i ? "," : "");
    big += i == 0 ? R"({"Date":"2026-12-15T02:10:26","Data":"On"})"
                  : R"({"Date":"2026-12-15 02:10:26","Data":"Off"})";
  }
  big += "]}";
  server.On("type=command&param=getlightlog&idx=7", FakeAnswer{200, big});
  auto many = p.GetDeviceHistory(Context(), "7", -3);
  ASSERT_TRUE(many);
  EXPECT_EQ(many->size(), 100u);
  EXPECT_EQ((*many)[0].Value, "On");
  EXPECT_TRUE((*many)[0].Date.IsZero());

  server.On("type=command&param=getlightlog&idx=8",
            FakeAnswer{200, R"({"result":[{"Date":"2026-12-15 02:10:26","Data":5}]})"});
  server.On("type=command&param=gettextlog&idx=8", FakeAnswer{200, R"({"result":"x"})"});
  auto undecodable = p.GetDeviceHistory(Context(), "8", 0);
  ASSERT_FALSE(undecodable);
  EXPECT_TRUE(undecodable.error().message.starts_with("errore parsing log: "))
      << undecodable.error().message;
}

TEST(DomoticzProvider, UserVariables) {
  FakeDomoticz server;
  server.OnFile("type=command&param=getuservariables", "getuservariables.json");
  server.OnFile("type=command&param=getuservariable&idx=1", "getuservariable.json");
  server.OnFile("type=command&param=getuservariable&idx=99999", "getuservariable-bad-idx.json");
  server.On("type=command&param=getuservariable&idx=7",
            FakeAnswer{200, R"({"result":[{"idx":"7","Name":"Odd","Type":"x","Value":"v",
                                           "LastUpdate":"yesterday"}]})"});
  server.On("type=command&param=getuservariable&idx=8",
            FakeAnswer{200, R"({"result":[{"idx":"8","Type":2}]})"});
  server.OnFile("type=command&param=adduservariable&vname=NewVar&vtype=0&vvalue=8",
                "adduservariable-duplicate.json");
  server.On("type=command&param=updateuservariable&idx=6&vname=NewVar&vtype=0&vvalue=1.5",
            FakeAnswer{200, R"({"status":"ERR","message":"Not a valid integer"})"});
  server.On("type=command&param=deleteuservariable&idx=6", FakeAnswer{403, R"({"status":"ERR"})"});
  DomoticzProvider p(ConfigFor(server));

  auto vars = p.GetUserVariables(Context());
  ASSERT_TRUE(vars) << vars.error().message;
  ASSERT_EQ(vars->size(), 5u);
  const char* names[] = {"IntVar", "FloatVar", "StringVar", "DateVar", "TimeVar"};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ((*vars)[i].ID, std::to_string(i + 1));
    EXPECT_EQ((*vars)[i].Name, names[i]);
    EXPECT_EQ(static_cast<int64_t>((*vars)[i].Type), static_cast<int64_t>(i));
  }
  EXPECT_EQ((*vars)[2].Value, "hello world");
  // Variables' times are read in the local zone, unlike device times.
  EXPECT_EQ((*vars)[0].LastUpdate, Instant::FromCivil(2026, 12, 15, 2, 11, 0, TimeZoneKind::Local));

  auto one = p.GetUserVariable(Context(), "1");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->Value, "42");

  auto missing = p.GetUserVariable(Context(), "99999");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "variabile 99999 non trovata");

  {
    LogCapture log;
    auto odd = p.GetUserVariable(Context(), "7");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->Type, core::UserVariableType::Integer);
    EXPECT_TRUE(odd->LastUpdate.IsZero());
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{
                  "WARN: tipo variabile utente non numerico, idx=7 type=x",
                  "WARN: LastUpdate variabile utente non parsabile, idx=7 valore=yesterday"}));
  }

  auto wrongKind = p.GetUserVariable(Context(), "8");
  ASSERT_FALSE(wrongKind);
  EXPECT_TRUE(wrongKind.error().message.starts_with("getuservariable 8: parsing JSON: "))
      << wrongKind.error().message;

  auto dup = p.AddUserVariable(Context(), {"", "NewVar", core::UserVariableType::Integer, "8", {}});
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message,
            "adduservariable NewVar: domoticz ha risposto con ERR: "
            "Variable with the same Name already exists!");

  auto upd =
      p.SetUserVariable(Context(), {"6", "NewVar", core::UserVariableType::Integer, "1.5", {}});
  ASSERT_FALSE(upd);
  EXPECT_EQ(upd.error().message,
            "updateuservariable 6: domoticz ha risposto con ERR: Not a valid integer");

  auto del = p.DeleteUserVariable(Context(), "6");
  ASSERT_FALSE(del);
  EXPECT_EQ(del.error().message, "deleteuservariable 6: errore HTTP 403 da Domoticz");
  EXPECT_EQ(del.error().Kind(), core::ErrorKind::Forbidden);

  server.On("type=command&param=getuservariables", FakeAnswer{200, "[oops"});
  auto broken = p.GetUserVariables(Context());
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message.starts_with("getuservariables: parsing JSON: "));
  server.On("type=command&param=getuservariables", FakeAnswer{502, ""});
  broken = p.GetUserVariables(Context());
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message, "getuservariables: errore HTTP 502 da Domoticz");
}

TEST(DomoticzProvider, HostileServersNeitherHangNorBlockOtherRequests) {
  FakeDomoticz server;
  // A body far beyond any device list, and one cut off halfway.
  server.On(kAllDevices, FakeAnswer{200, std::string(100u << 20, ' '), "application/octet-stream"});
  FakeAnswer cut{200, FakeDomoticz::Fixture("getdevices-all.json"), "application/octet-stream"};
  cut.dropMidway = true;
  server.On(std::string(kAllDevices) + "&favorite=1", cut);
  server.On("type=command&param=getscenes", FakeAnswer{200, kOK, "application/json", 30s});
  server.OnFile("type=command&param=getdevices&rid=1", "getdevices-rid-light.json");
  DomoticzProvider p(ConfigFor(server));

  auto huge = p.GetDevices(Context::WithTimeout(Context(), 20s));
  ASSERT_FALSE(huge);
  EXPECT_NE(huge.error().message.find("limite"), std::string::npos) << huge.error().message;
  EXPECT_FALSE(p.GetFavoriteDevices(Context()));

  // A stalled request on one thread; reads on others go through meanwhile.
  Context stallCtx = Context::WithCancel(Context());
  auto stalled = std::async(std::launch::async, [&] { return p.GetGroups(stallCtx); });
  std::vector<std::future<core::Result<Device>>> reads;
  for (int i = 0; i < 6; ++i) {
    reads.push_back(std::async(std::launch::async, [&] {
      return p.GetDevice(Context::WithTimeout(Context(), 10s), "1");
    }));
  }
  for (auto& f : reads) {
    ASSERT_EQ(f.wait_for(15s), std::future_status::ready);
    auto r = f.get();
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->ID, "1");
  }
  EXPECT_EQ(stalled.wait_for(0s), std::future_status::timeout);
  stallCtx.Cancel();
  ASSERT_EQ(stalled.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(stalled.get());
}

// --- Session login, as on a default server ------------------------------------------------------

namespace {

using domoticz::LoginWay;

constexpr const char* kRefusedText =
    "il server non ha accettato le credenziali (utente o password)";
constexpr const char* kRidOne = "type=command&param=getdevices&rid=1";
// md5("domoticz"), as the server's login page sends the password.
constexpr const char* kAdminMd5 = "59515f6b193071e263f14bfa94bef645";

Config Admin(const FakeDomoticz& s, std::string password = "domoticz") {
  Config c = ConfigFor(s);
  c.Username = "admin";
  c.Password = std::move(password);
  return c;
}

// A server that takes only session logins, with a device and the version behind them.
void DefaultServer(FakeDomoticz& s) {
  s.RequireSession("admin", "domoticz");
  s.OnFile(kRidOne, "getdevices-rid-light.json");
  s.OnFile("type=command&param=getversion", "getversion.json");
}

std::string Describe(const test::RecordedRequest& r) {
  auto param = r.params.find("param");
  std::string s = r.method + " " + (param == r.params.end() ? "" : param->second);
  if (!r.authorization.empty()) s += " basic";
  if (!r.cookie.empty()) s += " cookie";
  return s;
}

std::vector<std::string> Sequence(const FakeDomoticz& s) {
  std::vector<std::string> out;
  for (const auto& r : s.Requests())
    out.push_back(Describe(r));
  return out;
}

}  // namespace

TEST(DomoticzSession, RefusedBasicLeadsToOneLoginThenTheCookieOnly) {
  struct Case {
    const char* accepted;
    const char* refused;
    const char* recordedCookie;  // the first session the recorded server handed out
  };
  const Case cases[] = {
      {"auth/41-default-logincheck-post.txt", "auth/43-default-logincheck-wrong-password.txt",
       "DMZSID=0985cf9dab46a01d9527523cab67f092_YjNjNGIyZWUtMTM2Yi00YjgxLTlhMGUtYTQ4NGYwODBjNTE4."
       "1797327827"},
      {"authB-logincheck.json", "authB-logincheck-wrong.json",
       "DMZSID=514d47dfb287b49294c726375dca6e5c_ZTgwNWEzYzktMmRjYS00Mzg5LTk2YjUtNDE5ZjY5MDY1NDJh."
       "1797301616"},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.accepted);
    FakeDomoticz server;
    DefaultServer(server);
    server.UseLoginRecordings(cs.accepted, cs.refused);

    // A request refused with Basic logs in as the web page does and is sent once more.
    DomoticzProvider p(Admin(server));
    EXPECT_EQ(p.LoginMethod(), LoginWay::None);
    auto light = p.GetDevice(Context(), "1");
    ASSERT_TRUE(light) << light.error().message;
    EXPECT_EQ(light->Name, "Living Room Light");
    EXPECT_EQ(Sequence(server), (std::vector<std::string>{"GET getdevices basic", "POST logincheck",
                                                          "GET getdevices cookie"}));
    const auto login = server.Requests()[1];
    EXPECT_EQ(login.form,
              (std::map<std::string, std::string>{
                  {"password", kAdminMd5}, {"rememberme", "true"}, {"username", "YWRtaW4="}}));
    EXPECT_EQ(server.Last().cookie, cs.recordedCookie);
    EXPECT_EQ(p.SessionCookie(), cs.recordedCookie);
    EXPECT_EQ(p.LoginMethod(), LoginWay::Session);

    // The way is remembered: the next request goes straight with the cookie.
    server.ClearRequests();
    ASSERT_TRUE(p.GetDevice(Context(), "1"));
    EXPECT_EQ(Sequence(server), (std::vector<std::string>{"GET getdevices cookie"}));

    // Connect finds its way through the session too (getversion answers everyone, but without
    // the version when the credentials were not taken).
    server.ClearRequests();
    DomoticzProvider fresh(Admin(server));
    ASSERT_TRUE(fresh.Connect(Context()));
    EXPECT_EQ(fresh.LoginMethod(), LoginWay::Session);
    EXPECT_EQ(Sequence(server), (std::vector<std::string>{"GET getversion basic", "POST logincheck",
                                                          "GET getversion cookie"}));

    // A wrong password: one login attempt, a clear error, and no other until Connect.
    server.ClearRequests();
    DomoticzProvider wrong(Admin(server, "wrong"));
    for (int i = 0; i < 3; ++i) {
      auto r = wrong.GetDevice(Context(), "1");
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, kRefusedText);
      EXPECT_EQ(r.error().Kind(), core::ErrorKind::LoginRefused);
    }
    EXPECT_EQ(server.Count("logincheck"), 1u);
    auto c = wrong.Connect(Context());
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().message, std::string("connessione a Domoticz fallita: ") + kRefusedText);
    EXPECT_EQ(c.error().Kind(), core::ErrorKind::LoginRefused);
    EXPECT_EQ(server.Count("logincheck"), 2u);
    EXPECT_EQ(wrong.LoginMethod(), LoginWay::None);
    EXPECT_EQ(wrong.SessionCookie(), "");
  }
}

TEST(DomoticzSession, ExpiredAndRenewedSessions) {
  FakeDomoticz server;
  DefaultServer(server);
  DomoticzProvider p(Admin(server));
  ASSERT_TRUE(p.GetDevice(Context(), "1"));
  const std::string first = p.SessionCookie();

  // The server forgot the session: exactly one new login, and the request repeated.
  server.ExpireSessions();
  server.ClearRequests();
  ASSERT_TRUE(p.GetDevice(Context(), "1"));
  EXPECT_EQ(Sequence(server), (std::vector<std::string>{"GET getdevices cookie", "POST logincheck",
                                                        "GET getdevices cookie"}));
  EXPECT_NE(p.SessionCookie(), first);
  EXPECT_EQ(p.SessionCookie(), server.IssuedCookie());

  // A renewed cookie replaces the old one (which the fake then refuses).
  server.RenewCookieOnNextAnswer();
  const std::string before = p.SessionCookie();
  ASSERT_TRUE(p.GetDevice(Context(), "1"));
  EXPECT_NE(p.SessionCookie(), before);
  EXPECT_EQ(p.SessionCookie(), server.IssuedCookie());
  server.ClearRequests();
  ASSERT_TRUE(p.GetDevice(Context(), "1"));
  EXPECT_EQ(Sequence(server), (std::vector<std::string>{"GET getdevices cookie"}));
  EXPECT_EQ(server.Last().cookie, server.IssuedCookie());

  // Refused again right after a fresh login: reported, never a loop.
  server.On("type=command&param=getdevices&rid=7",
            FakeAnswer{401, FakeDomoticz::Fixture("fresh-getdevices-noauth.json"),
                       "text/html;charset=UTF-8"});
  server.ExpireSessions();
  server.ClearRequests();
  auto r = p.GetDevice(Context(), "7");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "errore HTTP 401 da Domoticz");
  EXPECT_EQ(r.error().Kind(), core::ErrorKind::LoginRefused);
  EXPECT_EQ(server.Count("logincheck"), 1u);
  EXPECT_EQ(server.Requests().size(), 3u);

  // The password changed on the server while the session ran out: one refused login.
  server.RequireSession("admin", "changed");
  server.ExpireSessions();
  server.ClearRequests();
  auto refused = p.GetDevice(Context(), "1");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Kind(), core::ErrorKind::LoginRefused);
  EXPECT_FALSE(p.GetDevice(Context(), "1"));
  EXPECT_EQ(server.Count("logincheck"), 1u);
}

TEST(DomoticzSession, BasicStaysWhereTheServerTakesIt) {
  FakeDomoticz server;
  DefaultServer(server);
  server.RequireSession("admin", "domoticz", /*allowBasic=*/true);
  server.OnFile("type=command&param=switchlight&idx=1&switchcmd=On",
                "authB-switchlight-viewer.json", 401);
  DomoticzProvider p(Admin(server));
  ASSERT_TRUE(p.Connect(Context()));
  ASSERT_TRUE(p.GetDevice(Context(), "1"));
  EXPECT_EQ(p.LoginMethod(), LoginWay::Basic);

  // A rights failure (401 with JSON) is no reason to log in.
  auto r = p.SendCommand(Context(), DeviceCommand{"1", "on", {}, {}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "errore HTTP 401 da Domoticz");
  EXPECT_EQ(r.error().Kind(), core::ErrorKind::Forbidden);

  EXPECT_EQ(server.Count("logincheck"), 0u);
  for (const auto& req : server.Requests())
    EXPECT_EQ(Describe(req), "GET " + req.params.at("param") + " basic");
  EXPECT_EQ(p.SessionCookie(), "");

  // Nothing to log out from.
  server.ClearRequests();
  EXPECT_TRUE(p.Disconnect());
  EXPECT_TRUE(server.Requests().empty());

  // Without a user name nothing is sent and no way is reported.
  DomoticzProvider anonymous(ConfigFor(server));
  EXPECT_FALSE(anonymous.GetDevice(Context(), "1"));
  EXPECT_EQ(anonymous.LoginMethod(), LoginWay::None);
  EXPECT_EQ(server.Count("logincheck"), 0u);
}

TEST(DomoticzSession, TheWayThatWorkedIsAskedFirstAndARefusalTriesTheOrderAgain) {
  FakeDomoticz server;
  DefaultServer(server);
  std::vector<LoginWay> told;
  auto observe = [&told](DomoticzProvider& p) {
    p.SetLoginWayObserver([&told](LoginWay way) { told.push_back(way); });
  };

  // A first start finds the way and tells its owner, once.
  {
    DomoticzProvider first(Admin(server));
    observe(first);
    ASSERT_TRUE(first.Connect(Context()));
    ASSERT_TRUE(first.GetDevice(Context(), "1"));
    EXPECT_EQ(told, (std::vector<LoginWay>{LoginWay::Session}));
  }

  // The next start with that way logs in at once: no refused Basic request first.
  told.clear();
  server.ClearRequests();
  Config remembered = Admin(server);
  remembered.Login = LoginWay::Session;
  DomoticzProvider p(remembered);
  observe(p);
  ASSERT_TRUE(p.Connect(Context()));
  ASSERT_TRUE(p.GetDevice(Context(), "1"));
  EXPECT_EQ(Sequence(server), (std::vector<std::string>{"POST logincheck", "GET getversion cookie",
                                                        "GET getdevices cookie"}));
  EXPECT_TRUE(told.empty());  // nothing new to keep

  // The password changed on the server: the refused login forgets the way...
  server.RequireSession("admin", "changed");
  server.ExpireSessions();
  auto refused = p.GetDevice(Context(), "1");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Kind(), core::ErrorKind::LoginRefused);
  EXPECT_EQ(p.LoginMethod(), LoginWay::None);
  EXPECT_EQ(told, (std::vector<LoginWay>{LoginWay::None}));
  // ...and the next attempt tries the order again, Basic first.
  server.ClearRequests();
  EXPECT_FALSE(p.Connect(Context()));
  EXPECT_EQ(Sequence(server),
            (std::vector<std::string>{"GET getversion basic", "POST logincheck"}));

  // A remembered way the server no longer takes gives way within the same request.
  server.RequireSession("admin", "domoticz");
  told.clear();
  server.ClearRequests();
  Config basic = Admin(server);
  basic.Login = LoginWay::Basic;
  DomoticzProvider q(basic);
  observe(q);
  ASSERT_TRUE(q.GetDevice(Context(), "1"));
  EXPECT_EQ(Sequence(server), (std::vector<std::string>{"GET getdevices basic", "POST logincheck",
                                                        "GET getdevices cookie"}));
  EXPECT_EQ(told, (std::vector<LoginWay>{LoginWay::Session}));

  // Without a user name no way is used: one kept from before is reported gone.
  told.clear();
  Config anonymous = ConfigFor(server);
  anonymous.Login = LoginWay::Session;
  DomoticzProvider r(anonymous);
  observe(r);
  (void)r.GetDevice(Context(), "1");
  EXPECT_EQ(told, (std::vector<LoginWay>{LoginWay::None}));
}

TEST(DomoticzSession, ConcurrentRequestsShareOneLogin) {
  FakeDomoticz server;
  DefaultServer(server);
  server.DelayLogins(300ms);
  DomoticzProvider p(Admin(server));

  std::vector<std::future<core::Result<Device>>> reads;
  for (int i = 0; i < 8; ++i) {
    reads.push_back(std::async(std::launch::async, [&] { return p.GetDevice(Context(), "1"); }));
  }
  for (auto& f : reads) {
    ASSERT_EQ(f.wait_for(15s), std::future_status::ready);
    auto r = f.get();
    ASSERT_TRUE(r) << r.error().message;
  }
  EXPECT_EQ(server.Count("logincheck"), 1u);
  for (const auto& r : server.Requests()) {
    if (!r.cookie.empty()) {
      EXPECT_EQ(r.cookie, server.IssuedCookie());
    }
  }
}

TEST(DomoticzSession, DisconnectLogsOutAndTheNextRequestLogsInDirectly) {
  FakeDomoticz server;
  DefaultServer(server);
  DomoticzProvider p(Admin(server));
  ASSERT_TRUE(p.Connect(Context()));
  const std::string cookie = p.SessionCookie();

  server.ClearRequests();
  EXPECT_TRUE(p.Disconnect());
  EXPECT_FALSE(p.IsConnected());
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Last().query, "param=dologout&type=command");
  EXPECT_EQ(server.Last().cookie, cookie);
  EXPECT_EQ(p.SessionCookie(), "");

  // Sessions are what works here: no Basic attempt first.
  server.ClearRequests();
  ASSERT_TRUE(p.GetDevice(Context(), "1"));
  EXPECT_EQ(Sequence(server),
            (std::vector<std::string>{"POST logincheck", "GET getdevices cookie"}));

  // A logout the server does not answer holds nothing up.
  FakeDomoticz silent;
  DefaultServer(silent);
  DomoticzProvider q(Admin(silent));
  ASSERT_TRUE(q.GetDevice(Context(), "1"));
  silent.On("type=command&param=dologout", FakeAnswer{200, kOK, "application/json", 20s});
  silent.RequireBasicAuth("admin", "domoticz");  // leaves session mode: the route answers
  EXPECT_TRUE(q.Disconnect());
}

TEST(DomoticzSession, RequestsShareOneKeptConnection) {
  FakeDomoticz server;
  DefaultServer(server);
  DomoticzProvider p(Admin(server));
  for (int i = 0; i < 15; ++i)
    ASSERT_TRUE(p.GetDevice(Context(), "1"));
  // The refused first try, the login and 15 reads: one connection (the server allows 20).
  EXPECT_EQ(server.Requests().size(), 17u);
  EXPECT_EQ(server.Connections(), 1u);
}

TEST(DomoticzProvider, DeviceChangesSinceAnEarlierAnswer) {
  FakeDomoticz server;
  server.OnFile(kAllDevices, "getdevices-all.json");
  server.OnFile(std::string(kAllDevices) + "&lastupdate=1797300950", "getdevices-lastupdate.json");
  DomoticzProvider p(ConfigFor(server));

  auto all = p.GetDeviceChanges(Context(), 0);
  ASSERT_TRUE(all) << all.error().message;
  EXPECT_EQ(server.Last().params.count("lastupdate"), 0u);
  EXPECT_EQ(all->serverTime, 1797300950);
  auto list = p.GetDevices(Context());
  ASSERT_TRUE(list);
  EXPECT_EQ(IDs(all->devices), IDs(*list));  // scenes and groups included

  auto changed = p.GetDeviceChanges(Context(), all->serverTime);
  ASSERT_TRUE(changed) << changed.error().message;
  EXPECT_EQ(server.Last().params["lastupdate"], "1797300950");
  EXPECT_EQ(IDs(changed->devices), (std::vector<std::string>{"16"}));
  EXPECT_EQ(changed->serverTime, 1797300952);

  // No ActTime: no server time, the caller reads the whole list next time.
  server.On(std::string(kAllDevices) + "&lastupdate=5", FakeAnswer{200, R"({"status":"OK"})"});
  auto bare = p.GetDeviceChanges(Context(), 5);
  ASSERT_TRUE(bare) << bare.error().message;
  EXPECT_TRUE(bare->devices.empty());
  EXPECT_EQ(bare->serverTime, 0);

  server.On(std::string(kAllDevices) + "&lastupdate=6", FakeAnswer{200, "<html>"});
  auto bad = p.GetDeviceChanges(Context(), 6);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Kind(), core::ErrorKind::BadAnswer);
}
