// velmo-cli against a loopback Domoticz server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "backend/mock/mock_provider.h"
#include "cli_runner.h"
#include "config/app_config.h"
#include "snapshot/snapshot_file.h"
#include "support/fake_domoticz.h"
#include "support/scoped_env.h"
#include "support/temp_storage.h"

using velmo::test::FakeAnswer;
using velmo::test::FakeDomoticz;
using velmo::test::ScopedEnv;
using velmo::test::TempStorage;

using velmo::test::Docs;
using velmo::test::RunCli;

namespace {

std::vector<std::string> At(const FakeDomoticz& s, std::vector<std::string> rest) {
  std::vector<std::string> args{"--host", FakeDomoticz::kHost, "--port", std::to_string(s.Port())};
  args.insert(args.end(), rest.begin(), rest.end());
  return args;
}

}  // namespace

TEST(CliServer, VersionDevicesAndCommandsAgainstAServer) {
  FakeDomoticz server;
  server.OnFile("type=command&param=getversion", "getversion.json");
  server.OnFile("type=command&param=getdevices&filter=all&used=true&order=[Order]&plan=0",
                "getdevices-all.json");
  server.OnFile("type=command&param=switchlight&idx=1&switchcmd=Off", "switchlight-on.json");
  server.OnFile("type=command&param=getdevices&rid=1", "getdevices-rid-light.json");

  auto v = RunCli(At(server, {"version"}));
  ASSERT_EQ(v.code, 0) << v.err;
  auto docs = Docs(v.out);
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0]["version"], "2025.1 (build 16785)");
  EXPECT_EQ(docs[0]["login"], "none");

  auto list = RunCli(At(server, {"category", "scene"}));
  ASSERT_EQ(list.code, 0) << list.err;
  docs = Docs(list.out);
  ASSERT_EQ(docs.size(), 1u);
  ASSERT_EQ(docs[0].size(), 2u);
  EXPECT_EQ(docs[0][0]["id"], "scene_1");
  EXPECT_EQ(docs[0][1]["id"], "scene_2");

  server.ClearRequests();
  auto cmd = RunCli(At(server, {"command", "1", "off"}));
  ASSERT_EQ(cmd.code, 0) << cmd.err;
  auto requests = server.Requests();
  // Connection check, the device (what it takes), command, read-back.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[1].query, "param=getdevices&rid=1&type=command");
  EXPECT_EQ(requests[2].query, "idx=1&param=switchlight&switchcmd=Off&type=command");
  EXPECT_EQ(requests[3].query, "param=getdevices&rid=1&type=command");
}

TEST(CliServer, VersionTellsASessionLoginOnADefaultServer) {
  FakeDomoticz server;
  server.RequireSession("admin", "domoticz");
  server.OnFile("type=command&param=getversion", "getversion.json");
  ::setenv("VELMO_PASSWORD", "domoticz", 1);
  auto v = RunCli(At(server, {"--user", "admin", "version"}));
  ::unsetenv("VELMO_PASSWORD");
  ASSERT_EQ(v.code, 0) << v.err;
  auto docs = Docs(v.out);
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0]["version"], "2025.1 (build 16785)");
  EXPECT_EQ(docs[0]["login"], "session");
  EXPECT_EQ(server.Count("logincheck"), 1u);
  EXPECT_EQ(server.Last().params["param"], "dologout");  // the run's session ends with it
  // Neither the password's hash nor the session shows in what the tool prints.
  for (const std::string& secret :
       {std::string("59515f6b193071e263f14bfa94bef645"), server.IssuedCookie().substr(7)}) {
    EXPECT_EQ(v.out.find(secret), std::string::npos);
    EXPECT_EQ(v.err.find(secret), std::string::npos);
  }
}

TEST(CliServer, WatchFailsAtOnceWhenTheLoginIsRefused) {
  FakeDomoticz server;
  server.RequireSession("admin", "domoticz");
  server.OnFile("type=command&param=getversion", "getversion.json");
  ::setenv("VELMO_PASSWORD", "wrong", 1);
  auto r = RunCli(At(server, {"--user", "admin", "watch"}));
  ::unsetenv("VELMO_PASSWORD");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("credenziali"), std::string::npos) << r.err;
  EXPECT_TRUE(r.out.empty());
}

TEST(CliServer, PasswordsFromTheEnvironmentOrAFileNeverFromArguments) {
  FakeDomoticz server(FakeDomoticz::Scheme::HTTPS);
  server.RequireBasicAuth("admin", "domoticz");
  server.OnFile("type=command&param=getversion", "getversion.json");

  ::setenv("VELMO_PASSWORD", "domoticz", 1);
  auto env = RunCli(At(server, {"--user", "admin", "--ssl", "--insecure", "version"}));
  ::unsetenv("VELMO_PASSWORD");
  EXPECT_EQ(env.code, 0) << env.err;
  EXPECT_EQ(server.Last().authorization, "Basic YWRtaW46ZG9tb3RpY3o=");
  EXPECT_EQ(Docs(env.out).at(0)["login"], "basic");

  // A folder of its own, so that test runs side by side never share the file.
  const TempStorage scratch;
  const auto file = scratch.Path("password");
  std::ofstream(file) << "domoticz\n";
  auto fromFile = RunCli(At(server, {"--user", "admin", "--password-file", file.string(), "--ssl",
                                     "--insecure", "version"}));
  EXPECT_EQ(fromFile.code, 0) << fromFile.err;

  // Certificates are checked unless --insecure.
  auto checked = RunCli(At(server, {"--user", "admin", "--ssl", "version"}));
  EXPECT_EQ(checked.code, 1);
  EXPECT_NE(checked.err.find("connessione a Domoticz fallita"), std::string::npos) << checked.err;

  auto noPassword = RunCli(At(server, {"--user", "admin", "--ssl", "--insecure", "version"}));
  EXPECT_EQ(noPassword.code, 1);
  EXPECT_NE(noPassword.err.find("errore HTTP 401 da Domoticz"), std::string::npos);

  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  const Case usage[] = {
      {At(server, {"--password", "domoticz", "version"}), "VELMO_PASSWORD"},
      {At(server, {"--password=domoticz", "version"}), "VELMO_PASSWORD"},
      {{"--host", "127.0.0.1", "version"}, "--port"},
      {{"--port", "99999", "--host", "h", "version"}, "--port"},
      {At(server, {"--demo", "devices"}), "one backend"},
      {{"--demo", "version"}, "version needs a Domoticz server"},
  };
  for (const auto& c : usage) {
    SCOPED_TRACE(c.err);
    auto r = RunCli(c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    // A password given on the command line is never echoed back.
    EXPECT_EQ(r.err.find("domoticz\n"), std::string::npos);
  }
}

TEST(CliServer, ABackendConfiguredInTheApplication) {
  FakeDomoticz server(FakeDomoticz::Scheme::HTTPS);
  server.RequireBasicAuth("admin", "domoticz");
  server.OnFile("type=command&param=getversion", "getversion.json");

  TempStorage storage;
  velmo::config::AppConfig cfg;
  cfg.Backends.push_back({"domoticz_1", "Casa", "domoticz", true, true, FakeDomoticz::kHost,
                          server.Port(), "admin", "domoticz", true, true, 5});
  cfg.Backends.push_back(
      {"other", "Altro", "homeassistant", true, false, "h", 1, "", "", false, false, 0});
  ASSERT_TRUE(cfg.Save(storage));
  const ScopedEnv storageEnv{{"VELMO_STORAGE_DIR", storage.StorageDir()}};

  // The password comes from the application's secret store, not from the file.
  auto ok = RunCli({"--backend", "domoticz_1", "version"});
  EXPECT_EQ(ok.code, 0) << ok.err;
  EXPECT_EQ(server.Last().authorization, "Basic YWRtaW46ZG9tb3RpY3o=");

  auto unknown = RunCli({"--backend", "nope", "devices"});
  EXPECT_EQ(unknown.code, 1);
  EXPECT_NE(unknown.err.find("backend nope non trovato"), std::string::npos) << unknown.err;
  auto otherKind = RunCli({"--backend", "other", "devices"});
  EXPECT_EQ(otherKind.code, 1);
  auto mixed = RunCli({"--backend", "domoticz_1", "--user", "x", "devices"});
  EXPECT_EQ(mixed.code, 2);
}

TEST(CliServer, CachedDevicesComeFromTheSnapshotWithoutARequest) {
  namespace snap = velmo::snapshot;
  FakeDomoticz server;
  TempStorage storage;
  velmo::config::AppConfig cfg;
  cfg.Backends.push_back({"domoticz_1", "Casa", "domoticz", true, true, FakeDomoticz::kHost,
                          server.Port(), "", "", false, false, 5});
  ASSERT_TRUE(cfg.Save(storage));
  const ScopedEnv storageEnv{{"VELMO_STORAGE_DIR", storage.StorageDir()}};
  const std::vector<std::string> cached{"--backend", "domoticz_1", "devices", "--cached"};

  auto none = RunCli(cached);
  EXPECT_EQ(none.code, 1);
  EXPECT_NE(none.err.find(snap::kNoSnapshot), std::string::npos) << none.err;

  snap::Snapshot s;
  s.Server = {FakeDomoticz::kHost, server.Port(), "2025.1 (build 16785)"};
  s.TakenAt =
      velmo::core::Instant::FromCivil(2026, 12, 16, 2, 48, 0, velmo::core::TimeZoneKind::UTC);
  s.Devices = velmo::mock::generateMockDevices();
  ASSERT_TRUE(snap::WriteSnapshot(storage.StorageDir(), "domoticz_1", s));
  auto r = RunCli(cached);
  ASSERT_EQ(r.code, 0) << r.err;
  auto docs = Docs(r.out);
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0]["as_of"], "2026-12-16T02:48:00Z");
  EXPECT_EQ(docs[0]["server"]["version"], "2025.1 (build 16785)");
  ASSERT_EQ(docs[0]["devices"].size(), s.Devices.size());
  EXPECT_EQ(docs[0]["devices"][0]["id"], s.Devices[0].ID);
  EXPECT_TRUE(server.Requests().empty());

  // A snapshot of the server the backend named before is not this one's.
  s.Server.Port = server.Port() + 1;
  ASSERT_TRUE(snap::WriteSnapshot(storage.StorageDir(), "domoticz_1", s));
  auto other = RunCli(cached);
  EXPECT_EQ(other.code, 1);
  EXPECT_NE(other.err.find(snap::kOtherServer), std::string::npos) << other.err;

  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--demo", "devices", "--cached"},
           {"--backend", "domoticz_1", "devices", "--cached", "--then", "devices"}}) {
    auto usage = RunCli(args);
    EXPECT_EQ(usage.code, 2);
    EXPECT_NE(usage.err.find("--cached"), std::string::npos) << usage.err;
  }
  EXPECT_TRUE(server.Requests().empty());
}

namespace {

// A single-device answer holding the record `idx` of the recorded device list, as the server
// answers getdevices&rid= (scenes are never read that way).
std::string OneRecord(const std::string& idx) {
  auto all = nlohmann::json::parse(FakeDomoticz::Fixture("getdevices-all.json"));
  for (const auto& r : all["result"]) {
    if (r["idx"] == idx && r["Type"] != "Scene" && r["Type"] != "Group") {
      return nlohmann::json{{"status", "OK"}, {"result", {r}}}.dump();
    }
  }
  ADD_FAILURE() << "no record " << idx;
  return {};
}

// A server replaying the recorded devices: the list, each record alone, and OK to commands.
void ServeRecordedDevices(FakeDomoticz& server) {
  server.OnFile("type=command&param=getversion", "getversion.json");
  server.OnFile("type=command&param=getdevices&filter=all&used=true&order=[Order]&plan=0",
                "getdevices-all.json");
  for (int idx = 1; idx <= 52; ++idx) {
    server.On("type=command&param=getdevices&rid=" + std::to_string(idx),
              FakeAnswer{200, OneRecord(std::to_string(idx))});
  }
  server.Otherwise(FakeAnswer{200, R"({"status" : "OK", "title" : "SwitchLight"})"});
}

// The requests that were not reads.
std::vector<std::string> Commands(const FakeDomoticz& server) {
  std::vector<std::string> out;
  for (const auto& r : server.Requests()) {
    const auto param = r.params.find("param");
    if (param != r.params.end() && param->second != "getdevices" && param->second != "getversion") {
      out.push_back(r.query);
    }
  }
  return out;
}

}  // namespace

TEST(CliServer, GroupsSwitchBothWaysScenesStartPushButtonsSendTheirOneCommand) {
  FakeDomoticz server;
  ServeRecordedDevices(server);
  server.OnFile("type=command&param=switchscene&idx=2&switchcmd=On", "switchscene-group-on.json");
  server.OnFile("type=command&param=switchscene&idx=2&switchcmd=Off", "switchscene-group-off.json");
  server.OnFile("type=command&param=switchscene&idx=1&switchcmd=On", "switchscene-on.json");
  server.OnFile("type=command&param=switchlight&idx=11&switchcmd=On", "switchlight-pushon.json");
  for (const auto& [id, act] : std::vector<std::pair<std::string, std::string>>{
           {"scene_2", "on"}, {"scene_2", "off"}, {"scene_1", "on"}, {"11", "on"}, {"12", "off"}}) {
    SCOPED_TRACE(id + " " + act);
    auto r = RunCli(At(server, {"command", id, act}));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Docs(r.out).size(), 1u);
  }
  EXPECT_EQ(Commands(server), (std::vector<std::string>{
                                  "idx=2&param=switchscene&switchcmd=On&type=command",
                                  "idx=2&param=switchscene&switchcmd=Off&type=command",
                                  "idx=1&param=switchscene&switchcmd=On&type=command",
                                  "idx=11&param=switchlight&switchcmd=On&type=command",
                                  "idx=12&param=switchlight&switchcmd=Off&type=command",
                              }));
}

TEST(CliServer, ACommandTheDeviceCannotTakeIsRefusedAndNothingIsSent) {
  FakeDomoticz server;
  ServeRecordedDevices(server);
  server.OnFile("type=command&param=getdevices&rid=2", "controls/getdevices-rid-2-protected.json");
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  const Case cases[] = {
      {{"command", "16", "on"}, "“Outside Temperature” only reads: it takes no commands."},
      {{"command", "16", "toggle"}, "only reads"},
      {{"command", "scene_1", "off"}, "“Evening Scene” is a scene: it can only be switched on."},
      {{"command", "1", "set_level", "50"}, "“Living Room Light” has no level to set."},
      {{"command", "11", "off"}, "“Doorbell Button” is a push button: it only takes “on”."},
      {{"command", "1", "scene_on"}, "is not a scene or a group"},
      {{"command", "52", "on"}, "is the security panel"},
      {{"command", "1", "alarm_arm_away", "--pin", "1234"}, "is not the security panel"},
      {{"command", "1", "blink"}, "“blink” is not a command."},
      {{"command", "15", "set_level", "abc"},
       "“abc” is not a number: type a whole number from 0 to 100."},
      {{"command", "3", "set_level", "Turbo"},
       "“Turbo” is not a level of “Heating Mode”: choose one of Off, Eco, Comfort, Boost."},
      {{"command", "43", "set_setpoint", "300"},
       "300 is out of range: type a number from -200 to 200."},
      {{"command", "2", "on"}, "\"Kitchen Light\" is protected: it needs its passcode"},
      {{"--lang", "it", "command", "16", "on"},
       "“Outside Temperature” fa solo letture: non accetta comandi."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    auto r = RunCli(At(server, c.args));
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
  EXPECT_EQ(Commands(server), std::vector<std::string>{});

  // What is unambiguous reads in either language; the value sent is the one typed.
  for (const char* lang : {"en", "it"}) {
    server.ClearRequests();
    auto r = RunCli(At(server, {"--lang", lang, "command", "43", "set_setpoint", "19,5", "--then",
                                "command", "3", "set_level", "boost"}));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Commands(server), (std::vector<std::string>{
                                    "idx=43&param=setsetpoint&setpoint=19.5&type=command",
                                    "idx=3&level=30&param=switchlight&switchcmd=Set Level&"
                                    "type=command",
                                }));
  }
}

TEST(CliServer, EachDeviceCarriesItsTextAndItsBatteryAndSignalWhereTheServerHasThem) {
  FakeDomoticz server;
  ServeRecordedDevices(server);
  server.OnFile("type=command&param=getdevices&rid=14", "getdevices-rid-battery-low.json");
  std::map<std::string, std::map<std::string, nlohmann::json>> byLang;
  for (const char* lang : {"en", "it"}) {
    auto r = RunCli(At(server, {"--lang", lang, "devices"}));
    ASSERT_EQ(r.code, 0) << r.err;
    const auto docs = Docs(r.out);
    for (const auto& d : docs.at(0))
      byLang[lang][d["id"]] = d;
  }
  struct Case {
    const char* id;
    const char* en;
    const char* it;
  };
  const Case cases[] = {
      {"scene_2", "Off", "Spento"},
      {"2", "On 75 %", "Accesa 75 %"},
      {"19", "19.2 °C · Pressure 1013 hPa · Forecast Sunny",
       "19,2 °C · Pressione 1013 hPa · Previsione Sereno"},
      {"24", "5.2 m/s E · Gust 8 m/s · Temperature 3.5 °C · Wind chill -1.2 °C",
       "5,2 m/s E · Raffica 8 m/s · Temperatura 3,5 °C · Temperatura percepita -1,2 °C"},
      {"31", "640 W · 0.82 kWh today · Total 3581.7 kWh",
       "640 W · 0,82 kWh oggi · Totale 3581,7 kWh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(byLang["en"][c.id]["text"], c.en);
    EXPECT_EQ(byLang["it"][c.id]["text"], c.it);
  }
  // A text sensor's whole text.
  const std::string text = byLang["en"]["41"]["text"];
  EXPECT_EQ(text.size(), 515u);
  EXPECT_EQ(byLang["en"]["41"]["value"], text);
  EXPECT_TRUE(text.ends_with("renders wrapping.")) << text;

  // Groups and push buttons can be operated; sensors cannot.
  for (const char* id : {"scene_1", "scene_2", "11", "12"})
    EXPECT_EQ(byLang["en"][id]["controllable"], true) << id;
  EXPECT_EQ(byLang["en"]["16"]["controllable"], false);
  // The server says these devices have neither a battery nor a signal.
  EXPECT_FALSE(byLang["en"]["16"]["metadata"].contains("battery_level"));
  EXPECT_FALSE(byLang["en"]["16"]["metadata"].contains("signal_level"));

  auto low = RunCli(At(server, {"device", "14"}));
  ASSERT_EQ(low.code, 0) << low.err;
  const auto d = Docs(low.out).at(0);
  EXPECT_EQ(d["text"], "7.4 °C · \U0001F50B12 %");
  EXPECT_EQ(d["metadata"]["battery_level"], 12);
  EXPECT_EQ(d["metadata"]["signal_level"], 5);
}

TEST(CliServer, WatchFallsBackToReadsOfWhatChangedWhereTheSocketIsRefused) {
  FakeDomoticz server;  // answers no WebSocket
  server.OnFile("type=command&param=getversion", "getversion.json");
  const std::string list =
      "type=command&param=getdevices&filter=all&used=true&order=[Order]&plan=0";
  server.OnFile(list, "controls/getdevices-lastupdate-base.json");
  server.OnFile(list + "&lastupdate=1797328036",
                "controls/getdevices-lastupdate-after-change.json");
  server.OnFile(list + "&lastupdate=1797328040", "controls/getdevices-lastupdate-nochange.json");
  auto r = RunCli(At(server, {"watch", "1", "--every", "1"}));
  ASSERT_EQ(r.code, 0) << r.err;
  std::istringstream lines(r.out);
  std::vector<nlohmann::json> docs;
  for (std::string line; std::getline(lines, line);)
    docs.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(docs.size(), 2u) << r.out;
  EXPECT_EQ(docs[0]["event"], "disconnected");
  EXPECT_EQ(docs[0]["listening"], "lastupdate");
  EXPECT_EQ(docs[0]["every_seconds"], 1);
  EXPECT_EQ(docs[1]["event"], "device");
  EXPECT_EQ(docs[1]["device"]["id"], "3");
  EXPECT_EQ(docs[1]["device"]["text"], "On 65 %");
  bool askedWhatChanged = false;
  for (const auto& q : server.Requests())
    askedWhatChanged = askedWhatChanged || q.params.count("lastupdate") != 0;
  EXPECT_TRUE(askedWhatChanged);
}
