// The pages Domoticz users live in, over the devices a real Domoticz 2025.1 recorded: Scenes &
// groups, Weather and Utility list their kinds; the footer offers what the server has devices
// for until the user chooses; the Energy overview reads the server's choice and follows pushes.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

#include "backend/domoticz/domoticz_device.h"
#include "backend/domoticz/domoticz_provider.h"
#include "backend/mock/mock_energy.h"
#include "backend/mock/mock_provider.h"
#include "components/device_list_model.h"
#include "components/energy_tile.h"
#include "components/graph_chart.h"
#include "config/app_config.h"
#include "device_harness.h"
#include "i18n/registry.h"
#include "look/theme.h"
#include "qt/config_store.h"
#include "qt/device_store.h"
#include "qt/text.h"
#include "store_feeder.h"
#include "support/fake_domoticz.h"
#include "support/temp_storage.h"
#include "ui/page_catalog.h"
#include "ui/pages/device_page.h"
#include "ui/pages/energy_page.h"
#include "ui/pages/settings/footer_pages_editor.h"
#include "ui_support.h"
#include "util/manual_clock.h"

using namespace velmo;
using core::Device;

namespace {

std::vector<Device> Recorded(const std::string& file) {
  std::string body = test::FakeDomoticz::Fixture(file);
  auto list = domoticz::DecodeDeviceList(body);
  EXPECT_TRUE(list) << file;
  return list ? *list : std::vector<Device>{};
}

std::vector<std::string> Listed(const ui::DeviceCategoryPage& page) {
  std::vector<std::string> ids;
  for (int row = 0; row < page.Model()->rowCount(); ++row)
    ids.push_back(page.Model()->DeviceAt(row).ID);
  std::ranges::sort(ids);
  return ids;
}

std::vector<std::string> Sorted(std::vector<std::string> ids) {
  std::ranges::sort(ids);
  return ids;
}

TEST(Pages, EachNewPageListsItsKindsOfTheRecordedHouse) {
  qt::DeviceStore store;
  components::DeviceListModel model(&store);
  test::StoreFeeder feeder(store);
  feeder.Set(Recorded("getdevices-all.json"));

  auto scenes = ui::NewScenesPage(&model, nullptr);
  auto weather = ui::NewWeatherPage(&model, nullptr);
  auto utility = ui::NewUtilityPage(&model, nullptr);
  EXPECT_EQ(Listed(*scenes), Sorted({"scene_1", "scene_2"}));
  EXPECT_EQ(Listed(*weather),
            Sorted({"16", "17", "18", "19", "20", "21", "22", "23", "24", "25", "26", "27", "28"}));
  EXPECT_EQ(Listed(*utility),
            Sorted({"29", "30", "31", "32", "33", "34", "35", "36", "37", "38", "39",
                    "40", "41", "42", "45", "46", "47", "48", "49", "50", "51"}));
}

TEST(Pages, AnEmptyPageSaysWhatWouldShowThere) {
  qt::DeviceStore store;
  components::DeviceListModel model(&store);
  test::StoreFeeder feeder(store);
  feeder.Set(Recorded("getdevices-rid-light.json"));
  auto weather = ui::NewWeatherPage(&model, nullptr);
  weather->Content()->show();
  auto* status = weather->Content()->findChild<QLabel*>(QStringLiteral("deviceStatus"));
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(status->isVisible());
  EXPECT_EQ(status->text(), qt::Tr("device.none.weather"));
}

TEST(Pages, FooterOffersWhatTheServerHasUntilTheUserChooses) {
  // Automatic: the recorded house has every kind but the energy roles of a battery.
  const auto all = Recorded("getdevices-all.json");
  EXPECT_EQ(ui::FooterPages(nullptr, ui::PresenceOf(all)),
            (std::vector<std::string>{"home", "dashboard", "switches", "temperatures", "scenes",
                                      "weather", "utility", "energy"}));
  // A house of lights only: no weather, utility, scenes, energy, temperatures.
  EXPECT_EQ(ui::FooterPages(nullptr, ui::PresenceOf(Recorded("getdevices-rid-light.json"))),
            (std::vector<std::string>{"home", "dashboard", "switches"}));
  // The user's order wins; unknown, repeated and menu-only pages are dropped.
  const std::vector<std::string> chosen{"energy", "nowhere",  "home",
                                        "energy", "settings", "weather"};
  EXPECT_EQ(ui::FooterPages(&chosen, {}), (std::vector<std::string>{"energy", "home", "weather"}));
}

TEST(Pages, TheFootersPagesAreTheUsersChoiceSavedAtOnce) {
  test::TempStorage storage;
  qt::ConfigStore config(storage, config::Load(storage));
  ui::FooterPagesEditor editor(config);
  // At first the choice is automatic and the list waits.
  EXPECT_TRUE(editor.Automatic());
  EXPECT_FALSE(editor.List()->isEnabled());
  EXPECT_FALSE(config.Current().FooterPages);

  QSignalSpy changed(&config, &qt::ConfigStore::Changed);
  editor.findChild<QCheckBox*>(QStringLiteral("general.footer_pages.automatic"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() >= 1; }, 5000));
  ASSERT_TRUE(config.Current().FooterPages);
  EXPECT_EQ(config.Current().FooterPages->size(), 8u);

  // Energy first, Weather left out.
  auto* list = editor.List();
  list->setCurrentRow(7);
  for (int i = 0; i < 7; ++i)
    editor.MoveCurrent(-1);
  for (int row = 0; row < list->count(); ++row) {
    if (list->item(row)->text() == qt::Tr("nav.weather"))
      list->item(row)->setCheckState(Qt::Unchecked);
  }
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return config.Current().FooterPages &&
               *config.Current().FooterPages ==
                   std::vector<std::string>{"energy",       "home",   "dashboard", "switches",
                                            "temperatures", "scenes", "utility"};
      },
      5000));
  // And it is what the file holds.
  auto reread = config::Load(storage);
  ASSERT_TRUE(reread.config.FooterPages);
  EXPECT_EQ(reread.config.FooterPages->front(), "energy");
}

core::EnergyRoles RecordedRoles() {
  core::EnergyRoles r;
  r.configured = true;
  r.grid = "28";
  r.gas = "29";
  r.water = "30";
  r.solar = "511";
  r.batteryPower = "512";
  r.batteryCharge = "513";
  return r;
}

QString Amount(ui::EnergyPage& page, const char* tile) {
  return page.Tile(tile)->amount();
}

TEST(EnergyPage, ShowsTheServersChoiceNowAndTodayAndFollowsPushes) {
  i18n::SetLanguage("en");
  qt::DeviceStore store;
  test::StoreFeeder feeder(store);
  auto devices = Recorded("energy/getdevices-energy.json");
  feeder.Set(devices);
  ui::EnergyPage page(&store, nullptr);
  page.TakeServerRoles(RecordedRoles());
  EXPECT_FALSE(page.Note()->isVisibleTo(page.Content()));

  // The meter feeds 1450 W back, the sun makes 2350 W, the battery gives 800 W: the home uses
  // 2350 + 800 - 1450.
  EXPECT_EQ(Amount(page, "grid"), QStringLiteral("1.45 kW"));
  EXPECT_EQ(page.Tile("grid")->detail(), qt::Tr("energy.exporting"));
  EXPECT_EQ(Amount(page, "solar"), QStringLiteral("2.35 kW"));
  EXPECT_EQ(page.Tile("battery")->detail(),
            qt::Tr("energy.discharging") + QStringLiteral(" · 64 %"));
  EXPECT_EQ(Amount(page, "home"), QStringLiteral("1.7 kW"));
  EXPECT_EQ(Amount(page, "gas"), QStringLiteral("0 m³"));

  // A push of the smart meter: now taking 640 W.
  QSignalSpy figures(&page, &ui::EnergyPage::figuresChanged);
  Device p1 = *std::ranges::find(devices, std::string("28"), &Device::ID);
  p1.Value = core::Value(640.0);
  auto meta = std::make_shared<core::Metadata>(*p1.Metadata);
  (*meta)[core::meta::kPowerReturn] = core::Value(0.0);
  p1.Metadata = meta;
  feeder.Change({p1});
  EXPECT_EQ(figures.count(), 1);
  EXPECT_EQ(Amount(page, "grid"), QStringLiteral("640 W"));
  EXPECT_EQ(page.Tile("grid")->detail(), qt::Tr("energy.importing"));

  // A push of a device that plays no part works nothing out again.
  Device text = *std::ranges::find(devices, std::string("34"), &Device::ID);
  text.Value = core::Value(std::string("changed"));
  feeder.Change({text});
  EXPECT_EQ(figures.count(), 1);
}

TEST(EnergyPage, ChoosesByKindWhereTheServerWasNeverSetUpAndSaysSo) {
  i18n::SetLanguage("en");
  qt::DeviceStore store;
  test::StoreFeeder feeder(store);
  feeder.Set(Recorded("getdevices-all.json"));
  ui::EnergyPage page(&store, nullptr);
  page.TakeServerRoles(core::EnergyRoles{});
  EXPECT_TRUE(page.Note()->isVisibleTo(page.Content()));
  EXPECT_EQ(page.Note()->text(), qt::Tr("energy.chosen_by_velmo"));
  EXPECT_EQ(page.roles().grid, "31");
  EXPECT_EQ(page.roles().gas, "32");
  EXPECT_EQ(page.roles().water, "33");
  EXPECT_EQ(Amount(page, "grid"), QStringLiteral("640 W"));
  EXPECT_EQ(Amount(page, "water"), QStringLiteral("3610 L"));

  // A house without meters says so instead of empty tiles.
  feeder.Set(Recorded("getdevices-rid-light.json"));
  auto* status = page.Content()->findChild<QLabel*>(QStringLiteral("energyStatus"));
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->text(), qt::Tr("energy.none"));
}

// The page is built once and kept: shown again later, or left open while its meter moves, it
// reads its bars again, so "today" has the hours since and, the next day, is that day.
TEST(EnergyPage, BarsAreReadAgainLaterOnShowAndAsTheMeterMoves) {
  i18n::SetLanguage("en");
  core::ManualClock clock(
      core::Instant::FromCivil(2026, 12, 15, 10, 2, 0, core::TimeZoneKind::Local));
  test::DeviceHarness h(std::make_shared<mock::MockProvider>(clock));
  ui::EnergyPage page(&h.store, h.service);
  page.SetClock(clock);
  auto bars = [&] {
    const auto& series = page.Chart()->graph().series;
    return series.empty() ? size_t{0} : series[0].points.size();
  };
  auto showAt = [&](core::Instant t) {
    page.OnHide();
    clock.Set(t);
    page.OnShow();
  };
  page.OnShow();
  EXPECT_TRUE(QTest::qWaitFor([&] { return bars() == 11; }, 5000)) << bars();  // 00:00 to 10:00
  showAt(core::Instant::FromCivil(2026, 12, 15, 13, 1, 0, core::TimeZoneKind::Local));
  EXPECT_TRUE(QTest::qWaitFor([&] { return bars() == 14; }, 5000)) << bars();
  showAt(core::Instant::FromCivil(2026, 12, 16, 1, 30, 0, core::TimeZoneKind::Local));
  EXPECT_TRUE(QTest::qWaitFor([&] { return bars() == 2; }, 5000)) << bars();
  // Left open, it reads them again as its meter's readings come in.
  clock.Set(core::Instant::FromCivil(2026, 12, 16, 4, 10, 0, core::TimeZoneKind::Local));
  h.service->Feed()->Edit(mock::kDemoGridID, [](Device& d) { d.Value = core::Value(480.0); });
  EXPECT_TRUE(QTest::qWaitFor([&] { return bars() == 5; }, 5000)) << bars();
  page.OnHide();
}

// The demo's house on each new page, both themes, for the README (written into the build
// folder as page-{energy,scenes,weather,utility}-{light,dark}.png).
TEST(Pages, PicturesOfTheNewPagesInBothThemes) {
  i18n::SetLanguage("en");
  test::DeviceHarness h(mock::NewProvider());
  for (const char* theme : {"light", "dark"}) {
    look::ApplyTheme(theme);
    // The Energy page in Italian too: its words, its decimal commas.
    {
      i18n::SetLanguage("it");
      ui::EnergyPage italian(&h.store, h.service);
      italian.Content()->resize(1000, 820);
      italian.Content()->show();
      italian.OnShow();
      ASSERT_TRUE(QTest::qWaitFor([&] { return !italian.roles().Empty(); }, 5000));
      EXPECT_TRUE(QTest::qWaitFor([&] { return !italian.Chart()->graph().series.empty(); }, 5000))
          << italian.Chart()->message().toStdString();
      test::SaveScreenshot(italian.Content(),
                           QStringLiteral("page-energy-it-%1.png").arg(QLatin1String(theme)));
      italian.OnHide();
      i18n::SetLanguage("en");
    }
    ui::EnergyPage energy(&h.store, h.service);
    energy.Content()->resize(1000, 820);
    energy.Content()->show();
    energy.OnShow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !energy.roles().Empty(); }, 5000));
    EXPECT_TRUE(energy.roles().configured);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !energy.Chart()->graph().series.empty(); }, 5000))
        << energy.Chart()->message().toStdString();
    test::SaveScreenshot(energy.Content(),
                         QStringLiteral("page-energy-%1.png").arg(QLatin1String(theme)));
    energy.OnHide();
    const std::pair<const char*, std::shared_ptr<ui::DeviceCategoryPage>> pages[] = {
        {"scenes", ui::NewScenesPage(&h.model, &h.controls)},
        {"weather", ui::NewWeatherPage(&h.model, &h.controls)},
        {"utility", ui::NewUtilityPage(&h.model, &h.controls)}};
    for (const auto& [name, page] : pages) {
      page->Content()->resize(1000, 560);
      page->Content()->show();
      QCoreApplication::processEvents();
      EXPECT_GT(page->Model()->rowCount(), 0) << name;
      test::SaveScreenshot(
          page->Content(),
          QStringLiteral("page-%1-%2.png").arg(QLatin1String(name), QLatin1String(theme)));
    }
  }
  look::ApplyTheme("light");
  test::SettleBackground();
}

}  // namespace
