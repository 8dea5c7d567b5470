// The card grid: the store's records as one model, a page's filter over it, the view that
// paints cards and tells which zone a tap hit, and the pictures of all demo cards in both themes
// and both card sizes.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTest>

#include <optional>

#include "backend/mock/mock_provider.h"
#include "components/card_grid.h"
#include "components/device_card_delegate.h"
#include "components/device_filter_model.h"
#include "components/device_list_model.h"
#include "look/theme.h"
#include "qt/device_store.h"
#include "ui/store_feeder.h"
#include "ui/ui_support.h"
#include "util/manual_clock.h"

using namespace velmo::core;
using namespace velmo::components;
using namespace velmo::look;
using velmo::qt::DeviceStore;
using velmo::test::StoreFeeder;

namespace {

Device Dev(std::string id, std::string status = "off", bool controllable = true) {
  Device d;
  d.ID = std::move(id);
  d.Name = "Device " + d.ID;
  d.Type = "light";
  d.Status = std::move(status);
  d.Controllable = controllable;
  return d;
}

std::vector<int> ChangedRows(const QSignalSpy& spy) {
  std::vector<int> rows;
  for (const auto& args : spy) {
    const auto from = args.at(0).value<QModelIndex>().row();
    const auto to = args.at(1).value<QModelIndex>().row();
    for (int r = from; r <= to; ++r)
      rows.push_back(r);
  }
  return rows;
}

// A shown card grid over the store, the way a device page holds one.
struct Grid {
  explicit Grid(std::vector<Device> devices, QSize size = QSize(1000, 700),
                const Clock& clock = SystemClock())
      : view(nullptr, clock) {
    feeder.Set(std::move(devices));
    tester = std::make_unique<QAbstractItemModelTester>(
        &cards, QAbstractItemModelTester::FailureReportingMode::Fatal);
    cards.setSourceModel(&model);
    view.SetCards(&cards);
    view.resize(size);
    view.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    settlePaints();
  }
  // Lets the view paint whatever it has pending.
  void settlePaints() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }
  void tap(int row, QPoint inCard) {
    const QRect r = view.visualRect(cards.index(row, 0));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, r.topLeft() + inCard);
  }
  DeviceCardDelegate* delegate() const { return view.Delegate(); }
  const DeviceCard& cardAt(int row) const {
    return *cards.index(row, 0).data(DeviceListModel::CardRole).value<DeviceCard*>();
  }

  DeviceStore store;
  StoreFeeder feeder{store};
  DeviceListModel model{&store};
  DeviceFilterModel cards{nullptr};
  std::unique_ptr<QAbstractItemModelTester> tester;
  CardGrid view;
};

}  // namespace

TEST(DeviceStore, ReportsOnlyTheRowsThatChanged) {
  DeviceStore store;
  StoreFeeder feeder(store);
  DeviceListModel model(&store);
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  feeder.Set({Dev("a"), Dev("b"), Dev("c"), Dev("d"), Dev("e")});
  ASSERT_EQ(model.rowCount(), 5);
  QSignalSpy spy(&model, &QAbstractItemModel::dataChanged);
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

  // Identical records: nothing to report.
  feeder.Set({Dev("a"), Dev("b"), Dev("c"), Dev("d"), Dev("e")});
  EXPECT_TRUE(spy.isEmpty());

  // "e" has a command on its way: it keeps what the command shows.
  Device eShown = Dev("e", "on");
  store.BeginCommand(eShown);
  spy.clear();
  feeder.Set({Dev("a"), Dev("b", "on"), Dev("c", "on"), Dev("d", "on"), Dev("e", "dim")});
  EXPECT_EQ(ChangedRows(spy), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(spy.size(), 1);  // neighbouring rows go out as one range
  EXPECT_EQ(model.DeviceAt(4).Status, "on");
  store.EndCommand("e");
  EXPECT_EQ(model.DeviceAt(4).Status, "dim");  // the server's record again
  EXPECT_EQ(resets.size(), 0);

  // Metadata is compared by content, not by pointer.
  spy.clear();
  Device m1 = Dev("a");
  m1.Metadata = std::make_shared<const Metadata>(Metadata{{"raw_status", std::string("Normal")}});
  feeder.Change({m1});
  Device m2 = m1;
  m2.Metadata = std::make_shared<const Metadata>(*m1.Metadata);
  feeder.Change({m2});
  m2.Metadata = std::make_shared<const Metadata>(Metadata{{"raw_status", std::string("Alert")}});
  feeder.Change({m2});
  EXPECT_EQ(ChangedRows(spy), (std::vector<int>{0, 0}));

  // A device that comes or goes resets the rows; the cards of those that stay keep their cache.
  const DeviceCard* before = &model.CardAt(1);
  feeder.Set({Dev("b", "on"), Dev("x")});
  EXPECT_EQ(resets.size(), 1);
  EXPECT_EQ(&model.CardAt(0), before);
  EXPECT_EQ(model.IndexByID("a"), -1);
  EXPECT_EQ(model.IndexByID("x"), 1);
}

TEST(DeviceStore, RolesFollowTheRecords) {
  DeviceStore store;
  StoreFeeder feeder(store);
  DeviceListModel model(&store);
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  feeder.Set({Dev("a", "on", true), Dev("b", "off", false)});

  const QModelIndex i = model.index(0);
  EXPECT_EQ(i.data(DeviceListModel::IDRole).toString(), QStringLiteral("a"));
  EXPECT_EQ(i.data(Qt::DisplayRole).toString(), QStringLiteral("Device a"));
  EXPECT_EQ(i.data(DeviceListModel::StateTextRole).toString(), QStringLiteral("On"));
  EXPECT_EQ(i.data(DeviceListModel::CardRole).value<DeviceCard*>(), &model.CardAt(0));
  EXPECT_EQ(i.data(DeviceListModel::DeviceRole).value<const Device*>(), &model.DeviceAt(0));

  // The security panel's state is every card's.
  QSignalSpy spy(&model, &QAbstractItemModel::dataChanged);
  Device panel = Dev("p", "on");
  panel.Type = "alarm_panel";
  panel.LastUpdate = Instant::FromCivil(2025, 11, 3, 10, 0, 0, TimeZoneKind::Local);
  panel.Metadata =
      std::make_shared<const Metadata>(Metadata{{"raw_status", std::string("Armed Away")}});
  feeder.Set({Dev("a", "on", true), Dev("b", "off", false), panel});
  EXPECT_TRUE(store.alarmActive());
  EXPECT_TRUE(model.CardAt(1).armedActive());
  EXPECT_TRUE(model.CardAt(1).armedSince().SameTime(panel.LastUpdate));
}

TEST(DeviceFilter, PassesOnChangesOfItsRowsAndNarrowsWhenOneComesOrGoes) {
  DeviceStore store;
  StoreFeeder feeder(store);
  DeviceListModel model(&store);
  DeviceFilterModel on([](const Device& d) { return d.Status == "on"; });
  on.setSourceModel(&model);
  QAbstractItemModelTester tester(&on, QAbstractItemModelTester::FailureReportingMode::Fatal);
  feeder.Set({Dev("a", "on"), Dev("b"), Dev("c", "on")});
  ASSERT_EQ(on.rowCount(), 2);
  QSignalSpy changed(&on, &QAbstractItemModel::dataChanged);
  QSignalSpy resets(&on, &QAbstractItemModel::modelReset);

  Device c = Dev("c", "on");
  c.Name = "renamed";
  feeder.Change({c});
  EXPECT_EQ(ChangedRows(changed), (std::vector<int>{1}));
  EXPECT_EQ(on.DeviceAt(1).Name, "renamed");
  feeder.Change({Dev("b", "dim")});  // not shown, still not: nothing to tell
  EXPECT_EQ(changed.size(), 1);
  EXPECT_EQ(resets.size(), 0);

  feeder.Change({Dev("b", "on")});  // comes in
  EXPECT_EQ(resets.size(), 1);
  EXPECT_EQ(on.RowOfID("b"), 1);
  EXPECT_EQ(on.KindCount(), 3);
}

TEST(DeviceGrid, ClicksOnCellsTellTheirZones) {
  velmo::look::ApplyTheme("light");
  std::vector<Device> devices{Dev("a"), Dev("b", "on"), Dev("c", "off", false)};
  Grid g(devices);
  g.view.SetFavoriteShown(true);
  std::vector<std::string> log;
  QObject::connect(&g.view, &CardGrid::tapped, [&](const QString& id, CardZone zone) {
    log.push_back((zone == CardZone::Favorite ? "favorite " : "tap ") + id.toStdString());
  });
  QObject::connect(&g.view, &CardGrid::historyRequested,
                   [&](const QString& id) { log.push_back("history " + id.toStdString()); });
  const int side = CardSize();
  g.tap(1, QPoint(side / 2, side / 3));
  g.tap(2, QPoint(side / 2, side / 3));  // not controllable
  g.tap(2, QPoint(side - 5, side - 5));
  g.tap(0, QPoint(5, side - 5));
  g.tap(0, QPoint(side / 2, side - 5));  // the band between the corners
  EXPECT_EQ(log, (std::vector<std::string>{"tap b", "history c", "favorite a"}));

  // A press on one card and a release on another is no tap.
  const QRect r0 = g.view.visualRect(g.cards.index(0, 0));
  const QRect r1 = g.view.visualRect(g.cards.index(1, 0));
  QTest::mousePress(g.view.viewport(), Qt::LeftButton, {}, r0.center());
  QTest::mouseRelease(g.view.viewport(), Qt::LeftButton, {}, r1.center());
  EXPECT_EQ(log.size(), 3u);
}

TEST(DeviceGrid, AnUnchangedRefreshPaintsNothing) {
  velmo::look::ApplyTheme("light");
  auto demo = velmo::mock::generateMockDevices();
  Grid g(demo);
  ASSERT_GT(g.delegate()->paintCount(), 0u);

  const uint64_t before = g.delegate()->paintCount();
  g.feeder.Set(demo);
  g.settlePaints();
  EXPECT_EQ(g.delegate()->paintCount(), before);

  // One changed device repaints its own cell, not the grid.
  demo[3].Status = "on";
  g.feeder.Set(demo);
  g.settlePaints();
  const uint64_t repainted = g.delegate()->paintCount() - before;
  EXPECT_GE(repainted, 1u);
  EXPECT_LT(repainted, 4u);
}

TEST(DeviceGrid, ACellRepaintedAloneIsPaintedWhole) {
  velmo::look::ApplyTheme("dark");
  Grid g(velmo::mock::generateMockDevices());
  QWidget* viewport = g.view.viewport();
  const QRect cell = g.view.visualRect(g.cards.index(3, 0));
  auto painted = [&](const QRegion& region, int times) {
    // Magenta stands for whatever an earlier frame left where the cell is painted.
    QImage img(viewport->size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::magenta);
    for (int i = 0; i < times; ++i)
      viewport->render(&img, region.boundingRect().topLeft(), region);
    return img.copy(cell);
  };
  // As a change repaints it (twice: a faded card must not darken over itself), and as part of
  // the whole grid: live, in the other theme, and faded.
  auto check = [&](const char* what) {
    SCOPED_TRACE(what);
    const QImage alone = painted(QRegion(cell), 2);
    EXPECT_EQ(alone, painted(QRegion(viewport->rect()), 1));
    // Outside the rounded corner: the grid's background.
    EXPECT_EQ(alone.pixelColor(0, 0), viewport->palette().color(viewport->backgroundRole()));
  };
  check("live cards");
  velmo::look::ApplyTheme("light");
  g.settlePaints();
  check("live cards, the theme changed");
  ConnectionStatus offline;
  offline.state = ConnectionStatus::State::Offline;
  offline.error = Error("unreachable");
  g.store.SetStatus(offline);
  g.settlePaints();
  check("last known cards");
}

TEST(DeviceGrid, CellsTakeTheCardSize) {
  SetCardSize(kCardSizeNormal);
  Grid g({Dev("a"), Dev("b")});
  EXPECT_EQ(g.view.visualRect(g.cards.index(0, 0)).size(), QSize(108, 108));
  SetCardSize(kCardSizeLarge);
  g.view.ApplyCardSize();
  g.settlePaints();
  EXPECT_EQ(g.view.visualRect(g.cards.index(1, 0)).size(), QSize(148, 148));
  SetCardSize(kCardSizeNormal);
  g.view.ApplyCardSize();
  EXPECT_EQ(g.view.visualRect(g.cards.index(1, 0)).size(), QSize(108, 108));
}

TEST(DeviceGrid, ColumnsSitInTheMiddleOfTheWidth) {
  SetCardSize(kCardSizeNormal);
  std::vector<Device> devices;
  for (int i = 0; i < 20; ++i)
    devices.push_back(Dev(std::to_string(i)));
  for (int width : {1000, 733, 480}) {
    SCOPED_TRACE(width);
    Grid g(devices, QSize(width, 700));
    CardGrid& view = g.view;
    const int x0 = view.viewport()->geometry().left();
    const QRect first = view.visualRect(g.cards.index(0, 0));
    int right = first.right();
    for (int i = 1; i < g.cards.rowCount(); ++i) {
      const QRect r = view.visualRect(g.cards.index(i, 0));
      if (r.top() == first.top()) right = std::max(right, r.right());
    }
    const int leftGap = x0 + first.left();
    const int rightGap = view.width() - (x0 + right + 1);
    EXPECT_NEAR(leftGap, rightGap, view.spacing() + 2);
  }
}

TEST(DeviceGrid, TheKeyboardsCardHasAFocusRingInBothThemes) {
  for (const char* theme : {"light", "dark"}) {
    SCOPED_TRACE(theme);
    velmo::look::ApplyTheme(theme);
    Grid g({Dev("a"), Dev("b")});
    const QModelIndex first = g.cards.index(0, 0);
    auto paint = [&](bool focused) {
      const QRect cell = g.view.visualRect(first);
      QImage img(cell.size(), QImage::Format_ARGB32);
      img.fill(Qt::transparent);
      QPainter p(&img);
      QStyleOptionViewItem option;
      option.rect = QRect(QPoint(0, 0), cell.size());
      if (focused) option.state |= QStyle::State_HasFocus;
      g.delegate()->paint(&p, option, first);
      return img;
    };
    const QImage plain = paint(false), ring = paint(true);
    EXPECT_NE(plain, ring);
    // The ring is the theme's focus colour, along the edge of the cell.
    const QImage::Format f = QImage::Format_RGB32;
    const QColor edge = ring.convertToFormat(f).pixelColor(ring.width() / 2, 1);
    QColor focus = velmo::look::ThemeColor(velmo::look::ColorName::Focus);
    focus.setAlpha(255);
    EXPECT_EQ(edge.rgb(), focus.rgb());
  }
  velmo::look::ApplyTheme("light");
}

// Pictures for a person to look at: every demo card, both themes, both sizes.
TEST(DeviceGrid, AllDemoCardsPictures) {
  ManualClock clock;
  const auto demo = velmo::mock::generateMockDevices(clock);
  ASSERT_EQ(demo.size(), 42u);
  for (const char* theme : {"light", "dark"}) {
    for (int side : {kCardSizeNormal, kCardSizeLarge}) {
      SCOPED_TRACE(testing::Message() << theme << " " << side);
      velmo::look::ApplyTheme(theme);
      SetCardSize(side);
      Grid g(demo, QSize(1000, 1400), clock);
      g.view.SetFavoriteShown(true);
      CardGrid& view = g.view;
      DeviceFilterModel& model = g.cards;
      // Just tall enough for every card, so that one picture shows them all.
      const QRect first = view.visualRect(model.index(0, 0));
      const QRect last = view.visualRect(model.index(model.rowCount() - 1, 0));
      view.resize(1000, last.bottom() + 1 + first.top());
      QCoreApplication::processEvents();

      // Every card has its full cell, inside the view, and no two overlap.
      QRegion seen;
      for (int i = 0; i < model.rowCount(); ++i) {
        const QRect r = view.visualRect(model.index(i, 0));
        EXPECT_EQ(r.size(), QSize(side, side));
        EXPECT_TRUE(view.viewport()->rect().contains(r)) << i;
        EXPECT_FALSE(seen.intersects(r)) << i;
        seen += r;
      }
      velmo::test::SaveScreenshot(
          &view, QStringLiteral("cards-%1-%2.png").arg(QString::fromLatin1(theme)).arg(side));

      // Every value reads on its card; accents that already read keep their exact colour.
      for (int i = 0; i < model.rowCount(); ++i) {
        const CardRenderState& r = g.cardAt(i).rendered();
        EXPECT_GE(ContrastRatio(r.valueInk, r.background), kCardTextContrast) << i;
        if (ContrastRatio(r.valueColor, r.background) >= kCardTextContrast) {
          EXPECT_EQ(r.valueInk, r.valueColor) << i;
        }
      }
    }
  }
  SetCardSize(kCardSizeNormal);
  velmo::look::ApplyTheme("light");
}

// The less common looks, for a person to check: an error card, armed panels, a sensor that moved
// since arming, a long value, a name of wide capitals, a device that never reported.
TEST(DeviceGrid, SpecialCardsPictures) {
  ManualClock clock;
  const Instant now = clock.Now();
  auto meta = [](const char* key, Value v) {
    return std::make_shared<const Metadata>(Metadata{{key, std::move(v)}});
  };
  std::vector<Device> cards;
  auto add = [&](std::string name, std::string type, std::string status) -> Device& {
    Device d;
    d.ID = "s" + std::to_string(cards.size());
    d.Name = std::move(name);
    d.Type = std::move(type);
    d.Status = std::move(status);
    d.LastUpdate = now.Add(-std::chrono::minutes(3));
    cards.push_back(d);
    return cards.back();
  };
  add("Sensore Rotto", "sensor", "error").Value = std::string("ERR: campo mancante");
  add("Allarme Casa", "alarm_panel", "on").Metadata = meta("raw_status", std::string("Armed Away"));
  add("Allarme Garage", "alarm_panel", "off").Metadata = meta("raw_status", std::string("Alert"));
  add("Movimento Sala", "sensor_motion", "off").LastUpdate = now.Add(std::chrono::minutes(1));
  Device& t = add("Temp. Cantina", "sensor_temp", "unknown");
  t.Value = 19.96;
  t.Unit = "°C";
  t.Metadata = meta("humidity", 64.5);
  add("WWWWWWWWWWWWW", "switch", "on");
  add("Mai Visto Dispositivo Lunghissimo", "sensor_door", "unknown").LastUpdate = Instant();
  for (const char* theme : {"light", "dark"}) {
    velmo::look::ApplyTheme(theme);
    // The security panel was armed just now.
    std::vector<Device> all = cards;
    all[1].LastUpdate = now;
    Grid g(all, QSize(8 * 115, 120), clock);
    g.view.SetFavoriteShown(true);
    CardGrid& view = g.view;
    velmo::test::SaveScreenshot(
        &view, QStringLiteral("cards-states-%1.png").arg(QString::fromLatin1(theme)));
    EXPECT_EQ(g.cardAt(0).rendered().value, QStringLiteral("ERROR"));
    EXPECT_EQ(g.cardAt(6).rendered().time, QString());
  }
  velmo::look::ApplyTheme("light");
}
