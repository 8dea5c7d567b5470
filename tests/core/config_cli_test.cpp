// The command-line tool's view of the desktop application's storage, and its "config" commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "cli_runner.h"
#include "config/app_config.h"
#include "config/file_app_storage.h"
#include "config/secure_store.h"
#include "support/scoped_env.h"
#include "support/temp_storage.h"

using velmo::test::Docs;
using velmo::test::RunCli;

namespace {

using velmo::config::AppConfig;
using velmo::config::BackendEntry;
using velmo::config::FileAppStorage;
using velmo::test::ScopedEnv;
using velmo::test::TempStorage;
namespace fs = std::filesystem;

// The storage folder sits under XDG_DATA_HOME, else under HOME/.local/share; the preferences file
// sits under XDG_CONFIG_HOME, else under HOME/.config. A relative XDG value is ignored.
// VELMO_STORAGE_DIR overrides the storage folder, and with HOME unset the preferences file is
// empty. With neither variable set there is no location at all.
TEST(DesktopStorage, FollowsTheXdgFoldersLikeQt) {
  {
    // ScopedEnv sets each variable, or unsets it for std::nullopt, for the duration of the block.
    ScopedEnv env{{"VELMO_STORAGE_DIR", std::nullopt},
                  {"HOME", "/home/ada"},
                  {"XDG_DATA_HOME", std::nullopt},
                  {"XDG_CONFIG_HOME", std::nullopt}};
    auto where = velmo::config::DesktopStorageLocations();
    ASSERT_TRUE(where);
    EXPECT_EQ(where->storageDir, "/home/ada/.local/share/Velmo/Velmo");
    EXPECT_EQ(where->preferencesFile, "/home/ada/.config/Velmo/Velmo.conf");
  }
  {
    ScopedEnv env{{"VELMO_STORAGE_DIR", std::nullopt},
                  {"HOME", "/home/ada"},
                  {"XDG_DATA_HOME", "/data"},
                  {"XDG_CONFIG_HOME", "relative/ignored"}};
    auto where = velmo::config::DesktopStorageLocations();
    ASSERT_TRUE(where);
    EXPECT_EQ(where->storageDir, "/data/Velmo/Velmo");
    EXPECT_EQ(where->preferencesFile, "/home/ada/.config/Velmo/Velmo.conf");
  }
  {
    ScopedEnv env{{"VELMO_STORAGE_DIR", "/tmp/elsewhere"}, {"HOME", std::nullopt}};
    auto where = velmo::config::DesktopStorageLocations();
    ASSERT_TRUE(where);
    EXPECT_EQ(where->storageDir, "/tmp/elsewhere");
    EXPECT_EQ(where->preferencesFile, "");
  }
  {
    ScopedEnv env{{"VELMO_STORAGE_DIR", std::nullopt}, {"HOME", std::nullopt}};
    EXPECT_FALSE(velmo::config::DesktopStorageLocations());
  }
}

// The fixture is what Qt 6's QSettings wrote on Linux for these values.
TEST(DesktopStorage, ReadsThePreferencesQtWrote) {
  // The storage folder does not exist, so every value read here comes from the preferences file in
  // the fixture.
  FileAppStorage app(
      {"/nonexistent", std::string(VELMO_FIXTURES_DIR) + "/config/qsettings_velmo.conf"});
  // The last four keys hold a list, sit in another group, or have a name with a space. Each of
  // them reads as empty text rather than failing.
  const std::vector<std::pair<std::string, std::string>> want = {
      {"secure.backend.domoticz_1.password",
       "FBUWFxgZGhscHR4fxB60bKnLr2aTnFtTs2jebZDaQuJS1A6ML4+JE6M="},
      {"plain", "abc"},
      {"spaces", "  padded value  "},
      {"punct", "a;b,c=d \"q\" back\\slash"},
      {"at", "@home"},
      {"ctrl",
       "line1\nline2\ttab\x01"
       "5"},
      {"unicode", "pässwörd €😀"},
      {"number", "42"},
      {"empty", ""},
      {"list", ""},   // a list is not one text
      {"inner", ""},  // in another group
      {"and slash", ""},
  };
  for (const auto& [key, value] : want)
    EXPECT_EQ(app.Preference(key), value) << key;

  // Changes stay in memory; the desktop application's file is never rewritten.
  const auto before =
      fs::last_write_time(std::string(VELMO_FIXTURES_DIR) + "/config/qsettings_velmo.conf");
  app.RemovePreference("plain");
  app.SetPreference("new", "x");
  EXPECT_EQ(app.Preference("plain"), "");
  EXPECT_EQ(app.Preference("new"), "x");
  EXPECT_EQ(fs::last_write_time(std::string(VELMO_FIXTURES_DIR) + "/config/qsettings_velmo.conf"),
            before);
}

// Two otherwise identical backends, one with a password and one without, show both ways a password
// is reported.
TEST(ConfigCli, ShowPrintsTheLoadedConfigurationWithMaskedPasswords) {
  TempStorage app;
  AppConfig cfg;
  BackendEntry a;
  a.ID = "domoticz_1";
  a.Name = "Casa";
  a.Type = "domoticz";
  a.Enabled = true;
  a.Username = "admin";
  a.Password = "hunter2";
  BackendEntry b = a;
  b.ID = "domoticz_2";
  b.Password.clear();
  cfg.Backends = {a, b};
  cfg.Theme = "dark";
  ASSERT_TRUE(cfg.Save(app));

  // Points the tool at the temporary storage that cfg.Save has just written.
  ScopedEnv env{{"VELMO_STORAGE_DIR", app.StorageDir()}};
  auto r = RunCli({"config", "show"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The stored password may appear nowhere in the output, not even outside the password field.
  EXPECT_EQ(r.out.find("hunter2"), std::string::npos);
  auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["backends"][0]["password"], "***");
  EXPECT_FALSE(doc["backends"][1].contains("password"));
  EXPECT_EQ(doc["backends"][0]["password_stored_in"], "encrypted_file");
  EXPECT_EQ(doc["backends"][1]["password_stored_in"], "none");
  EXPECT_EQ(doc["backends"][1]["username"], "admin");
  EXPECT_EQ(doc["theme"], "dark");

  auto p = RunCli({"config", "path"});
  ASSERT_EQ(p.code, 0) << p.err;
  auto paths = nlohmann::json::parse(p.out);
  EXPECT_EQ(paths["storage_dir"], app.StorageDir());
  EXPECT_EQ(paths["config_file"], app.Path("config.json").string());
  // Under the storage-folder override the preferences file has no path, so it prints as null
  // rather than as an empty string.
  EXPECT_TRUE(paths["preferences_file"].is_null());
}

TEST(ConfigCli, ShowReportsADamagedFileAndPrintsTheDefaults) {
  TempStorage app;
  // The file holds text that does not parse as JSON.
  std::ofstream(app.Path("config.json")) << "{not json";
  ScopedEnv env{{"VELMO_STORAGE_DIR", app.StorageDir()}};
  auto r = RunCli({"config", "show"});
  // A damaged file counts as a failure (exit 1) with a message on standard error. Standard output
  // still carries a complete document built from the default configuration.
  EXPECT_EQ(r.code, 1);
  EXPECT_FALSE(r.err.empty());
  auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["theme"], "system");
  EXPECT_EQ(doc["backends"], nlohmann::json::array());

  // "config" with no subcommand, or with an unknown one, is a usage error.
  EXPECT_EQ(RunCli({"config"}).code, 2);
  EXPECT_EQ(RunCli({"config", "edit"}).code, 2);
}

}  // namespace
