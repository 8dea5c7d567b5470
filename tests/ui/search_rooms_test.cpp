// Finding a device: the search over the card grid (folded matching in the model, the field on
// the page, the keys that open and close it) and the dashboard's room choice, remembered across
// a restart.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QTest>

#include "app/application.h"
#include "components/card_grid.h"
#include "components/device_filter_model.h"
#include "components/device_list_model.h"
#include "config/app_config.h"
#include "i18n/registry.h"
#include "models/device_text.h"
#include "qt/config_writer.h"
#include "qt/device_store.h"
#include "qt/search_fold.h"
#include "support/fake_domoticz.h"
#include "support/fake_provider.h"
#include "support/loopback_backend.h"
#include "support/temp_storage.h"
#include "ui/device_harness.h"
#include "ui/layout.h"
#include "ui/pages/device_page.h"
#include "ui/store_feeder.h"
#include "ui_support.h"

using namespace velmo;
using components::DeviceFilterModel;
using components::DeviceListModel;
using core::Device;
using qt::FoldForSearch;
using test::SettleBackground;

namespace {

Device Dev(std::string id, std::string name, std::string type, std::string room,
           bool controllable = false) {
  Device d;
  d.ID = std::move(id);
  d.Name = std::move(name);
  d.Type = std::move(type);
  d.Room = std::move(room);
  d.Status = "off";
  d.Controllable = controllable;
  return d;
}

std::vector<Device> House() {
  Device temp = Dev("t", "Sonda", "sensor_temp", "r2");
  temp.Value = 21.5;
  temp.Unit = "°C";
  return {Dev("a", "Lampada Città", "light", "r1", true),
          Dev("b", "Desk Lamp", "light", "r2", true), Dev("c", "Tapparella", "shutter", "r1", true),
          temp, Dev("d", "Œuvre Straße", "switch", "", true)};
}

// The IDs of the rows the view sees, in order.
std::vector<std::string> Shown(const DeviceFilterModel& m) {
  std::vector<std::string> ids;
  for (int row = 0; row < m.rowCount(); ++row)
    ids.push_back(m.data(m.index(row, 0), DeviceListModel::IDRole).toString().toStdString());
  return ids;
}

using IDs = std::vector<std::string>;

// The house in a store, and one page's view of it.
struct Narrowed {
  qt::DeviceStore store;
  test::StoreFeeder feeder{store};
  DeviceListModel model{&store};
  DeviceFilterModel m{nullptr};
  explicit Narrowed(std::vector<Device> devices = House()) {
    feeder.Set(std::move(devices));
    m.setSourceModel(&model);
  }
};

}  // namespace

TEST(Search, FoldingIgnoresCaseAccentsAndCompatibilityForms) {
  const std::pair<const char*, const char*> cases[] = {
      {"Città", "citta"},    {"LAMP", "lamp"},    {"Ærø Œuvre", "aero oeuvre"},
      {"Straße", "strasse"}, {"ﬁle", "file"},     {"Ｌａｍｐ", "lamp"},
      {"Łódź", "lodz"},      {"a\u00A0b", "a b"}, {"Ñandú", "nandu"},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(FoldForSearch(QString::fromUtf8(in)), QString::fromUtf8(want));
  }
}

TEST(Search, ModelMatchesNameRoomTypeAndStateWithoutCaseOrAccents) {
  Narrowed n;
  n.feeder.Rooms({{"r1", "Soggiorno"}, {"r2", "Studio Ñ"}});
  DeviceFilterModel& m = n.m;
  const std::string tempState = core::DeviceStateText(m.DeviceAt(3));
  struct Case {
    std::string text;
    IDs want;
  };
  const Case cases[] = {
      {"", {"a", "b", "c", "t", "d"}},
      {"citta", {"a"}},      // accent
      {"LAMP", {"a", "b"}},  // case, and a word's start
      {"lampada", {"a"}},
      {"soggiorno", {"a", "c"}},  // room name, not its ID
      {"r1", {}},                 // the ID is not what the user sees
      {"studio n", {"b", "t"}},   // two words, both needed, in any field
      {"sensor temp", {"t"}},     // the type
      {QString::fromStdString(tempState).toUpper().toStdString(), {"t"}},  // the state text
      {"oeuvre STRASSE", {"d"}},
      {"  lamp   desk ", {"b"}},  // spaces around and between words
      {"nothing like it", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    m.SetSearchText(QString::fromStdString(c.text));
    EXPECT_EQ(Shown(m), c.want);
  }

  // The store's positions ignore the narrowing; view rows map onto them.
  m.SetSearchText(QStringLiteral("soggiorno"));
  EXPECT_EQ(n.model.rowCount(), 5);
  EXPECT_EQ(m.rowCount(), 2);
  EXPECT_EQ(n.model.IndexByID("c"), 2);
  EXPECT_EQ(m.SourceRow(1), 2);
  EXPECT_FALSE(m.mapFromSource(n.model.index(1)).isValid());
  EXPECT_EQ(m.DeviceFor(m.index(1, 0)).ID, "c");

  // The room choice and the search narrow together.
  m.SetRoomFilter("r2");
  EXPECT_EQ(Shown(m), IDs{});
  m.SetSearchText({});
  EXPECT_EQ(Shown(m), (IDs{"b", "t"}));
  m.SetRoomFilter({});
  EXPECT_EQ(Shown(m), (IDs{"a", "b", "c", "t", "d"}));
}

TEST(Search, ChangedRecordsComeIntoAndFallOutOfTheNarrowing) {
  Narrowed n;
  DeviceFilterModel& m = n.m;
  m.SetSearchText(QStringLiteral("lamp"));
  ASSERT_EQ(Shown(m), (IDs{"a", "b"}));
  QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
  QSignalSpy reset(&m, &QAbstractItemModel::modelReset);

  // A visible card that still matches repaints its own view row.
  Device b = m.DeviceAt(1);
  b.Status = "on";
  n.feeder.Change({b});
  ASSERT_EQ(changed.size(), 1);
  EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 1);
  EXPECT_EQ(reset.size(), 0);

  // A hidden card that changes but still does not match reports nothing.
  Device c = n.model.DeviceAt(2);
  c.Status = "on";
  n.feeder.Change({c});
  EXPECT_EQ(changed.size(), 1);
  EXPECT_EQ(reset.size(), 0);

  // A renamed card comes in, another falls out, in one refresh.
  std::vector<Device> fetched = House();
  fetched[1].Status = "on";
  fetched[2].Status = "on";
  fetched[2].Name = "Lamp Tapparella";
  fetched[0].Name = "Lumiere";
  n.feeder.Set(fetched);
  EXPECT_EQ(Shown(m), (IDs{"b", "c"}));
  EXPECT_EQ(reset.size(), 1);

  // The same text again changes nothing.
  m.SetSearchText(QStringLiteral("lamp"));
  m.SetSearchText(QStringLiteral("LAMP"));  // same rows: no reset either
  EXPECT_EQ(reset.size(), 1);
}

TEST(Search, OrdersByNameOrLatestChange) {
  std::vector<Device> devices = House();
  const auto at = [](int minute) {
    return core::Instant::FromCivil(2026, 12, 15, 10, minute, 0, core::TimeZoneKind::UTC);
  };
  devices[0].LastUpdate = at(5);
  devices[1].LastUpdate = at(50);
  devices[2].LastUpdate = at(20);
  devices[3].LastUpdate = at(40);  // "d" never changed: last
  Narrowed n(devices);
  DeviceFilterModel& m = n.m;
  m.SetOrder(DeviceFilterModel::Order::Name);
  EXPECT_EQ(Shown(m), (IDs{"b", "a", "d", "t", "c"}));  // Desk, Lampada, Œuvre (oeuvre), Sonda
  m.SetOrder(DeviceFilterModel::Order::LastChange);
  EXPECT_EQ(Shown(m), (IDs{"b", "t", "c", "a", "d"}));
  m.SetSearchText(QStringLiteral("lamp"));
  EXPECT_EQ(Shown(m), (IDs{"b", "a"}));

  // A change moves its card to the front; the store's positions stay the provider's.
  Device a = n.model.DeviceAt(0);
  a.LastUpdate = at(55);
  n.feeder.Change({a});
  EXPECT_EQ(Shown(m), (IDs{"a", "b"}));
  EXPECT_EQ(n.model.IndexByID("a"), 0);
  EXPECT_EQ(m.DeviceFor(m.index(1, 0)).ID, "b");
  m.SetOrder(DeviceFilterModel::Order::Server);
  m.SetSearchText({});
  EXPECT_EQ(Shown(m), (IDs{"a", "b", "c", "t", "d"}));
}

TEST(Search, TapsReachTheCardTheViewShows) {
  Narrowed n;
  components::CardGrid grid;
  grid.SetCards(&n.m);
  std::vector<std::string> tapped;
  QObject::connect(
      &grid, &components::CardGrid::tapped,
      [&](const QString& id, components::CardZone) { tapped.push_back(id.toStdString()); });
  n.m.SetSearchText(QStringLiteral("tapparella"));
  ASSERT_EQ(n.m.rowCount(), 1);
  EXPECT_TRUE(grid.Activate(n.m.index(0, 0), components::CardZone::Body));
  EXPECT_EQ(tapped, IDs{"c"});
}

namespace {

// Waits until the store has the rooms, read after the first list.
void WaitForRooms(const qt::DeviceStore& store) {
  EXPECT_TRUE(QTest::qWaitFor([&] { return !store.rooms().empty(); }, 5000));
}

struct PageFixture {
  std::shared_ptr<test::FakeProvider> provider = std::make_shared<test::FakeProvider>(House());
  test::DeviceHarness h{provider};
  QWidget& window = h.window;
  std::shared_ptr<ui::DeviceCategoryPage> page;
  std::vector<std::string> chosen;

  explicit PageFixture(std::optional<std::string> room = std::nullopt) {
    WaitForRooms(h.store);
    page = ui::NewDashboardPage(&h.model, &h.controls, &window);
    if (room) {
      page->EnableRoomChoice(*room, [this](const std::string& id) { chosen.push_back(id); });
    }
    page->Content()->setParent(&window);
    page->Content()->resize(600, 400);
    window.resize(600, 400);
    window.show();
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    page->OnShow();
    SettleBackground();
    page->Grid()->setFocus();
  }
  std::vector<std::string> Shown() const { return ::Shown(*page->Model()); }
  // Where the grid sits in the window once pending layouts ran.
  QRect GridPlace() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    return QRect(page->Grid()->mapTo(&window, QPoint()), page->Grid()->size());
  }
};

}  // namespace

TEST(Search, TypingOnTheGridNarrowsAndEscapeClears) {
  PageFixture f;
  QLineEdit* field = f.page->SearchField();
  ASSERT_FALSE(field->isVisible());
  const QRect gridBefore = f.GridPlace();

  // The first printable key opens the field with that key in it.
  QTest::keyClick(f.page->Grid(), Qt::Key_L, Qt::NoModifier);
  ASSERT_TRUE(field->isVisible());
  EXPECT_TRUE(field->hasFocus());
  EXPECT_EQ(field->text(), QStringLiteral("l"));
  const QRect gridOpen = f.GridPlace();
  EXPECT_LT(gridOpen.height(), gridBefore.height());
  QTest::keyClicks(field, QStringLiteral("AMP"));
  EXPECT_EQ(f.Shown(), (IDs{"a", "b"}));
  QTest::keyClicks(field, QStringLiteral("ada citta"));
  EXPECT_EQ(f.Shown(), IDs{"a"});
  EXPECT_EQ(f.page->SearchCount()->text(), QStringLiteral("1 of 5"));
  EXPECT_EQ(f.GridPlace(), gridOpen);  // typing moves nothing
  EXPECT_EQ(field->accessibleName(), QStringLiteral("Search devices"));

  // Down leads to the first match; typing there goes on into the field.
  QTest::keyClick(field, Qt::Key_Down);
  EXPECT_TRUE(f.page->Grid()->hasFocus());
  EXPECT_EQ(f.page->Grid()->currentIndex().row(), 0);
  QTest::keyClick(f.page->Grid(), Qt::Key_X);
  EXPECT_EQ(field->text(), QStringLiteral("lAMPada cittax"));
  EXPECT_EQ(f.Shown(), IDs{});

  // Escape empties and closes the field and gives the grid back its focus and every card.
  QTest::keyClick(field, Qt::Key_Escape);
  EXPECT_FALSE(field->isVisible());
  EXPECT_TRUE(field->text().isEmpty());
  EXPECT_TRUE(f.page->Grid()->hasFocus());
  EXPECT_EQ(f.Shown().size(), 5u);
  EXPECT_EQ(f.GridPlace(), gridBefore);

  // Ctrl+F opens it too; Escape on the grid closes an open search.
  QTest::keyClick(f.page->Grid(), Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(field->isVisible());
  EXPECT_TRUE(field->hasFocus());
  QTest::keyClicks(field, QStringLiteral("sonda"));
  EXPECT_EQ(f.Shown(), IDs{"t"});
  f.page->Grid()->setFocus();
  QTest::keyClick(f.page->Grid(), Qt::Key_Escape);
  EXPECT_FALSE(field->isVisible());
  EXPECT_EQ(f.Shown().size(), 5u);

  // Space still operates the focused card rather than starting a search.
  f.page->Grid()->setCurrentIndex(f.page->Model()->index(0, 0));
  QTest::keyClick(f.page->Grid(), Qt::Key_Space);
  SettleBackground();
  EXPECT_FALSE(field->isVisible());
  ASSERT_EQ(f.provider->Commands().size(), 1u);
  EXPECT_EQ(f.provider->Commands()[0].DeviceID, "a");
}

// No match says so in the grid's place; Escape brings every card back with the one found still
// the focused one.
TEST(Search, NoMatchIsSaidAndEscapeKeepsTheCardFound) {
  PageFixture f;
  QTest::keyClicks(f.page->Grid(), QStringLiteral("zzz"));
  EXPECT_EQ(f.Shown(), IDs{});
  EXPECT_FALSE(f.page->ShowsGrid());
  EXPECT_EQ(f.page->StatusLabel()->text(), QStringLiteral("No device matches “zzz”"));
  EXPECT_TRUE(f.page->SearchField()->hasFocus());  // typing goes on

  f.page->SearchField()->setText(QStringLiteral("tapp"));
  EXPECT_TRUE(f.page->ShowsGrid());
  QTest::keyClick(f.page->SearchField(), Qt::Key_Down);
  ASSERT_TRUE(f.page->Grid()->hasFocus());
  QTest::keyClick(f.page->Grid(), Qt::Key_Escape);
  EXPECT_EQ(f.Shown().size(), 5u);
  EXPECT_TRUE(f.page->Grid()->hasFocus());
  const QModelIndex current = f.page->Grid()->currentIndex();
  ASSERT_TRUE(current.isValid());
  EXPECT_EQ(current.data(components::DeviceListModel::IDRole).toString(), QStringLiteral("c"));

  // Escape from the field keeps the first match.
  QTest::keyClicks(f.page->Grid(), QStringLiteral("sonda"));
  QTest::keyClick(f.page->SearchField(), Qt::Key_Escape);
  EXPECT_EQ(f.page->Grid()->currentIndex().data(components::DeviceListModel::IDRole).toString(),
            QStringLiteral("t"));
}

TEST(Search, EnterOnAMatchOperatesThatDevice) {
  PageFixture f;
  QTest::keyClicks(f.page->Grid(), QStringLiteral("tapp"));
  ASSERT_EQ(f.Shown(), IDs{"c"});
  QTest::keyClick(f.page->SearchField(), Qt::Key_Return);
  QTest::keyClick(f.page->Grid(), Qt::Key_Space);
  SettleBackground();
  ASSERT_EQ(f.provider->Commands().size(), 1u);
  EXPECT_EQ(f.provider->Commands()[0].DeviceID, "c");  // not the first held device
}

TEST(Rooms, TheChoiceShowsOnlyThatRoomAndIsReported) {
  PageFixture f(std::string("r1"));
  QComboBox* rooms = f.page->RoomChoice();
  ASSERT_NE(rooms, nullptr);
  EXPECT_TRUE(rooms->isVisible());
  EXPECT_EQ(rooms->accessibleName(), QStringLiteral("Room"));
  // Without names from the provider, the rooms the records name stand in.
  ASSERT_EQ(rooms->count(), 3);
  EXPECT_EQ(rooms->itemText(0), QStringLiteral("All rooms"));
  EXPECT_EQ(rooms->currentText(), QStringLiteral("r1"));
  EXPECT_EQ(f.Shown(), (IDs{"a", "c"}));

  rooms->setCurrentIndex(2);
  emit rooms->activated(2);
  EXPECT_EQ(f.Shown(), (IDs{"b", "t"}));
  rooms->setCurrentIndex(0);
  emit rooms->activated(0);
  EXPECT_EQ(f.Shown().size(), 5u);
  EXPECT_EQ(f.chosen, (IDs{"r2", ""}));

  // Tab order: room choice, then the search field when open, then the grid.
  f.page->OpenSearch();
  rooms->setFocus(Qt::TabFocusReason);
  QTest::keyClick(rooms, Qt::Key_Tab);
  EXPECT_TRUE(f.page->SearchField()->hasFocus());
  QTest::keyClick(f.page->SearchField(), Qt::Key_Tab);
  EXPECT_TRUE(f.page->Grid()->hasFocus());
  // The room choice stays put while the field opens and closes.
  const QRect grid = f.GridPlace();
  f.page->CloseSearch();
  EXPECT_EQ(f.GridPlace(), grid);
}

TEST(Rooms, TheOrderChoiceSortsTheCardsAndIsReported) {
  PageFixture f;
  std::vector<std::string> orders;
  f.page->EnableOrderChoice("name", [&](const std::string& o) { orders.push_back(o); });
  QComboBox* order = f.page->OrderChoice();
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->accessibleName(), QStringLiteral("Order"));
  EXPECT_EQ(order->currentText(), QStringLiteral("Name"));
  EXPECT_EQ(f.Shown(), (IDs{"b", "a", "d", "t", "c"}));
  order->setCurrentIndex(0);
  emit order->activated(0);
  EXPECT_EQ(f.Shown(), (IDs{"a", "b", "c", "t", "d"}));
  EXPECT_EQ(orders, IDs{""});
}

TEST(Rooms, ARememberedRoomTheServerLostShowsEveryRoom) {
  PageFixture f(std::string("gone"));
  EXPECT_EQ(f.page->RoomChoice()->currentIndex(), 0);
  EXPECT_EQ(f.Shown().size(), 5u);
  EXPECT_TRUE(f.chosen.empty());  // nothing is written over the remembered choice
}

namespace {

// A provider that names its rooms, as a Domoticz server's plan list does.
class NamedRooms : public test::FakeProvider {
 public:
  using FakeProvider::FakeProvider;
  core::Result<std::vector<core::Room>> GetRooms(const core::Context&) override {
    ++roomReads;
    return std::vector<core::Room>{{"r2", "Studio"}, {"r1", "Soggiorno"}};
  }
  std::atomic<int> roomReads = 0;
};

}  // namespace

TEST(Rooms, EveryPageSearchesByTheRoomNames) {
  auto provider = std::make_shared<NamedRooms>(House());
  test::DeviceHarness h(provider);
  WaitForRooms(h.store);
  auto page = ui::NewSwitchesPage(&h.model, &h.controls, &h.window);
  page->OnShow();
  EXPECT_EQ(page->RoomChoice(), nullptr);
  page->OpenSearch(QStringLiteral("SOGGIORNO"));
  EXPECT_EQ(Shown(*page->Model()), (IDs{"a", "c"}));
  // Read with the list, once for every page.
  EXPECT_EQ(provider->roomReads.load(), 1);

  // The dashboard offers them in the server's order, by name.
  auto dashboard = ui::NewDashboardPage(&h.model, &h.controls, &h.window);
  dashboard->EnableRoomChoice("r1", {});
  dashboard->OnShow();
  QComboBox* rooms = dashboard->RoomChoice();
  ASSERT_EQ(rooms->count(), 3);
  EXPECT_EQ(rooms->itemText(1), QStringLiteral("Studio"));
  EXPECT_EQ(rooms->currentText(), QStringLiteral("Soggiorno"));
  EXPECT_EQ(Shown(*dashboard->Model()), (IDs{"a", "c"}));
}

namespace {

// The application changes process-wide settings (card size, language); each test restores them.
class AppRooms : public ::testing::Test {
 protected:
  void TearDown() override {
    components::SetCardSize(components::kCardSizeNormal);
    i18n::SetLanguage("en");
  }
};

bool WaitForGrid(const app::Application& app, const std::string& page) {
  return QTest::qWaitFor(
      [&] {
        SettleBackground();
        return app.DevicePage(page)->ShowsGrid() && !app.Store()->rooms().empty();
      },
      8000);
}

}  // namespace

TEST_F(AppRooms, TheChoicesSurviveARestart) {
  test::TempStorage storage;
  {
    app::Application app(storage);
    app.Show();
    app.showPage("dashboard");
    ASSERT_TRUE(WaitForGrid(app, "dashboard"));
    ui::DeviceCategoryPage* page = app.DevicePage("dashboard");
    QComboBox* rooms = page->RoomChoice();
    const int bagno = rooms->findText(QStringLiteral("Bagno"));
    ASSERT_GT(bagno, 0);
    rooms->setCurrentIndex(bagno);
    emit rooms->activated(bagno);
    EXPECT_EQ(Shown(*page->Model()), (IDs{"l4", "s2", "sec4"}));
    QComboBox* order = page->OrderChoice();
    order->setCurrentIndex(1);
    emit order->activated(1);
    EXPECT_EQ(Shown(*page->Model()), (IDs{"sec4", "l4", "s2"}));  // Allerta, Luce, Umidità
    ASSERT_TRUE(qt::FlushConfigWrites());
    SettleBackground();
  }
  auto [cfg, err] = config::Load(storage);
  ASSERT_FALSE(err.has_value());
  EXPECT_EQ(cfg.DashboardRoom, "Bagno");
  EXPECT_EQ(cfg.DashboardOrder, "name");

  app::Application again(storage);
  again.Show();
  again.showPage("dashboard");
  ASSERT_TRUE(WaitForGrid(again, "dashboard"));
  ui::DeviceCategoryPage* page = again.DevicePage("dashboard");
  EXPECT_EQ(page->RoomChoice()->currentText(), QStringLiteral("Bagno"));
  EXPECT_EQ(page->OrderChoice()->currentText(), QStringLiteral("Name"));
  EXPECT_EQ(Shown(*page->Model()), (IDs{"sec4", "l4", "s2"}));
  // Only the dashboard offers the choice.
  EXPECT_EQ(again.DevicePage("home")->RoomChoice(), nullptr);
}

// A Domoticz server's room plans, from its recorded answers, through the whole application.
TEST_F(AppRooms, TheDashboardOffersTheServersRoomPlans) {
  test::FakeDomoticz server;
  server.OnFile("type=command&param=getversion", "getversion.json");
  server.OnFile("type=command&param=getdevices&filter=all&used=true&order=[Order]&plan=0",
                "getdevices-all.json");
  server.OnFile("type=command&param=getplans&order=name&used=true", "getplans.json");
  test::TempStorage storage;
  config::AppConfig cfg;
  cfg.Backends = {test::LoopbackBackend("dz", "Casa", server.Port())};
  cfg.Backends[0].IsActive = true;
  cfg.DashboardRoom = "2";
  ASSERT_TRUE(cfg.Save(storage));

  app::Application app(storage);
  app.Show();
  app.showPage("dashboard");
  ASSERT_TRUE(WaitForGrid(app, "dashboard"));
  ui::DeviceCategoryPage* page = app.DevicePage("dashboard");
  QComboBox* rooms = page->RoomChoice();
  ASSERT_EQ(rooms->count(), 2);
  EXPECT_EQ(rooms->currentText(), QStringLiteral("Living Room"));
  EXPECT_EQ(Shown(*page->Model()), (IDs{"scene_1", "1", "2", "16", "43"}));
  EXPECT_EQ(app.Devices()->rowCount(), 54);
  // Plan 0 is no room: nothing offers it.
  EXPECT_EQ(rooms->findData(QStringLiteral("0")), -1);
  page->OpenSearch(QStringLiteral("living temp"));
  EXPECT_EQ(Shown(*page->Model()), IDs{"16"});  // Outside Temperature, in the Living Room plan
}

// Pictures for the README: the search in use and the room choice, over the demo devices.
TEST_F(AppRooms, Pictures) {
  test::TempStorage storage;
  app::Application app(storage);
  app.Show();
  app.showPage("dashboard");
  ASSERT_TRUE(WaitForGrid(app, "dashboard"));
  ui::DeviceCategoryPage* page = app.DevicePage("dashboard");
  page->Grid()->setFocus();
  // "ita" finds every "…ità" of the demo: the accents do not count.
  QTest::keyClicks(page->Grid(), QStringLiteral("ita"));
  QCoreApplication::processEvents();
  EXPECT_EQ(Shown(*page->Model()), (IDs{"r1", "s2", "s4", "w4", "w6"}));
  test::SaveScreenshot(app.Window(), QStringLiteral("search.png"));
  QTest::keyClick(page->SearchField(), Qt::Key_Escape);

  QComboBox* rooms = page->RoomChoice();
  const int kitchen = rooms->findText(QStringLiteral("Cucina"));
  ASSERT_GT(kitchen, 0);
  rooms->setCurrentIndex(kitchen);
  emit rooms->activated(kitchen);
  QCoreApplication::processEvents();
  test::SaveScreenshot(app.Window(), QStringLiteral("rooms.png"));
  ASSERT_TRUE(qt::FlushConfigWrites());
}
