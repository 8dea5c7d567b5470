// The device category page: loading, refreshing, optimistic commands with read-back and
// rollback, favourites, the alarm context and keyboard use.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <condition_variable>

#include "backend/mock/mock_provider.h"
#include "components/card_grid.h"
#include "components/device_list_model.h"
#include "device_harness.h"
#include "errorlog/error_log.h"
#include "models/device_text.h"
#include "support/fake_provider.h"
#include "support/log_capture.h"
#include "ui/pages/device_page.h"
#include "ui_support.h"

using namespace velmo;
using core::Device;
using test::SettleBackground;

namespace {

Device Dev(std::string id, std::string type, std::string status, bool controllable,
           bool favorite = false) {
  Device d;
  d.ID = std::move(id);
  d.Name = "Device " + d.ID;
  d.Type = std::move(type);
  d.Status = std::move(status);
  d.Controllable = controllable;
  d.Favorite = favorite;
  return d;
}

// The IDs the page shows, in its order.
std::vector<std::string> Held(const ui::DeviceCategoryPage& page) {
  std::vector<std::string> ids;
  for (int row = 0; row < page.Model()->rowCount(); ++row)
    ids.push_back(page.Model()->DeviceAt(row).ID);
  return ids;
}

const Device& HeldDevice(const ui::DeviceCategoryPage& page, const std::string& id) {
  return page.Model()->DeviceAt(page.Model()->RowOfID(id));
}

// A provider whose commands wait at a gate until the test opens it.
class GatedProvider : public test::FakeProvider {
 public:
  using FakeProvider::FakeProvider;
  core::Result<> SendCommand(const core::Context& ctx, const core::DeviceCommand& c) override {
    std::unique_lock l(gateMu_);
    gateCv_.wait(l, [&] { return open_; });
    l.unlock();
    return FakeProvider::SendCommand(ctx, c);
  }
  void Open() {
    std::lock_guard l(gateMu_);
    open_ = true;
    gateCv_.notify_all();
  }

 private:
  std::mutex gateMu_;
  std::condition_variable gateCv_;
  bool open_ = false;
};

using MakePage = std::shared_ptr<ui::DeviceCategoryPage> (*)(components::DeviceListModel*,
                                                             ui::DeviceControls*, QWidget*);

// A page over the one store, as the application builds it.
struct PageFixture {
  std::shared_ptr<test::FakeProvider> provider;
  test::DeviceHarness h;
  std::shared_ptr<ui::DeviceCategoryPage> page;

  PageFixture(std::shared_ptr<test::FakeProvider> p, MakePage make, bool connect = true)
      : provider(p), h(p, {}, connect), page(make(&h.model, &h.controls, &h.window)) {
    page->Content()->setParent(&h.window);
    page->Content()->resize(600, 400);
    h.window.resize(600, 400);
    h.window.show();
    page->OnShow();
  }
  // A tap on the body of the card showing `id`.
  void Tap(const std::string& id, QPointF at = QPointF(50, 40)) {
    const QModelIndex index = page->Model()->index(page->Model()->RowOfID(id), 0);
    ASSERT_TRUE(index.isValid()) << id;
    const QRect cell = page->Grid()->visualRect(index);
    QTest::mouseClick(page->Grid()->viewport(), Qt::LeftButton, {}, cell.topLeft() + at.toPoint());
  }
};

std::vector<Device> Sample() {
  return {Dev("1", "light", "on", true, true), Dev("2", "sensor_temp", "off", false),
          Dev("3", "switch", "off", true), Dev("4", "sensor_air", "off", false, true),
          Dev("p", "alarm_panel", "off", true)};
}

}  // namespace

TEST(DevicePage, EachInstanceShowsItsSelectionOfTheOneStore) {
  struct Case {
    const char* name;
    MakePage make;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"home", ui::NewHomePage, {"1", "4"}},
      {"dashboard", ui::NewDashboardPage, {"1", "2", "3", "4", "p"}},
      {"switches", ui::NewSwitchesPage, {"1", "3", "p"}},
      {"temperatures", ui::NewTemperaturesPage, {"2", "4"}},
  };
  auto provider = std::make_shared<test::FakeProvider>(Sample());
  test::DeviceHarness h(provider);
  std::vector<std::shared_ptr<ui::DeviceCategoryPage>> pages;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto page = c.make(&h.model, &h.controls, &h.window);
    EXPECT_EQ(page->Kind(), ui::PageKind::Device);
    page->OnShow();
    EXPECT_TRUE(page->ShowsGrid());
    EXPECT_EQ(Held(*page), c.want);
    pages.push_back(page);
  }
  // Every page is a view of the same records: a change on the server reaches each that shows
  // the device, from the one list the store holds.
  auto next = Sample();
  next[0].Status = "off";
  provider->SetDevices(next);
  h.Sync();
  for (size_t i : {0u, 1u, 2u})
    EXPECT_EQ(HeldDevice(*pages[i], "1").Status, "off");
  EXPECT_EQ(&HeldDevice(*pages[0], "1"), &HeldDevice(*pages[1], "1"));
}

TEST(DevicePage, LoadingEmptyAndErrorStates) {
  // Nothing answered yet: the page says it is loading.
  qt::DeviceStore idle;
  components::DeviceListModel idleModel(&idle);
  auto waiting = ui::NewHomePage(&idleModel, nullptr, nullptr);
  EXPECT_FALSE(waiting->ShowsGrid());
  EXPECT_EQ(waiting->StatusLabel()->text(), QStringLiteral("Loading..."));

  auto provider = std::make_shared<test::FakeProvider>(std::vector<Device>{});
  provider->FailWith("errore HTTP 500 da Domoticz");
  PageFixture f(provider, ui::NewHomePage, /*connect=*/false);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return f.h.store.state() == qt::DeviceStore::State::Failed; }, 5000));
  EXPECT_FALSE(f.page->ShowsGrid());
  // The band above the pages tells the error; the page does not print it a second time.
  EXPECT_EQ(f.page->StatusLabel()->text(),
            QStringLiteral("No devices to show: the message above says why."));

  // The server answers with nothing to show on this page.
  provider->FailWith(std::nullopt);
  f.h.Sync();
  EXPECT_FALSE(f.page->ShowsGrid());
  EXPECT_EQ(f.page->StatusLabel()->text(),
            QStringLiteral("No favourite devices.\nMark devices as favourite in Domoticz."));

  // Then with its cards, without a click.
  provider->SetDevices(Sample());
  f.h.Sync();
  EXPECT_TRUE(f.page->ShowsGrid());
  EXPECT_EQ(Held(*f.page), (std::vector<std::string>{"1", "4"}));

  // A read error with cards on screen keeps them, faded, until an answer comes again.
  provider->FailWith("context deadline exceeded");
  f.h.service->RefreshNow(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.h.store.stale(); }, 5000));
  EXPECT_TRUE(f.page->ShowsGrid());
  EXPECT_EQ(Held(*f.page), (std::vector<std::string>{"1", "4"}));
  EXPECT_TRUE(f.page->Model()->index(0, 0).data(components::DeviceListModel::StaleRole).toBool());
  provider->FailWith(std::nullopt);
  f.h.Sync();
  EXPECT_FALSE(f.h.store.stale());

  // A device added on the server appears; one removed goes.
  auto more = Sample();
  more.erase(more.begin());
  more.push_back(more.front());
  more.back().ID = "9";
  more.back().Favorite = true;
  provider->SetDevices(more);
  f.h.Sync();
  EXPECT_EQ(Held(*f.page), (std::vector<std::string>{"4", "9"}));
}

TEST(DevicePage, ChangesReachTheirCardsAndOnlyThem) {
  PageFixture f(std::make_shared<test::FakeProvider>(Sample()), ui::NewDashboardPage);
  QSignalSpy changed(f.page->Model(), &QAbstractItemModel::dataChanged);
  QSignalSpy reset(f.page->Model(), &QAbstractItemModel::modelReset);
  auto next = Sample();
  next[0].Status = "off";  // "1" changed
  f.provider->SetDevices(next);
  f.h.Sync();
  EXPECT_EQ(HeldDevice(*f.page, "1").Status, "off");
  ASSERT_EQ(changed.size(), 1);
  EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 0);
  EXPECT_EQ(changed[0][1].value<QModelIndex>().row(), 0);
  EXPECT_EQ(reset.size(), 0);

  // The same answer again changes nothing.
  f.h.Sync();
  EXPECT_EQ(changed.size(), 1);

  next.erase(next.begin() + 1);                     // "2" deleted on the server
  next.push_back(Dev("new", "light", "on", true));  // "new" added there
  f.provider->SetDevices(next);
  f.h.Sync();
  EXPECT_EQ(Held(*f.page), (std::vector<std::string>{"1", "3", "4", "p", "new"}));

  // "4" is no favourite any more and "3" became one: the home page follows.
  auto home = ui::NewHomePage(&f.h.model, &f.h.controls, &f.h.window);
  EXPECT_EQ(Held(*home), (std::vector<std::string>{"1", "4"}));
  next[2].Favorite = false;
  next[1].Favorite = true;
  f.provider->SetDevices(next);
  f.h.Sync();
  EXPECT_EQ(Held(*home), (std::vector<std::string>{"1", "3"}));
}

TEST(DevicePage, TapSendsCommandOptimisticallyAndTakesTheReadBack) {
  auto gated = std::make_shared<GatedProvider>(Sample());
  PageFixture f(gated, ui::NewSwitchesPage);
  QSignalSpy tapped(f.page->Grid(), &components::CardGrid::tapped);

  f.Tap("1");  // "on"
  ASSERT_EQ(tapped.size(), 1);
  EXPECT_EQ(HeldDevice(*f.page, "1").Status, "off");  // at once
  EXPECT_TRUE(f.h.store.Pending("1"));

  // A read while the command is on its way updates every card but the pending one.
  auto server = Sample();
  server[0].Status = "on";
  server[2].Status = "on";
  gated->SetDevices(server);
  f.h.Sync();
  EXPECT_EQ(HeldDevice(*f.page, "1").Status, "off");
  EXPECT_EQ(HeldDevice(*f.page, "3").Status, "on");

  // The server applies the command; the read-back replaces the card.
  server[0].Status = "off";
  server[0].Name = "Read back";
  gated->SetDevices(server);
  gated->Open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.h.store.Pending("1"); }, 5000));
  EXPECT_EQ(HeldDevice(*f.page, "1").Name, "Read back");
  ASSERT_EQ(gated->Commands().size(), 1u);
  EXPECT_EQ(gated->Commands()[0].DeviceID, "1");
  EXPECT_EQ(gated->Commands()[0].Action, "off");
}

TEST(DevicePage, FailingCommandRollsBack) {
  PageFixture f(std::make_shared<test::FakeProvider>(Sample()), ui::NewSwitchesPage);
  test::LogCapture console;
  f.provider->FailWith("domoticz ha risposto con ERR");
  f.Tap("3");  // "off" → sends "on"
  EXPECT_EQ(HeldDevice(*f.page, "3").Status, "on");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.h.store.Pending("3"); }, 5000));
  EXPECT_EQ(HeldDevice(*f.page, "3").Status, "off");
  const auto lines = console.Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Command error: domoticz ha risposto con ERR"),
            lines.end());
  EXPECT_EQ(f.h.service->Status().state, core::ConnectionStatus::State::Online);  // no outage
}

TEST(DevicePage, FavouriteToggleOnTheDashboard) {
  PageFixture f(std::make_shared<test::FakeProvider>(Sample()), ui::NewDashboardPage);
  const QPointF star(4, components::CardSize() - 8);
  f.Tap("3", star);
  EXPECT_TRUE(HeldDevice(*f.page, "3").Favorite);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.h.store.Pending("3"); }, 5000));
  EXPECT_TRUE(HeldDevice(*f.page, "3").Favorite);

  f.provider->FailWith("rifiutato");
  f.Tap("3", star);
  EXPECT_FALSE(HeldDevice(*f.page, "3").Favorite);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.h.store.Pending("3"); }, 5000));
  EXPECT_TRUE(HeldDevice(*f.page, "3").Favorite);  // put back

  // Elsewhere the corner is no star: a tap there does nothing.
  f.provider->FailWith(std::nullopt);
  auto home = ui::NewHomePage(&f.h.model, &f.h.controls, &f.h.window);
  EXPECT_FALSE(home->Grid()->Activate(home->Model()->index(0, 0), components::CardZone::Favorite));
}

TEST(DevicePage, AlarmContextComesFromTheWholeList) {
  auto devices = Sample();
  devices[4].Metadata = std::make_shared<const core::Metadata>(
      core::Metadata{{"raw_status", std::string("Armed Away")}});
  auto provider = std::make_shared<test::FakeProvider>(devices);
  PageFixture f(provider, ui::NewTemperaturesPage);
  EXPECT_TRUE(f.h.store.alarmActive());  // the panel is not shown here, but known
  const auto* card = f.page->Model()
                         ->index(0, 0)
                         .data(components::DeviceListModel::CardRole)
                         .value<components::DeviceCard*>();
  ASSERT_NE(card, nullptr);
  EXPECT_TRUE(card->armedActive());
  devices[4].Metadata =
      std::make_shared<const core::Metadata>(core::Metadata{{"raw_status", std::string("Normal")}});
  provider->SetDevices(devices);
  f.h.Sync();
  EXPECT_FALSE(f.h.store.alarmActive());
}

TEST(DevicePage, KeyboardOperatesTheFocusedCard) {
  PageFixture f(std::make_shared<test::FakeProvider>(Sample()), ui::NewSwitchesPage);
  QListView* grid = f.page->Grid();
  grid->setFocus();
  grid->setCurrentIndex(f.page->Model()->index(0, 0));
  QTest::keyClick(grid, Qt::Key_Right);
  EXPECT_EQ(grid->currentIndex().row(), 1);
  QTest::keyClick(grid, Qt::Key_Space);
  EXPECT_EQ(HeldDevice(*f.page, "3").Status, "on");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.h.store.Pending("3"); }, 5000));
  ASSERT_EQ(f.provider->Commands().size(), 1u);
  EXPECT_EQ(f.provider->Commands()[0].DeviceID, "3");
  EXPECT_EQ(f.page->Model()->data(f.page->Model()->index(1, 0), Qt::AccessibleTextRole).toString(),
            QStringLiteral("Device 3, ") +
                QString::fromStdString(core::DeviceStateText(HeldDevice(*f.page, "3"))));
}

TEST(DevicePage, AnotherBackendStartsOver) {
  // The demo pushes its changes; switching to another backend empties the pages until its
  // feed answers.
  auto mock = std::make_shared<mock::MockProvider>();
  test::DeviceHarness h(mock);
  auto page = ui::NewHomePage(&h.model, &h.controls, &h.window);
  page->OnShow();
  ASSERT_EQ(page->Model()->rowCount(), 6);
  auto other = std::make_shared<test::FakeProvider>(Sample());
  auto manager = h.service->GetBackendManager();
  ASSERT_TRUE(manager->RegisterProvider("other", other));
  ASSERT_TRUE(manager->SetActiveProvider("other"));
  h.service->RefreshNow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->Model()->rowCount() == 2; }, 5000));
  EXPECT_EQ(Held(*page), (std::vector<std::string>{"1", "4"}));
}

// Every low battery at once: the Dashboard offers "Low battery (n)" while some battery is low,
// and chosen it shows only those devices; the groups and push buttons are on Switches.
TEST(DevicePage, LowBatteriesAtOnceAndSwitchesTakeGroupsAndButtons) {
  auto battery = [](Device d, int64_t level) {
    d.Metadata = std::make_shared<const core::Metadata>(core::Metadata{{"battery_level", level}});
    return d;
  };
  auto devices = Sample();
  devices.push_back(battery(Dev("b1", "sensor_temp", "off", false), 12));
  devices.push_back(battery(Dev("b2", "sensor_motion", "off", false), 90));
  devices.push_back(Dev("g", "group", "off", true));
  devices.push_back(Dev("k", "button", "off", true));
  auto provider = std::make_shared<test::FakeProvider>(devices);
  PageFixture f(provider, ui::NewDashboardPage);
  QPushButton* chip = f.page->LowBatteryChoice();
  ASSERT_NE(chip, nullptr);
  EXPECT_TRUE(chip->isVisible());
  EXPECT_EQ(chip->text(), QStringLiteral("Low battery (1)"));
  chip->click();
  EXPECT_EQ(Held(*f.page), std::vector<std::string>{"b1"});
  chip->click();
  EXPECT_EQ(Held(*f.page).size(), devices.size());

  // The battery changed: the choice goes once nothing is low.
  devices[5] = battery(Dev("b1", "sensor_temp", "off", false), 80);
  provider->SetDevices(devices);
  f.h.Sync();
  EXPECT_FALSE(chip->isVisible());

  auto switches = ui::NewSwitchesPage(&f.h.model, &f.h.controls, &f.h.window);
  const auto shown = Held(*switches);
  EXPECT_NE(std::ranges::find(shown, "g"), shown.end());
  EXPECT_NE(std::ranges::find(shown, "k"), shown.end());
}
