/*
 * Tests how the configuration is read from and written to config.json in a temporary storage
 * folder, with each backend's password kept apart in its own secret file. Load returns a
 * configuration and an optional error, and falls back to the defaults when the file is damaged or
 * unreadable. Save writes the file and the secrets, while SaveGeneralSettings writes the file
 * alone; both replace config.json through a temporary file. The backend list rules, the remembered
 * login way and the update-check bookkeeping are checked on values in memory.
 */
#include "config/app_config.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/secure_store.h"
#include "support/bytes.h"
#include "support/log_capture.h"
#include "support/temp_storage.h"

namespace {

using velmo::config::AppConfig;
using velmo::config::BackendEntry;
using velmo::config::Load;
using velmo::config::SecureStore;
using velmo::test::LogCapture;
using velmo::test::ReadFile;
using velmo::test::TempStorage;
using velmo::test::WriteFile;
namespace fs = std::filesystem;

// An enabled entry of the test type. Every other field keeps its default, so each test sets only
// what it checks.
BackendEntry Entry(std::string id, std::string name = "Casa") {
  BackendEntry b;
  b.ID = std::move(id);
  b.Name = std::move(name);
  b.Type = "domoticz";
  b.Enabled = true;
  return b;
}

// The configuration that tests/fixtures/config/small_config.json holds, with passwords in memory.
AppConfig SmallConfig() {
  AppConfig c;
  BackendEntry a = Entry("domoticz_1", "Casa");
  a.IsActive = true;
  a.Host = "192.168.1.10";
  a.Port = 8443;
  a.Username = "admin";
  // A password with a space and a non-ASCII letter checks that the secret store keeps it byte for
  // byte.
  a.Password = "s3cret pässword";
  a.SSL = true;
  a.SkipTLSVerify = true;
  a.Timeout = 10;
  // Quotes in the name check escaping in the written JSON.
  BackendEntry b = Entry("domoticz_2", "Garage \"nord\"");
  b.Enabled = false;
  b.Password = "only-in-memory";
  c.Backends = {a, b};
  c.RefreshIntervalSec = 7;
  c.Theme = "dark";
  c.Language = "it";
  c.CardSize = "large";
  c.LastUpdateCheckDate = "2025-03-04";
  c.UpdateCheckEnabled = false;
  return c;
}

TEST(AppConfig, NoFileGivesDefaultsAndLoadingCreatesNothing) {
  TempStorage app;
  auto [cfg, err] = Load(app);
  EXPECT_FALSE(err.has_value());
  EXPECT_TRUE(cfg.Backends.empty());
  EXPECT_EQ(cfg.Theme, "system");
  EXPECT_EQ(cfg.Language, "en");
  EXPECT_EQ(cfg.GetRefreshInterval(), 5);
  EXPECT_TRUE(cfg.IsUpdateCheckEnabled());
  EXPECT_FLOAT_EQ(cfg.GetCardSizeDp(), 108);
  EXPECT_FALSE(cfg.ActiveBackend().has_value());
  // Loading alone must create neither config.json nor any secret file.
  EXPECT_TRUE(fs::is_empty(app.StorageDir()));
}

TEST(AppConfig, SavedFileHasTheExactFormAndNoPasswords) {
  TempStorage app;
  const AppConfig cfg = SmallConfig();
  ASSERT_TRUE(cfg.Save(app));
  const std::string written = ReadFile(app.Path("config.json"));
  // The file is compared byte for byte with the fixture, so key order, indentation and omitted
  // keys are all fixed.
  EXPECT_EQ(written, ReadFile(fs::path(VELMO_FIXTURES_DIR) / "config/small_config.json"));
  // Not even the word "password" appears, so no password key is written, whether empty or not.
  EXPECT_EQ(written.find("password"), std::string::npos);
  EXPECT_EQ(written.find("s3cret"), std::string::npos);
  // The caller's copy keeps its passwords, and they come back from the secret store.
  EXPECT_EQ(cfg.Backends[0].Password, "s3cret pässword");
  // The secret file name comes from the backend ID, as sec_backend_<id>_password.dat.
  EXPECT_TRUE(fs::exists(app.Path("sec_backend_domoticz_1_password.dat")));
  auto [loaded, err] = Load(app);
  ASSERT_FALSE(err.has_value()) << err->message;
  // Equality holds even with passwords, because Load reads them back from the secret store.
  EXPECT_EQ(loaded, cfg);
}

TEST(AppConfig, EmptyConfigurationWritesAnEmptyBackendList) {
  TempStorage app;
  ASSERT_TRUE(AppConfig{}.SaveGeneralSettings(app));
  // Unset fields are left out, but the backends key is written even when the list is empty.
  EXPECT_EQ(ReadFile(app.Path("config.json")), "{\n  \"backends\": []\n}");
}

TEST(AppConfig, RoundTripOfEveryFieldAndOfTheUpdateCheckStates) {
  for (std::optional<bool> enabled :
       {std::optional<bool>{}, std::optional{true}, std::optional{false}}) {
    SCOPED_TRACE(enabled ? (*enabled ? "true" : "false") : "absent");
    TempStorage app;
    AppConfig cfg = SmallConfig();
    cfg.RefreshIntervalSec = -3;  // kept as stored; the getter turns it into 5
    // A negative port is stored and read back as given.
    cfg.Backends[1].Port = -1;
    cfg.Backends[1].Timeout = 30;
    cfg.Backends[1].Host = "casa.example";
    cfg.Backends[1].Username = "ü";
    cfg.UpdateCheckEnabled = enabled;
    cfg.ConfirmDangerous = enabled;
    cfg.DashboardRoom = enabled ? "2" : "";  // absent means every room
    cfg.DashboardOrder = enabled ? "last_change" : "";
    ASSERT_TRUE(cfg.Save(app));
    auto [loaded, err] = Load(app);
    ASSERT_FALSE(err.has_value()) << err->message;
    EXPECT_EQ(loaded, cfg);
    EXPECT_EQ(loaded.GetRefreshInterval(), 5);
    EXPECT_EQ(loaded.IsUpdateCheckEnabled(), enabled.value_or(true));
    // The key is written only when the value is set; absent stays absent rather than being written
    // as the default.
    const bool keyWritten =
        ReadFile(app.Path("config.json")).find("update_check_enabled") != std::string::npos;
    EXPECT_EQ(keyWritten, enabled.has_value());
    EXPECT_EQ(loaded.IsConfirmDangerous(), enabled.value_or(true));
    EXPECT_EQ(ReadFile(app.Path("config.json")).find("confirm_dangerous") != std::string::npos,
              enabled.has_value());
    EXPECT_EQ(ReadFile(app.Path("config.json")).find("dashboard_room") != std::string::npos,
              enabled.has_value());
  }
}

TEST(AppConfig, AlertAndTraySwitchesRoundTripAndOlderFilesKeepTheDefaults) {
  // A file from before these settings: alerts on, no tray.
  {
    TempStorage app;
    WriteFile(app.Path("config.json"),
              ReadFile(fs::path(VELMO_FIXTURES_DIR) / "config/small_config.json"));
    auto [loaded, err] = Load(app);
    ASSERT_FALSE(err.has_value()) << err->message;
    // An optional converts to bool by whether it holds a value, so this checks that all six are
    // absent, not that they are false.
    EXPECT_FALSE(loaded.AlertSmoke || loaded.AlertFlood || loaded.AlertSecurityPanel ||
                 loaded.AlertDoorsWhileArmed || loaded.TrayIcon || loaded.KeepRunningInTray);
    // Absent tray switches read as off, while an absent update-check switch reads as on.
    EXPECT_FALSE(loaded.IsTrayIconEnabled());
    EXPECT_FALSE(loaded.IsKeepRunningInTray());
  }
  for (std::optional<bool> v : {std::optional<bool>{}, std::optional{true}, std::optional{false}}) {
    SCOPED_TRACE(v ? (*v ? "true" : "false") : "absent");
    TempStorage app;
    AppConfig cfg = SmallConfig();
    cfg.AlertSmoke = v;
    cfg.AlertFlood = v;
    cfg.AlertSecurityPanel = v;
    cfg.AlertDoorsWhileArmed = v;
    cfg.TrayIcon = v;
    cfg.KeepRunningInTray = v;
    ASSERT_TRUE(cfg.SaveGeneralSettings(app));
    auto [loaded, err] = Load(app);
    ASSERT_FALSE(err.has_value()) << err->message;
    // SaveGeneralSettings writes no secrets, so the loaded passwords differ; copying the backends
    // limits the comparison to the switches.
    loaded.Backends = cfg.Backends;  // passwords are not part of this
    EXPECT_EQ(loaded, cfg);
    const std::string file = ReadFile(app.Path("config.json"));
    for (const char* key : {"alert_smoke", "alert_flood", "alert_security_panel",
                            "alert_doors_while_armed", "tray_icon", "keep_running_in_tray"}) {
      EXPECT_EQ(file.find(key) != std::string::npos, v.has_value()) << key;
    }
  }
  // Keeping the window in the tray needs the icon to bring it back.
  AppConfig cfg;
  cfg.KeepRunningInTray = true;
  EXPECT_FALSE(cfg.IsKeepRunningInTray());
  cfg.TrayIcon = true;
  EXPECT_TRUE(cfg.IsKeepRunningInTray());
  // A switch that is not true or false is refused like every other malformed value.
  auto bad = velmo::config::DecodeConfig(R"({"backends": [], "alert_smoke": "no"})");
  EXPECT_FALSE(bad.has_value());
  // Key names match without regard to case: "Tray_Icon" sets TrayIcon.
  auto upper = velmo::config::DecodeConfig(R"({"backends": [], "Tray_Icon": true})");
  ASSERT_TRUE(upper.has_value());
  EXPECT_EQ(upper->TrayIcon, std::optional{true});
}

TEST(AppConfig, ReadsKeysInAnyCaseKeepsLegacyPasswordsAndDropsUnknownKeys) {
  TempStorage app;
  // Keys in mixed case, unknown keys at both levels, a password kept in the file itself, and nulls
  // for SSL and for the update check.
  WriteFile(app.Path("config.json"), R"({
    "Backends": [{"ID": "domoticz_1", "Name": "Casa", "TYPE": "domoticz", "Enabled": true,
                  "Port": 8080, "Password": "legacy", "colour": "blue", "SSL": null}],
    "Refresh_Interval_Sec": 0, "Card_Size": "Large", "future_setting": {"a": [1, 2]},
    "Update_Check_Enabled": null})");
  auto [cfg, err] = Load(app);
  ASSERT_FALSE(err.has_value()) << err->message;
  ASSERT_EQ(cfg.Backends.size(), 1u);
  EXPECT_EQ(cfg.Backends[0].ID, "domoticz_1");
  EXPECT_EQ(cfg.Backends[0].Type, "domoticz");
  EXPECT_EQ(cfg.Backends[0].Port, 8080);
  // A password found in the file is read as the entry's password.
  EXPECT_EQ(cfg.Backends[0].Password, "legacy");
  // A decoded file gets no defaults: the getters supply them.
  EXPECT_EQ(cfg.Theme, "");
  EXPECT_EQ(cfg.GetTheme(), "system");
  EXPECT_EQ(cfg.GetLanguage(), "en");
  // The stored text is kept as given, and GetCardSizeDp still yields 108, the same as with no size
  // at all.
  EXPECT_EQ(cfg.CardSize, "Large");
  EXPECT_FLOAT_EQ(cfg.GetCardSizeDp(), 108);
  // A stored 0 reads as 5, like the negative value in the round-trip test.
  EXPECT_EQ(cfg.GetRefreshInterval(), 5);
  EXPECT_TRUE(cfg.IsUpdateCheckEnabled());
  EXPECT_EQ(cfg.DashboardRoom, "");  // a file from before the room choice: every room
  EXPECT_EQ(cfg.DashboardOrder, "");

  // The next save moves the legacy password into the secret store and drops unknown keys.
  ASSERT_TRUE(cfg.Save(app));
  const std::string written = ReadFile(app.Path("config.json"));
  // The rewrite uses lower-case keys in a fixed order and writes is_active, though the file had
  // none. It leaves out the password, both unknown keys, the nulls and the zero refresh interval.
  EXPECT_EQ(
      written,
      "{\n  \"backends\": [\n    {\n      \"id\": \"domoticz_1\",\n      \"name\": \"Casa\",\n"
      "      \"type\": \"domoticz\",\n      \"enabled\": true,\n      \"is_active\": false,\n"
      "      \"port\": 8080\n    }\n  ],\n  \"card_size\": \"Large\"\n}");
  auto [again, err2] = Load(app);
  ASSERT_FALSE(err2.has_value());
  // The password now comes back from the secret store, since the file no longer holds it.
  EXPECT_EQ(again.Backends[0].Password, "legacy");
}

TEST(AppConfig, DamagedFileGivesDefaultsAndTheError) {
  // Broken JSON, a top-level array and trailing text, plus values of the wrong type or range: for
  // the refresh interval, a string, a fraction and a number too large for int.
  const std::vector<std::string> damaged = {
      "",
      "{",
      R"({"theme": "dark",})",
      "[]",
      R"({"theme": "dark"} trailing)",
      R"({"backends": 5})",
      R"({"backends": [7]})",
      R"({"refresh_interval_sec": "5"})",
      R"({"refresh_interval_sec": 5.5})",
      R"({"refresh_interval_sec": 99999999999})",
      R"({"backends": [{"id": "a", "enabled": "yes"}]})",
      R"({"backends": [{"id": 12}]})",
      R"({"update_check_enabled": 1})",
  };
  for (const auto& text : damaged) {
    SCOPED_TRACE(text);
    TempStorage app;
    WriteFile(app.Path("config.json"), text);
    auto [cfg, err] = Load(app);
    ASSERT_TRUE(err.has_value());
    EXPECT_FALSE(err->message.empty());
    // A damaged file yields the full defaults, never a partly decoded configuration.
    EXPECT_TRUE(cfg.Backends.empty());
    EXPECT_EQ(cfg.Theme, "system");
    EXPECT_EQ(cfg.Language, "en");
  }
}

TEST(AppConfig, UnreadableFileGivesDefaultsAndTheError) {
  TempStorage app;
  fs::create_directory(app.Path("config.json"));  // opens, but cannot be read
  auto [cfg, err] = Load(app);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(cfg.Theme, "system");
}

// A secret file that cannot be decrypted leaves Load without error and keeps the password read
// from config.json. Exactly two lines are logged: a warning with the ID and a hint with the
// backend's name. The second backend, which has no secret file, logs nothing.
TEST(AppConfig, UndecryptablePasswordWarnsAndKeepsTheEntry) {
  TempStorage app;
  WriteFile(app.Path("config.json"),
            R"({"backends": [{"id": "domoticz_1", "name": "Casa", "password": "from-file"},
                             {"id": "domoticz_2", "name": "Garage"}]})");
  WriteFile(app.Path("sec_backend_domoticz_1_password.dat"), "short");
  LogCapture log;
  auto [cfg, err] = Load(app);
  ASSERT_FALSE(err.has_value());
  ASSERT_EQ(cfg.Backends.size(), 2u);
  EXPECT_EQ(cfg.Backends[0].Password, "from-file");
  EXPECT_EQ(log.Lines(),
            (std::vector<std::string>{
                "WARN: impossibile decifrare password per backend domoticz_1 : dati cifrati "
                "corrotti o incompleti",
                "HINT: riaprire Impostazioni e ri-salvare la password del backend Casa"}));
}

TEST(AppConfig, PasswordThatCannotBeStoredWarnsAndTheFileIsStillWritten) {
  TempStorage app;
  // A directory at the secret's temporary path makes writing that secret fail.
  fs::create_directory(app.Path("sec_backend_domoticz_1_password.dat.tmp"));
  AppConfig cfg;
  BackendEntry b = Entry("domoticz_1");
  b.Password = "pw";
  cfg.UpsertBackend(b);
  LogCapture log;
  // Save still succeeds and writes config.json; the failed secret adds one warning line.
  ASSERT_TRUE(cfg.Save(app));
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("WARN: impossibile cifrare password per backend domoticz_1 : "))
      << lines[0];
  auto [loaded, err] = Load(app);
  ASSERT_FALSE(err.has_value());
  ASSERT_EQ(loaded.Backends.size(), 1u);
  // No secret was stored and the file holds none, so the password loads empty.
  EXPECT_EQ(loaded.Backends[0].Password, "");
}

TEST(AppConfig, SaveWithoutPasswordKeepsTheStoredOne) {
  TempStorage app;
  AppConfig cfg;
  BackendEntry b = Entry("domoticz_1");
  b.Password = "first";
  cfg.UpsertBackend(b);
  ASSERT_TRUE(cfg.Save(app));
  // An empty password on save leaves the stored secret as it was, so clearing a password in memory
  // does not erase it.
  cfg.Backends[0].Password.clear();
  cfg.Backends[0].Name = "Renamed";
  ASSERT_TRUE(cfg.Save(app));
  auto [loaded, err] = Load(app);
  EXPECT_EQ(loaded.Backends[0].Name, "Renamed");
  EXPECT_EQ(loaded.Backends[0].Password, "first");
  // SaveGeneralSettings never touches the secret store.
  loaded.Backends[0].Password = "second";
  ASSERT_TRUE(loaded.SaveGeneralSettings(app));
  EXPECT_EQ(Load(app).config.Backends[0].Password, "first");
}

TEST(AppConfig, FailedWriteLeavesThePreviousFileIntact) {
  TempStorage app;
  AppConfig cfg = SmallConfig();
  ASSERT_TRUE(cfg.SaveGeneralSettings(app));
  const std::string before = ReadFile(app.Path("config.json"));
  // A directory where the temporary file goes makes the replacement impossible.
  fs::create_directory(app.Path("config.json.tmp"));
  cfg.Theme = "light";
  cfg.Backends.clear();
  auto saved = cfg.SaveGeneralSettings(app);
  // The save reports an error that names the temporary path.
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().message.find("config.json.tmp"), std::string::npos)
      << saved.error().message;
  EXPECT_FALSE(cfg.Save(app));
  // config.json is replaced only from the temporary file, so a failed write leaves the previous
  // text and theme in place.
  EXPECT_EQ(ReadFile(app.Path("config.json")), before);
  EXPECT_EQ(Load(app).config.Theme, "dark");

  fs::remove(app.Path("config.json.tmp"));
  ASSERT_TRUE(cfg.SaveGeneralSettings(app));
  EXPECT_EQ(Load(app).config.Theme, "light");
  // Once the blocking directory is gone, the save succeeds and leaves no temporary file behind.
  EXPECT_FALSE(fs::exists(app.Path("config.json.tmp")));
}

TEST(AppConfig, UpsertRemoveAndSetActiveRules) {
  AppConfig cfg;
  cfg.Backends = {Entry("a"), Entry("b"), Entry("c")};

  BackendEntry changed = Entry("b", "B2");
  changed.Enabled = false;
  changed.IsActive = true;
  changed.Password = "p";
  // Upsert matches the ID exactly and replaces the whole entry at its position, IsActive included.
  cfg.UpsertBackend(changed);
  ASSERT_EQ(cfg.Backends.size(), 3u);
  EXPECT_EQ(cfg.Backends[1], changed);  // overwritten whole, in place

  cfg.UpsertBackend(Entry("B"));  // IDs compare case-sensitively: a new entry
  ASSERT_EQ(cfg.Backends.size(), 4u);
  EXPECT_EQ(cfg.Backends[3].ID, "B");
  // ActiveBackend finds the entry marked active, here "b", set through the upsert.
  EXPECT_EQ(cfg.ActiveBackend()->ID, "b");

  cfg.SetActive("c");
  EXPECT_FALSE(cfg.Backends[1].IsActive);
  EXPECT_TRUE(cfg.Backends[2].IsActive);
  EXPECT_EQ(cfg.ActiveBackend()->ID, "c");
  // An unknown ID still clears the flag on every entry, so no backend is active.
  cfg.SetActive("nope");
  for (const auto& b : cfg.Backends)
    EXPECT_FALSE(b.IsActive) << b.ID;
  EXPECT_FALSE(cfg.ActiveBackend().has_value());

  cfg.Backends.push_back(Entry("a", "second a"));
  cfg.RemoveBackend("a");  // only the first
  cfg.RemoveBackend("unknown");
  std::vector<std::string> ids;
  for (const auto& b : cfg.Backends)
    ids.push_back(b.ID + "/" + b.Name);
  // Removal keeps the order of the remaining entries, and the duplicate "a" appended at the end
  // stays.
  EXPECT_EQ(ids, (std::vector<std::string>{"b/B2", "c/Casa", "B/Casa", "a/second a"}));
}

TEST(AppConfig, RemoveBackendSecureDeletesTheSecretEvenForAnUnknownEntry) {
  TempStorage app;
  AppConfig cfg;
  cfg.Backends = {Entry("kept")};
  ASSERT_TRUE(SecureStore(app).SetSecret("backend.gone.password", "pw"));
  ASSERT_TRUE(SecureStore(app).SetSecret("backend.kept.password", "pw2"));
  // The secret is deleted by ID even though no entry "gone" exists; the list stays unchanged.
  cfg.RemoveBackendSecure("gone", app);
  EXPECT_EQ(cfg.Backends.size(), 1u);
  EXPECT_FALSE(fs::exists(app.Path("sec_backend_gone_password.dat")));
  cfg.RemoveBackendSecure("kept", app);
  EXPECT_TRUE(cfg.Backends.empty());
  // Removing the last entry along with its secret leaves the storage folder empty.
  EXPECT_TRUE(fs::is_empty(app.StorageDir()));
}

TEST(AppConfig, TheLoginWayIsKeptForTheSameServerAndCredentialsOnly) {
  using velmo::config::LoginWay;
  TempStorage app;
  AppConfig cfg = SmallConfig();
  // RememberLoginWay returns true only when it changes the way of a known backend.
  EXPECT_TRUE(cfg.RememberLoginWay("domoticz_1", LoginWay::Session));
  EXPECT_FALSE(cfg.RememberLoginWay("domoticz_1", LoginWay::Session));  // nothing new
  EXPECT_FALSE(cfg.RememberLoginWay("unknown", LoginWay::Basic));
  ASSERT_TRUE(cfg.Save(app));
  const std::string file = ReadFile(velmo::config::ConfigPath(app));
  EXPECT_NE(file.find(R"("login_way": "session")"), std::string::npos) << file;
  EXPECT_EQ(Load(app).config.Backends[0].Login, LoginWay::Session);
  EXPECT_EQ(Load(app).config.Backends[1].Login, LoginWay::None);  // no key written for none

  // Files of earlier versions have no such key; a way this version does not know is none.
  for (const char* text : {R"({"backends": [{"id": "x", "type": "domoticz"}]})",
                           R"({"backends": [{"id": "x", "login_way": "kerberos"}]})",
                           R"({"backends": [{"id": "x", "login_way": null}]})"}) {
    auto decoded = velmo::config::DecodeConfig(text);
    ASSERT_TRUE(decoded) << text;
    EXPECT_EQ(decoded->Backends[0].Login, LoginWay::None) << text;
  }
  // A number for the way is a type error and fails the whole decode, unlike an unknown name or
  // null.
  EXPECT_FALSE(velmo::config::DecodeConfig(R"({"backends": [{"id": "x", "login_way": 2}]})"));

  // An edit (the settings form brings no way) keeps it while server and credentials stay...
  BackendEntry renamed = cfg.Backends[0];
  renamed.Login = LoginWay::None;
  renamed.Name = "Casa al mare";
  cfg.UpsertBackend(renamed);
  // The stored way survives because host, port, scheme, user and password are all unchanged.
  EXPECT_EQ(cfg.Backends[0].Login, LoginWay::Session);
  // ...and starts afresh when any of them changed.
  struct Change {
    const char* what;
    void (*apply)(BackendEntry&);
  };
  const Change changes[] = {
      {"host", [](BackendEntry& b) { b.Host = "192.168.1.11"; }},
      {"port", [](BackendEntry& b) { b.Port = 8080; }},
      {"scheme", [](BackendEntry& b) { b.SSL = false; }},
      {"user", [](BackendEntry& b) { b.Username = "guest"; }},
      {"password", [](BackendEntry& b) { b.Password = "new"; }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    AppConfig edited = cfg;
    BackendEntry e = edited.Backends[0];
    e.Login = LoginWay::None;
    c.apply(e);
    edited.UpsertBackend(e);
    // A change to any one of these resets the remembered way to None.
    EXPECT_EQ(edited.Backends[0].Login, LoginWay::None);
  }
}

TEST(AppConfig, UpdateCheckBookkeeping) {
  AppConfig cfg;
  EXPECT_TRUE(cfg.ShouldCheckForUpdateToday("2025-03-04"));
  cfg.MarkUpdateChecked("2025-03-04");
  EXPECT_FALSE(cfg.ShouldCheckForUpdateToday("2025-03-04"));
  // The recorded day is compared as text: the same string means already checked, and any other
  // means a check is due.
  EXPECT_TRUE(cfg.ShouldCheckForUpdateToday("2025-03-05"));
  cfg.ResetUpdateCheckDate();
  // Resetting forgets the recorded day, so a check is due again.
  EXPECT_TRUE(cfg.ShouldCheckForUpdateToday("2025-03-04"));

  cfg.SetUpdateCheckEnabled(true);
  auto text = velmo::config::EncodeConfig(cfg);
  ASSERT_TRUE(text);
  // Setting the switch writes its key, while the day cleared earlier writes nothing.
  EXPECT_EQ(*text, "{\n  \"backends\": [],\n  \"update_check_enabled\": true\n}");
}

TEST(AppConfig, DisplayFormMasksSetPasswords) {
  AppConfig cfg;
  cfg.Backends = {Entry("a"), Entry("b")};
  cfg.Backends[0].Password = "hunter2";
  // The second argument asks for the display form, where a set password appears as three asterisks
  // instead of its text.
  auto text = velmo::config::EncodeConfig(cfg, true);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find("hunter2"), std::string::npos);
  auto decoded = velmo::config::DecodeConfig(*text);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->Backends[0].Password, "***");
  // An empty password stays empty rather than being masked.
  EXPECT_EQ(decoded->Backends[1].Password, "");
}

}  // namespace
