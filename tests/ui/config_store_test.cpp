// The configuration in force: changes are applied to the copy last saved, in order, and reach
// the UI thread only once written.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <filesystem>
#include <fstream>

#include "config/app_config.h"
#include "qt/background.h"
#include "qt/config_store.h"
#include "qt/config_writer.h"
#include "support/temp_storage.h"

using namespace velmo;
using qt::ConfigStore;

namespace {

// Three rounds of waiting for the writer pool and delivering posted events, so work queued by a
// delivery in one round is finished in the next.
void Settle() {
  for (int i = 0; i < 3; ++i) {
    qt::ConfigWriterPool().waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

// A complete Domoticz entry in which only the id and the password vary.
config::BackendEntry Backend(std::string id, std::string password) {
  config::BackendEntry e;
  e.ID = std::move(id);
  e.Name = "Casa";
  e.Type = config::kBackendTypeDomoticz;
  e.Enabled = true;
  e.Host = "127.0.0.1";
  e.Port = 8080;
  e.Username = "admin";
  e.Password = std::move(password);
  return e;
}

}  // namespace

TEST(ConfigStore, ChangesAskedInQuickSuccessionAllLandInOrder) {
  test::TempStorage storage;
  ConfigStore store(storage, config::Load(storage));
  QSignalSpy changed(&store, &ConfigStore::Changed);
  QObject context;
  std::vector<bool> outcomes;

  store.Change([](config::AppConfig& c) { c.Theme = "dark"; }, ConfigStore::Scope::General);
  // The only change with a context and a callback, so it is the only one that reports an outcome;
  // WithPasswords is the scope that also writes the password.
  store.Change([](config::AppConfig& c) { c.UpsertBackend(Backend("dz1", "pw")); },
               ConfigStore::Scope::WithPasswords, &context,
               [&](const core::Result<>& r) { outcomes.push_back(r.has_value()); });
  store.Change([](config::AppConfig& c) { c.SetActive("dz1"); }, ConfigStore::Scope::General);
  // Nothing is in force before it is written.
  EXPECT_NE(store.Current().Theme, "dark");

  Settle();
  // One Changed signal for each written change.
  EXPECT_EQ(changed.count(), 3);
  EXPECT_EQ(outcomes, std::vector<bool>{true});
  const config::AppConfig& now = store.Current();
  EXPECT_EQ(now.Theme, "dark");
  ASSERT_EQ(now.Backends.size(), 1u);
  // SetActive ran after UpsertBackend, so it found the backend it marks.
  EXPECT_TRUE(now.Backends[0].IsActive);
  EXPECT_EQ(now.Backends[0].Password, "pw");
  EXPECT_EQ(config::Load(storage).config, now);  // the file and the password file agree
}

TEST(ConfigStore, AFailedWriteChangesNothingAndTheNextStartsFromWhatWasSaved) {
  test::TempStorage storage;
  config::AppConfig first;
  first.Theme = "light";
  ASSERT_TRUE(first.Save(storage));
  ConfigStore store(storage, config::Load(storage));
  QSignalSpy changed(&store, &ConfigStore::Changed);

  // A folder where the file should be: every write fails.
  std::filesystem::remove(storage.Path("config.json"));
  std::filesystem::create_directories(storage.Path("config.json") / "blocked");
  QObject context;
  std::optional<core::Result<>> outcome;
  bool afterSaveRan = false;
  store.Change([](config::AppConfig& c) { c.Language = "it"; }, ConfigStore::Scope::General,
               &context, [&](const core::Result<>& r) { outcome = r; },
               [&](config::AppStorage&) { afterSaveRan = true; });
  Settle();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_FALSE(outcome->has_value());
  EXPECT_FALSE(afterSaveRan);
  EXPECT_EQ(changed.count(), 0);
  // Current stays at what was last saved.
  EXPECT_EQ(store.Current(), first);

  // Removing the folder lets the next write succeed.
  std::filesystem::remove_all(storage.Path("config.json"));
  store.Change([](config::AppConfig& c) { c.CardSize = "large"; }, ConfigStore::Scope::General);
  Settle();
  EXPECT_EQ(store.Current().CardSize, "large");
  EXPECT_EQ(store.Current().Language, "");  // the failed change is not carried along
  EXPECT_EQ(config::Load(storage).config, store.Current());
}

TEST(ConfigStore, ADamagedFileStaysDamagedUntilAChangeReplacesIt) {
  test::TempStorage storage;
  std::filesystem::create_directories(storage.StorageDir());
  { std::ofstream(storage.Path("config.json")) << "{ damaged"; }
  ConfigStore store(storage, config::Load(storage));
  EXPECT_TRUE(store.Damaged());
  store.Change([](config::AppConfig& c) { c.Theme = "dark"; }, ConfigStore::Scope::General);
  Settle();
  // A successful change replaces the damaged file and clears the flag.
  EXPECT_FALSE(store.Damaged());
  EXPECT_EQ(config::Load(storage).config.Theme, "dark");
}

TEST(ConfigStore, NoAnswerForAContextThatIsGone) {
  test::TempStorage storage;
  ConfigStore store(storage, config::Load(storage));
  bool answered = false;
  {
    QObject context;
    store.Change([](config::AppConfig& c) { c.Theme = "dark"; }, ConfigStore::Scope::General,
                 &context, [&](const core::Result<>&) { answered = true; });
  }
  Settle();
  EXPECT_FALSE(answered);
  EXPECT_EQ(store.Current().Theme, "dark");  // the change itself still lands
}
