// Backend passwords in a real Secret Service (gnome-keyring-daemon on a private session bus that
// tests/keyring_session.sh starts), and the fall-back to encrypted files where there is none.
// Both suites run only under the ctest entries that prepare their bus, so they never reach the
// keyring of the developer's session.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "cli_runner.h"
#include "config/app_config.h"
#include "config/keyring.h"
#include "config/password_store.h"
#include "support/scoped_env.h"
#include "support/temp_storage.h"

namespace {

using velmo::config::AppConfig;
using velmo::config::BackendEntry;
using velmo::config::KeyringItem;
using velmo::config::NewFilePasswordStore;
using velmo::config::NewKeyringPasswordStore;
using velmo::config::OpenPasswordStore;
using velmo::config::PasswordLocation;
using velmo::config::SystemKeyring;
using velmo::test::RunCli;
using velmo::test::ScopedEnv;
using velmo::test::TempStorage;
namespace fs = std::filesystem;

// True only when the variable is set and equals want exactly; an unset variable and any other
// value both count as false, so a suite skips unless its ctest entry set the flag to "1".
bool EnvIs(const char* name, std::string_view want) {
  const char* v = std::getenv(name);
  return v != nullptr && want == v;
}

// Name of the encrypted file that the file store keeps for backend id in the storage folder, e.g.
// id "a" gives "sec_backend_a_password.dat"; tests check whether it exists to tell where a
// password ended up.
std::string FileOf(const std::string& id) {
  return "sec_backend_" + id + "_password.dat";
}

// A keyring item is keyed by the application's unique ID, the storage folder and the backend id,
// so two TempStorage folders that use the same backend id address different items.
KeyringItem ItemOf(const TempStorage& app, const std::string& id) {
  return {app.UniqueID(), app.StorageDir(), id};
}

// Two backends, "a" and "b", with passwords "pw-a" and "pw-b", so tests can tell the stored values
// apart and search CLI output for the "pw-" prefix.
AppConfig TwoBackends() {
  AppConfig cfg;
  for (const char* id : {"a", "b"}) {
    BackendEntry e;
    e.ID = id;
    e.Name = id;
    e.Type = "domoticz";
    e.Username = "admin";
    e.Password = std::string("pw-") + id;
    cfg.Backends.push_back(e);
  }
  return cfg;
}

// The real keyring, except that it refuses every write.
class RefusingKeyring final : public velmo::config::Keyring {
 public:
  // Holds a reference to the real keyring, which must outlive this wrapper; reads and clears still
  // reach it, so items written earlier through a working store stay visible.
  explicit RefusingKeyring(velmo::config::Keyring& real) : real_(real) {}
  // Every write fails, which forces a store built on this wrapper to keep passwords in files.
  velmo::core::Result<> Store(const KeyringItem&, std::string_view, std::string_view) override {
    return velmo::core::Fail("keyring: scrittura rifiutata (test)");
  }
  velmo::core::Result<std::optional<std::string>> Lookup(const KeyringItem& item) override {
    return real_.Lookup(item);
  }
  velmo::core::Result<> Clear(const KeyringItem& item) override { return real_.Clear(item); }

 private:
  velmo::config::Keyring& real_;
};

class Keyring : public ::testing::Test {
 protected:
  // Skips in three cases: not running as the private-bus ctest entry, the launch script set
  // VELMO_TEST_KEYRING_ERROR, or SystemKeyring returns null. Only after all three pass is keyring_
  // usable by the tests.
  void SetUp() override {
    if (!EnvIs("VELMO_TEST_PRIVATE_BUS", "1")) {
      GTEST_SKIP() << "runs only as the ctest entry 'keyring', on a private session bus";
    }
    if (const char* why = std::getenv("VELMO_TEST_KEYRING_ERROR")) {
      GTEST_SKIP() << "no keyring daemon for this test: " << why;
    }
    keyring_ = SystemKeyring();
    if (keyring_ == nullptr) {
      GTEST_SKIP() << "gnome-keyring-daemon started but offers no Secret Service on the bus";
    }
  }

  // Reads the item straight from the keyring, bypassing any store, so tests see where the password
  // really sits; a failed lookup records a test failure and yields nullopt.
  std::optional<std::string> InKeyring(const TempStorage& app, const std::string& id) {
    auto r = keyring_->Lookup(ItemOf(app, id));
    EXPECT_TRUE(r) << r.error().message;
    return r ? *r : std::nullopt;
  }

  // Clears the secret-backend switch for each test, so a file-forcing value inherited from the
  // environment cannot make OpenPasswordStore skip the keyring.
  ScopedEnv env_{{velmo::config::kSecretBackendEnv, std::nullopt}};
  velmo::config::Keyring* keyring_ = nullptr;
};

TEST_F(Keyring, PasswordsRoundTripOneItemPerBackendAndConfiguration) {
  TempStorage app;
  TempStorage other;  // another configuration, same backend identifiers
  auto store = OpenPasswordStore(app);
  ASSERT_TRUE(store->Set("a", "first"));
  // Overwriting "a" with a non-ASCII value checks both replacement and that the UTF-8 bytes
  // survive the round trip through the keyring.
  ASSERT_TRUE(store->Set("a", "Pässwörd 123!"));
  ASSERT_TRUE(store->Set("b", "second"));
  ASSERT_TRUE(OpenPasswordStore(other)->Set("a", "elsewhere"));

  EXPECT_EQ(store->Get("a"), "Pässwörd 123!");
  EXPECT_EQ(store->Get("b"), "second");
  EXPECT_EQ(InKeyring(app, "a"), "Pässwörd 123!");  // found by application, folder and backend
  EXPECT_EQ(store->Where("a"), PasswordLocation::kKeyring);
  EXPECT_FALSE(fs::exists(app.Path(FileOf("a"))));
  // An id that was never set reads as an empty string and kNone, not as an error.
  EXPECT_EQ(store->Get("unknown"), "");
  EXPECT_EQ(store->Where("unknown"), PasswordLocation::kNone);

  // Removal deletes only this configuration's "a": the other configuration's item with the same id
  // survives, and so does "b" here.
  store->Remove("a");
  EXPECT_EQ(store->Get("a"), "");
  EXPECT_EQ(InKeyring(app, "a"), std::nullopt);
  EXPECT_EQ(store->Get("b"), "second");
  EXPECT_EQ(OpenPasswordStore(other)->Get("a"), "elsewhere");
  // Items live in the keyring daemon, not in the temporary folder, so each test removes what it
  // wrote.
  OpenPasswordStore(other)->Remove("a");

  // The switch the tests use: files, with the keyring left alone.
  ScopedEnv file{{velmo::config::kSecretBackendEnv, "file"}};
  // With the switch set to "file", the store writes the encrypted file and leaves the keyring
  // untouched even though a keyring is available.
  ASSERT_TRUE(OpenPasswordStore(app)->Set("c", "on-disk"));
  EXPECT_TRUE(fs::exists(app.Path(FileOf("c"))));
  EXPECT_EQ(InKeyring(app, "c"), std::nullopt);
}

TEST_F(Keyring, EncryptedFilesMoveInOnceTheKeyringConfirms) {
  TempStorage app;
  // Passwords written by the file-only store stand for files left by a session that had no
  // keyring.
  ASSERT_TRUE(NewFilePasswordStore(app)->Set("a", "from-file"));
  ASSERT_TRUE(NewFilePasswordStore(app)->Set("b", "old"));
  auto store = OpenPasswordStore(app);
  // Opening the keyring store moves nothing; "a" stays in its file until a read or write touches
  // it.
  EXPECT_EQ(store->Where("a"), PasswordLocation::kFile);

  // A read moves it.
  EXPECT_EQ(store->Get("a"), "from-file");
  EXPECT_FALSE(fs::exists(app.Path(FileOf("a"))));
  EXPECT_EQ(InKeyring(app, "a"), "from-file");
  EXPECT_EQ(store->Where("a"), PasswordLocation::kKeyring);

  // So does a write, which also replaces the file's value.
  ASSERT_TRUE(store->Set("b", "new"));
  // The write goes to the keyring and the old file is deleted, so the value "old" cannot resurface
  // from disk.
  EXPECT_FALSE(fs::exists(app.Path(FileOf("b"))));
  EXPECT_EQ(store->Get("b"), "new");

  store->Remove("a");
  store->Remove("b");
}

TEST_F(Keyring, ARefusedWriteKeepsThePasswordInItsFile) {
  TempStorage app;
  // Wraps the fixture's real keyring: lookups see real items while every write fails.
  RefusingKeyring refusing(*keyring_);
  auto store = NewKeyringPasswordStore(app, refusing);
  ASSERT_TRUE(NewFilePasswordStore(app)->Set("a", "kept"));

  // The read returns the file's value; the move into the keyring is refused, so the file stays and
  // no item is created.
  EXPECT_EQ(store->Get("a"), "kept");
  EXPECT_TRUE(fs::exists(app.Path(FileOf("a"))));
  EXPECT_EQ(InKeyring(app, "a"), std::nullopt);

  // A new password goes to the file, and wins over an older keyring item.
  ASSERT_TRUE(OpenPasswordStore(app)->Set("b", "older"));
  ASSERT_TRUE(store->Set("b", "newer"));
  EXPECT_TRUE(fs::exists(app.Path(FileOf("b"))));
  EXPECT_EQ(store->Get("b"), "newer");
  // Where reports the file, the copy Get just returned, not the stale keyring item holding
  // "older".
  EXPECT_EQ(store->Where("b"), PasswordLocation::kFile);

  // Once the keyring takes writes again, the next read moves both.
  auto working = OpenPasswordStore(app);
  // A store over the real keyring moves both files in on read; for "b" the file's "newer" replaces
  // the keyring's "older".
  EXPECT_EQ(working->Get("a"), "kept");
  EXPECT_EQ(working->Get("b"), "newer");
  EXPECT_FALSE(fs::exists(app.Path(FileOf("a"))));
  EXPECT_FALSE(fs::exists(app.Path(FileOf("b"))));
  EXPECT_EQ(InKeyring(app, "b"), "newer");

  // A damaged file is neither moved nor removed: the user replaces it.
  std::ofstream(app.Path(FileOf("c")), std::ios::binary) << "short";
  // A truncated file makes Get fail instead of reading as empty, and the failure leaves both the
  // file and the keyring as they were.
  EXPECT_FALSE(working->Get("c"));
  EXPECT_TRUE(fs::exists(app.Path(FileOf("c"))));
  EXPECT_EQ(InKeyring(app, "c"), std::nullopt);

  working->Remove("a");
  working->Remove("b");
}

TEST_F(Keyring, TheConfigurationKeepsPasswordsThereAndDeletingABackendDeletesItsItem) {
  TempStorage app;
  // Saving the configuration puts each backend's password in the keyring.
  ASSERT_TRUE(TwoBackends().Save(app));
  EXPECT_EQ(InKeyring(app, "a"), "pw-a");
  EXPECT_EQ(InKeyring(app, "b"), "pw-b");
  // rfind with position 0 tests for a "sec_" prefix: no password file may appear beside the saved
  // configuration.
  for (const auto& entry : fs::directory_iterator(app.StorageDir()))
    EXPECT_NE(entry.path().filename().string().rfind("sec_", 0), 0u) << entry.path();

  // Loading fills each backend's Password back from the keyring, in backend order.
  auto loaded = velmo::config::Load(app);
  ASSERT_FALSE(loaded.error);
  EXPECT_EQ(loaded.config.Backends[0].Password, "pw-a");
  EXPECT_EQ(loaded.config.Backends[1].Password, "pw-b");

  // RemoveBackendSecure also clears the removed backend's keyring item and leaves the other
  // backend's.
  loaded.config.RemoveBackendSecure("a", app);
  EXPECT_EQ(InKeyring(app, "a"), std::nullopt);
  EXPECT_EQ(InKeyring(app, "b"), "pw-b");
  OpenPasswordStore(app)->Remove("b");
}

TEST_F(Keyring, ConfigShowSaysWhereEachPasswordLives) {
  TempStorage app;
  AppConfig cfg = TwoBackends();
  // "b" and "c" have no password at save time, so only "a" reaches the keyring; "b" then gets a
  // file directly.
  cfg.Backends[1].Password.clear();
  BackendEntry c = cfg.Backends[0];
  c.ID = "c";
  c.Password.clear();
  cfg.Backends.push_back(c);
  ASSERT_TRUE(cfg.Save(app));  // a: keyring, b: a file from a session without one, c: none
  ASSERT_TRUE(NewFilePasswordStore(app)->Set("b", "pw-b"));

  // Points the CLI at this test's storage folder.
  ScopedEnv where{{"VELMO_STORAGE_DIR", app.StorageDir()}};
  auto r = RunCli({"config", "show"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The report must name no password value, only where each one lives.
  EXPECT_EQ(r.out.find("pw-"), std::string::npos);
  auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["backends"][0]["password_stored_in"], "keyring");
  // Loading moved the file in before the report.
  EXPECT_EQ(doc["backends"][1]["password_stored_in"], "keyring");
  // The file for "b" is gone, confirming it was moved and not merely reported.
  EXPECT_FALSE(fs::exists(app.Path(FileOf("b"))));
  EXPECT_EQ(doc["backends"][2]["password_stored_in"], "none");

  OpenPasswordStore(app)->Remove("a");
  OpenPasswordStore(app)->Remove("b");
}

// Where GLib would find a session bus the keyring is asked; where it could only fail, it is not.
TEST(SessionBus, IsLookedForWhereGLibWouldFindIt) {
  TempStorage dirs;
  // run holds a "bus" file, bin a stub dbus-launch, and empty holds nothing; the cases point the
  // variables at these folders.
  const fs::path run = dirs.StorageDir() + "/run", bin = dirs.StorageDir() + "/bin";
  const fs::path empty = dirs.StorageDir() + "/empty";
  for (const auto& d : {run, bin, empty})
    fs::create_directories(d);
  std::ofstream(run / "bus").put('\n');
  std::ofstream(bin / "dbus-launch").put('\n');
  // Makes the stub executable by its owner, as a program found on PATH would be.
  fs::permissions(bin / "dbus-launch", fs::perms::owner_all);
  using Var = std::optional<std::string>;
  // Each Var is either a value or nullopt, which unsets that variable; found is the expected
  // answer.
  struct Case {
    const char* what;
    Var address, runtime, display, path;
    bool found;
  };
  // An address alone is enough even when it points nowhere (case 1); dbus-launch on PATH without
  // DISPLAY gives false (case 3); DISPLAY without dbus-launch gives false (case 5).
  const Case cases[] = {
      {"address set", "unix:path=/nowhere", std::nullopt, std::nullopt, empty.string(), true},
      {"bus in the runtime folder", std::nullopt, run.string(), std::nullopt, empty.string(), true},
      {"no bus, no display", std::nullopt, empty.string(), std::nullopt, bin.string(), false},
      {"display, dbus-launch on the path", std::nullopt, empty.string(), ":0",
       empty.string() + ":" + bin.string(), true},
      {"display, no dbus-launch", std::nullopt, std::nullopt, ":0", empty.string(), false},
  };
  for (const Case& c : cases) {
    ScopedEnv env{{"DBUS_SESSION_BUS_ADDRESS", c.address},
                  {"XDG_RUNTIME_DIR", c.runtime},
                  {"DISPLAY", c.display},
                  {"PATH", c.path}};
    EXPECT_EQ(velmo::config::SessionBusFindable(), c.found) << c.what;
  }
}

// The session bus address points at nothing: the files as before.
TEST(NoKeyring, PasswordsFallBackToEncryptedFiles) {
  if (!EnvIs("VELMO_TEST_NO_BUS", "1")) {
    GTEST_SKIP() << "runs only as the ctest entry 'keyring_fallback', with no session bus";
  }
  ScopedEnv env{{velmo::config::kSecretBackendEnv, std::nullopt}};
  // With no bus, SystemKeyring yields null even though the switch is cleared, so stores fall back
  // to files.
  EXPECT_EQ(SystemKeyring(), nullptr);

  TempStorage app;
  ASSERT_TRUE(TwoBackends().Save(app));
  // With no keyring, Save writes the encrypted file for "a".
  EXPECT_TRUE(fs::exists(app.Path(FileOf("a"))));
  auto loaded = velmo::config::Load(app);
  ASSERT_FALSE(loaded.error);
  EXPECT_EQ(loaded.config.Backends[1].Password, "pw-b");
  EXPECT_EQ(OpenPasswordStore(app)->Where("a"), PasswordLocation::kFile);

  {
    ScopedEnv where{{"VELMO_STORAGE_DIR", app.StorageDir()}};
    auto r = RunCli({"config", "show"});
    ASSERT_EQ(r.code, 0) << r.err;
    auto doc = nlohmann::json::parse(r.out);
    // The CLI reports the file fallback as "encrypted_file".
    EXPECT_EQ(doc["backends"][0]["password_stored_in"], "encrypted_file");
  }

  // Removing a backend deletes its file and keeps the other backend's.
  loaded.config.RemoveBackendSecure("a", app);
  EXPECT_FALSE(fs::exists(app.Path(FileOf("a"))));
  EXPECT_TRUE(fs::exists(app.Path(FileOf("b"))));
}

}  // namespace
