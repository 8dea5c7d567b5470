// velmo-cli against a loopback Domoticz server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli_runner.h"
#include "config/app_config.h"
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
  ASSERT_EQ(requests.size(), 3u);  // connection check, command, read-back
  EXPECT_EQ(requests[1].query, "idx=1&param=switchlight&switchcmd=Off&type=command");
  EXPECT_EQ(requests[2].query, "param=getdevices&rid=1&type=command");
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
