// Starting from a server's last known state: the remembered cards are held before the server's
// first answer and marked as not live, stay under the band when the server cannot be read, and
// give way to the answer; the keeper reads only a trustworthy snapshot of the configured server
// and writes what the server told.
#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "app/snapshot_keeper.h"
#include "backend/manager.h"
#include "config/app_config.h"
#include "device_harness.h"
#include "qt/config_store.h"
#include "snapshot/snapshot.h"
#include "snapshot/snapshot_file.h"
#include "support/fake_provider.h"
#include "support/log_capture.h"
#include "support/temp_storage.h"
#include "ui/chrome/connection_banner.h"
#include "ui_support.h"

using namespace velmo;
using core::Device;

namespace {

Device Dev(std::string id, std::string status) {
  Device d;
  d.ID = std::move(id);
  d.Name = "Device " + d.ID;
  d.Type = core::types::kLight;
  d.Status = std::move(status);
  return d;
}

core::FeedOptions SeededWith(std::vector<Device> remembered, core::Instant asOf) {
  core::FeedOptions o;
  o.seedFor = [remembered, asOf](const std::string&) {
    auto seed = std::make_shared<core::FeedSeed>();
    seed->devices = remembered;
    seed->asOf = asOf;
    return std::shared_ptr<const core::FeedSeed>(seed);
  };
  return o;
}

const core::Instant kAsOf =
    core::Instant::FromCivil(2026, 12, 16, 2, 48, 0, core::TimeZoneKind::Local);

TEST(StartFromSnapshot, TheRememberedCardsComeFirstAndTheAnswerReplacesThem) {
  auto provider = std::make_shared<test::FakeProvider>(
      std::vector<Device>{Dev("1", "off"), Dev("2", "on"), Dev("3", "on")});
  test::DeviceHarness h(provider, SeededWith({Dev("1", "on"), Dev("2", "on")}, kAsOf));
  // Whatever came since, the remembered list was told first and marked.
  h.Sync();
  ASSERT_EQ(h.store.size(), 3);
  EXPECT_FALSE(h.store.asOf());
  EXPECT_FALSE(h.store.stale());
  EXPECT_EQ(h.store.find("1")->Status, "off");
}

TEST(StartFromSnapshot, StartedOfflineTheLastKnownCardsStayUnderTheBand) {
  auto provider = std::make_shared<test::FakeProvider>(std::vector<Device>{Dev("1", "off")});
  provider->FailWith("connessione rifiutata", core::ErrorKind::Unreachable);
  test::DeviceHarness h(provider, SeededWith({Dev("1", "on"), Dev("2", "on")}, kAsOf), false);
  EXPECT_TRUE(QTest::qWaitFor([&] { return h.store.size() == 2; }, 5000));
  EXPECT_EQ(h.store.state(), qt::DeviceStore::State::Ready);
  ASSERT_TRUE(h.store.asOf());
  EXPECT_EQ(*h.store.asOf(), kAsOf);
  EXPECT_TRUE(h.store.stale());
  EXPECT_EQ(h.store.find("1")->Status, "on");

  ui::ConnectionBanner banner;
  banner.SetRemembered(h.store.asOf());
  EXPECT_TRUE(banner.isVisibleTo(nullptr) || !banner.isHidden());
  EXPECT_TRUE(banner.Text()->text().contains(QStringLiteral("02:48")))
      << banner.Text()->text().toStdString();

  // The server comes back: its answer replaces the remembered list and the cards are live.
  QSignalSpy asOf(&h.store, &qt::DeviceStore::asOfChanged);
  provider->FailWith(std::nullopt);
  h.Sync();
  EXPECT_EQ(h.store.size(), 1);
  EXPECT_FALSE(h.store.asOf());
  EXPECT_FALSE(h.store.stale());
  EXPECT_EQ(asOf.count(), 1);
  banner.SetRemembered(h.store.asOf());
  EXPECT_TRUE(banner.isHidden());
}

struct KeeperWorld {
  test::TempStorage storage;
  std::unique_ptr<qt::ConfigStore> config;
  qt::DeviceStore store;
  core::ServicePtr service;

  KeeperWorld() {
    config::AppConfig cfg;
    cfg.Backends.push_back(
        {"domoticz_1", "Casa", "domoticz", true, true, "127.0.0.1", 8080, "", "", false, false, 5});
    EXPECT_TRUE(cfg.Save(storage));
    config = std::make_unique<qt::ConfigStore>(storage, config::Load(storage));
    service = test::ServiceOver(std::make_shared<test::FakeProvider>(), false);
  }
};

snapshot::Snapshot Sample(int port) {
  snapshot::Snapshot s;
  s.Server = {"127.0.0.1", port, "2025.1"};
  s.TakenAt = kAsOf;
  s.Devices = {Dev("1", "on")};
  return s;
}

TEST(SnapshotKeeper, SeedsOnlyFromATrustworthySnapshotOfTheConfiguredServer) {
  KeeperWorld w;
  app::SnapshotKeeper keeper(w.storage.StorageDir(), *w.config, &w.store, w.service);
  test::LogCapture log;
  // None kept yet: nothing, and nothing to say.
  EXPECT_EQ(keeper.SeedFor("domoticz_1"), nullptr);
  EXPECT_TRUE(log.Lines().empty());

  ASSERT_TRUE(snapshot::WriteSnapshot(w.storage.StorageDir(), "domoticz_1", Sample(8080)));
  auto seed = keeper.SeedFor("domoticz_1");
  ASSERT_NE(seed, nullptr);
  EXPECT_EQ(seed->devices.size(), 1u);
  EXPECT_EQ(seed->asOf, kAsOf);
  // The demo and unknown backends keep none.
  EXPECT_EQ(keeper.SeedFor("mock"), nullptr);

  // Another server's snapshot (the backend now points elsewhere) and a damaged one: ignored,
  // one line each.
  ASSERT_TRUE(snapshot::WriteSnapshot(w.storage.StorageDir(), "domoticz_1", Sample(9090)));
  EXPECT_EQ(keeper.SeedFor("domoticz_1"), nullptr);
  ASSERT_TRUE(
      snapshot::WriteSnapshotBytes(w.storage.StorageDir(), "domoticz_1", "not a snapshot at all"));
  EXPECT_EQ(keeper.SeedFor("domoticz_1"), nullptr);
  EXPECT_EQ(log.Lines().size(), 2u);
}

}  // namespace
