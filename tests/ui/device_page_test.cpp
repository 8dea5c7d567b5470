// The device category page: loading, refreshing, optimistic commands with read-back and
// rollback, favourites, the alarm context and keyboard use.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QTest>
#include <atomic>
#include <condition_variable>

#include "backend/mock/mock_provider.h"
#include "components/device_list_model.h"
#include "errorlog/error_log.h"
#include "models/device_text.h"
#include "support/fake_provider.h"
#include "support/log_capture.h"
#include "ui/pages/device_page_base.h"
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

std::vector<std::string> Held(const ui::DeviceCategoryPage& page) {
  std::vector<std::string> ids;
  for (const auto& d : page.Model()->Devices())
    ids.push_back(d.ID);
  return ids;
}

const Device& HeldDevice(const ui::DeviceCategoryPage& page, const std::string& id) {
  return page.Model()->DeviceAt(page.Model()->IndexByID(id));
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

struct PageFixture {
  std::shared_ptr<test::FakeProvider> provider;
  core::ServicePtr service;
  QWidget window;
  std::shared_ptr<ui::DeviceCategoryPage> page;

  template <class MakePage>
  PageFixture(std::shared_ptr<test::FakeProvider> p, MakePage make)
      : provider(std::move(p)), service(test::ServiceOver(provider)) {
    page = make(service, &window);
    page->SetWindow(&window);
    page->Content()->setParent(&window);
    page->Content()->resize(600, 400);
    window.resize(600, 400);
    window.show();
  }
  void Load() {
    page->OnShow();
    SettleBackground();
  }
};

std::vector<Device> Sample() {
  return {Dev("1", "light", "on", true, true), Dev("2", "sensor_temp", "off", false),
          Dev("3", "switch", "off", true), Dev("4", "sensor_air", "off", false, true),
          Dev("p", "alarm_panel", "off", true)};
}

}  // namespace

TEST(DevicePage, EachInstanceShowsItsSelection) {
  struct Case {
    const char* name;
    std::shared_ptr<ui::DeviceCategoryPage> (*make)(core::ServicePtr, QWidget*);
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"home", ui::NewHomePage, {"1", "4"}},
      {"dashboard", ui::NewDashboardPage, {"1", "2", "3", "4", "p"}},
      {"switches", ui::NewSwitchesPage, {"1", "3", "p"}},
      {"temperatures", ui::NewTemperaturesPage, {"2", "4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PageFixture f(std::make_shared<test::FakeProvider>(Sample()), c.make);
    EXPECT_EQ(f.page->Kind(), ui::PageKind::Device);
    f.Load();
    EXPECT_TRUE(f.page->ShowsGrid());
    EXPECT_EQ(Held(*f.page), c.want);
    EXPECT_TRUE(f.page->TickerRunning());
    f.page->OnHide();
    EXPECT_FALSE(f.page->TickerRunning());
  }
}

TEST(DevicePage, LoadingEmptyAndErrorStates) {
  PageFixture f(std::make_shared<test::FakeProvider>(std::vector<Device>{}), ui::NewHomePage);
  f.page->OnShow();
  EXPECT_EQ(f.page->StatusLabel()->text(), QStringLiteral("Loading..."));
  SettleBackground();
  EXPECT_FALSE(f.page->ShowsGrid());
  EXPECT_EQ(f.page->StatusLabel()->text(),
            QStringLiteral("No favourite devices.\nMark devices as favourite in Domoticz."));

  f.provider->FailWith("errore HTTP 500 da Domoticz");
  f.page->Refresh();  // nothing held: a full load
  SettleBackground();
  EXPECT_EQ(f.page->StatusLabel()->text(), QStringLiteral("Error: HTTP error 500 from Domoticz"));

  // The server answers again: the next tick brings the cards, without a click.
  f.provider->FailWith(std::nullopt);
  f.provider->SetDevices(Sample());
  f.service->SetRefreshInterval(std::chrono::seconds(1));
  f.page->StartPeriodicRefresh();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        SettleBackground();
        return f.page->ShowsGrid();
      },
      8000));
  EXPECT_EQ(Held(*f.page), (std::vector<std::string>{"1", "4"}));
  f.page->StopPeriodicRefresh();

  // A refresh error with cards on screen keeps them, faded, until an answer comes again.
  f.provider->FailWith("context deadline exceeded");
  f.page->Refresh();
  SettleBackground();
  EXPECT_TRUE(f.page->ShowsGrid());
  EXPECT_EQ(Held(*f.page), (std::vector<std::string>{"1", "4"}));
  EXPECT_TRUE(f.page->Model()->Stale());
  f.provider->FailWith(std::nullopt);
  f.page->Refresh();
  SettleBackground();
  EXPECT_FALSE(f.page->Model()->Stale());

  // A device added on the server appears; one removed goes.
  auto more = Sample();
  more.erase(more.begin());
  more.push_back(more.front());
  more.back().ID = "9";
  more.back().Favorite = true;
  f.provider->SetDevices(more);
  f.page->Refresh();
  SettleBackground();
  EXPECT_EQ(Held(*f.page), (std::vector<std::string>{"4", "9"}));
}

TEST(DevicePage, RefreshFollowsTheServersList) {
  PageFixture f(std::make_shared<test::FakeProvider>(Sample()), ui::NewDashboardPage);
  f.Load();
  auto next = Sample();
  next[0].Status = "off";  // "1" changed
  f.provider->SetDevices(next);
  f.page->Refresh();
  SettleBackground();
  EXPECT_EQ(HeldDevice(*f.page, "1").Status, "off");

  next.erase(next.begin() + 1);                     // "2" deleted on the server
  next.push_back(Dev("new", "light", "on", true));  // "new" added there
  f.provider->SetDevices(next);
  f.page->Refresh();
  SettleBackground();
  EXPECT_EQ(Held(*f.page), (std::vector<std::string>{"1", "3", "4", "p", "new"}));
}

TEST(DevicePage, ChangedRecordsReachTheirCardsAndACardThatComesOrGoesReadsTheList) {
  PageFixture f(std::make_shared<test::FakeProvider>(Sample()), ui::NewHomePage);
  f.Load();
  ASSERT_EQ(Held(*f.page), (std::vector<std::string>{"1", "4"}));

  // A favourite's change is on its card at once, without a read; a record the page does not
  // show leaves it alone.
  auto next = Sample();
  next[0].Status = "off";
  next[1].Status = "on";
  f.page->ApplyChanges({next[0], next[1]});
  EXPECT_EQ(HeldDevice(*f.page, "1").Status, "off");
  EXPECT_EQ(Held(*f.page), (std::vector<std::string>{"1", "4"}));

  // "4" is no favourite any more and "3" became one: the page reads its list again.
  next[3].Favorite = false;
  next[2].Favorite = true;
  f.provider->SetDevices(next);
  f.page->ApplyChanges({next[3]});
  SettleBackground();
  EXPECT_EQ(Held(*f.page), (std::vector<std::string>{"1", "3"}));
}

TEST(DevicePage, TapSendsCommandOptimisticallyAndTakesTheReadBack) {
  auto gated = std::make_shared<GatedProvider>(Sample());
  PageFixture f(gated, ui::NewSwitchesPage);
  f.Load();

  const Device tapped = HeldDevice(*f.page, "1");  // "on"
  ASSERT_TRUE(f.page->Model()->CardAt(f.page->Model()->IndexByID("1")).hasTapAction());
  f.page->Model()->CardAt(f.page->Model()->IndexByID("1")).Tapped(QPointF(50, 40));
  EXPECT_EQ(HeldDevice(*f.page, "1").Status, "off");  // at once
  EXPECT_TRUE(f.page->PendingIDs().contains("1"));

  // A refresh while the command is in flight updates every card but the pending one.
  auto server = Sample();
  server[0].Status = "on";
  server[2].Status = "on";
  gated->SetDevices(server);
  f.page->Refresh();
  QTest::qWait(50);
  QCoreApplication::processEvents();
  EXPECT_EQ(HeldDevice(*f.page, "1").Status, "off");
  EXPECT_EQ(HeldDevice(*f.page, "3").Status, "on");

  // The server applies the command; the read-back after a second replaces the card.
  server[0].Status = "off";
  server[0].Name = "Read back";
  gated->SetDevices(server);
  gated->Open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.page->PendingIDs().empty(); }, 5000));
  EXPECT_EQ(HeldDevice(*f.page, "1").Name, "Read back");
  ASSERT_EQ(gated->Commands().size(), 1u);
  EXPECT_EQ(gated->Commands()[0].DeviceID, "1");
  EXPECT_EQ(gated->Commands()[0].Action, "off");
  (void)tapped;
}

TEST(DevicePage, FailingCommandRollsBack) {
  PageFixture f(std::make_shared<test::FakeProvider>(Sample()), ui::NewSwitchesPage);
  f.Load();
  test::LogCapture console;
  f.provider->FailWith("domoticz ha risposto con ERR");
  const int row = f.page->Model()->IndexByID("3");  // "off" → sends "on"
  f.page->Model()->CardAt(row).Tapped(QPointF(50, 40));
  EXPECT_EQ(HeldDevice(*f.page, "3").Status, "on");
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.page->PendingIDs().empty(); }, 5000));
  EXPECT_EQ(HeldDevice(*f.page, "3").Status, "off");
  const auto lines = console.Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Command error: domoticz ha risposto con ERR"),
            lines.end());
  EXPECT_EQ(f.service->Status().state, core::ConnectionStatus::State::Online);  // no outage
}

TEST(DevicePage, FavouriteToggleOnTheDashboard) {
  PageFixture f(std::make_shared<test::FakeProvider>(Sample()), ui::NewDashboardPage);
  f.Load();
  const int row = f.page->Model()->IndexByID("3");
  ASSERT_TRUE(f.page->Model()->CardAt(row).hasFavoriteAction());
  const QSizeF size = f.page->Model()->CardAt(row).size();
  f.page->Model()->CardAt(row).Tapped(QPointF(4, size.height() - 8));
  EXPECT_TRUE(HeldDevice(*f.page, "3").Favorite);
  SettleBackground();
  EXPECT_TRUE(HeldDevice(*f.page, "3").Favorite);

  f.provider->FailWith("rifiutato");
  f.page->Model()->CardAt(row).Tapped(QPointF(4, size.height() - 8));
  EXPECT_FALSE(HeldDevice(*f.page, "3").Favorite);
  SettleBackground();
  EXPECT_TRUE(HeldDevice(*f.page, "3").Favorite);  // put back

  PageFixture home(std::make_shared<test::FakeProvider>(Sample()), ui::NewHomePage);
  home.Load();
  EXPECT_FALSE(home.page->Model()->CardAt(0).hasFavoriteAction());
}

TEST(DevicePage, AlarmContextComesFromTheWholeList) {
  auto devices = Sample();
  devices[4].Metadata = std::make_shared<const core::Metadata>(
      core::Metadata{{"raw_status", std::string("Armed Away")}});
  PageFixture f(std::make_shared<test::FakeProvider>(devices), ui::NewTemperaturesPage);
  f.Load();
  EXPECT_TRUE(f.page->alarmActive());  // the panel is not shown here, but known
  devices[4].Metadata =
      std::make_shared<const core::Metadata>(core::Metadata{{"raw_status", std::string("Normal")}});
  f.provider->SetDevices(devices);
  f.page->Refresh();
  SettleBackground();
  EXPECT_FALSE(f.page->alarmActive());
}

TEST(DevicePage, KeyboardOperatesTheFocusedCard) {
  PageFixture f(std::make_shared<test::FakeProvider>(Sample()), ui::NewSwitchesPage);
  f.Load();
  QListView* grid = f.page->Grid();
  grid->setFocus();
  grid->setCurrentIndex(f.page->Model()->index(0));
  QTest::keyClick(grid, Qt::Key_Right);
  EXPECT_EQ(grid->currentIndex().row(), 1);
  QTest::keyClick(grid, Qt::Key_Space);
  EXPECT_EQ(HeldDevice(*f.page, "3").Status, "on");
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.page->PendingIDs().empty(); }, 5000));
  ASSERT_EQ(f.provider->Commands().size(), 1u);
  EXPECT_EQ(f.provider->Commands()[0].DeviceID, "3");
  EXPECT_EQ(f.page->Model()->data(f.page->Model()->index(1), Qt::AccessibleTextRole).toString(),
            QStringLiteral("Device 3, ") +
                QString::fromStdString(core::DeviceStateText(HeldDevice(*f.page, "3"))));
}

TEST(DevicePage, WhileChangesArePushedTheTimerReadsOnlyForAFadedPage) {
  // The demo pushes its changes: with its feed live, each change reaches the page as it comes.
  auto mock = std::make_shared<mock::MockProvider>();
  auto service = test::ServiceOver(mock);
  service->EnableFeeds(core::FeedOptions{}, {});
  service->SetRefreshInterval(core::Service::kMinRefreshInterval);
  ASSERT_NE(service->Feed(), nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return service->Status().live; }, 5000));
  std::atomic<int> reads{0};
  QWidget window;
  ui::DeviceCategoryPage page(
      QStringLiteral("Page"), service, nullptr,
      [&](const core::Context& ctx) {
        ++reads;
        return service->GetDevices(ctx);
      },
      QStringLiteral("None"), &window);
  page.OnShow();
  SettleBackground();
  ASSERT_TRUE(page.ShowsGrid());
  const int loaded = reads;
  QTest::qWait(2300);
  SettleBackground();
  EXPECT_EQ(reads, loaded);
  EXPECT_TRUE(page.TickerRunning());

  // Restarted (as when the pushes stop), it reads at the set interval again until it finds the
  // changes pushed; and faded cards are read again whatever the feed says.
  page.StartPeriodicRefresh();
  page.Model()->SetStale(true);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        SettleBackground();
        return reads > loaded;
      },
      3000));
  EXPECT_FALSE(page.Model()->Stale());
  page.OnHide();
}

TEST(DevicePage, ReloadFullStartsOverFromAnyThread) {
  auto mock = std::make_shared<mock::MockProvider>();
  auto service = test::ServiceOver(mock);
  QWidget window;
  auto page = ui::NewHomePage(service, &window);
  page->OnShow();
  SettleBackground();
  ASSERT_EQ(page->Model()->size(), 6);
  ASSERT_TRUE(mock->SetFavorite(core::Context(), "l3", true));
  std::thread([&] { page->ReloadFull(); }).join();
  QCoreApplication::processEvents();
  EXPECT_EQ(page->Model()->size(), 0);
  SettleBackground();
  EXPECT_EQ(page->Model()->size(), 7);
  EXPECT_TRUE(page->TickerRunning());

  // Hidden, the page empties but neither loads nor polls until it is shown again.
  page->OnHide();
  std::thread([&] { page->ReloadFull(); }).join();
  QCoreApplication::processEvents();
  SettleBackground();
  EXPECT_EQ(page->Model()->size(), 0);
  EXPECT_FALSE(page->TickerRunning());
  page->OnShow();
  SettleBackground();
  EXPECT_EQ(page->Model()->size(), 7);
  EXPECT_TRUE(page->TickerRunning());
}
