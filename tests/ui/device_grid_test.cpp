// The card grid: the model of held devices, the delegate that paints and taps cards, and the
// pictures of all demo cards in both themes and both card sizes.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTest>

#include <optional>

#include "backend/mock/mock_provider.h"
#include "components/device_card_delegate.h"
#include "components/device_list_model.h"
#include "look/theme.h"
#include "ui/ui_support.h"
#include "util/manual_clock.h"

using namespace velmo::core;
using namespace velmo::components;
using namespace velmo::look;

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

// A shown card grid over a model, the way a device page holds one.
struct Grid {
  explicit Grid(std::vector<Device> devices, QSize size = QSize(1000, 700)) {
    tester = std::make_unique<QAbstractItemModelTester>(
        &model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.SetDevices(std::move(devices));
    delegate = SetupCardView(&view, &model);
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
    const QRect r = view.visualRect(model.index(row));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, r.topLeft() + inCard);
  }

  DeviceListModel model;
  std::unique_ptr<QAbstractItemModelTester> tester;
  QListView view;
  DeviceCardDelegate* delegate = nullptr;
};

}  // namespace

TEST(DeviceListModel, RefreshReplacesHeldRecordsAndReportsOnlyChangedRows) {
  DeviceListModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  model.SetDevices({Dev("a"), Dev("b"), Dev("c"), Dev("d"), Dev("e")});
  QSignalSpy spy(&model, &QAbstractItemModel::dataChanged);

  // Identical records: nothing to report.
  EXPECT_EQ(model.ApplyRefresh({Dev("a"), Dev("b"), Dev("c"), Dev("d"), Dev("e")}), 0);
  EXPECT_TRUE(spy.isEmpty());

  Device b2 = Dev("b", "on");
  Device c2 = Dev("c", "on");
  Device dFirst = Dev("d", "on");
  Device dLast = Dev("d");
  dLast.Name = "later duplicate";
  Device e2 = Dev("e", "on");
  // "a" is missing, "x" is new, "e" has a command in flight, "d" comes twice.
  const int changed =
      model.ApplyRefresh({b2, Dev("x", "on"), c2, dFirst, dLast, e2}, {std::string("e")});
  EXPECT_EQ(changed, 3);
  EXPECT_EQ(ChangedRows(spy), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(spy.size(), 1);  // neighbouring rows go out as one range
  ASSERT_EQ(model.size(), 5);
  EXPECT_EQ(model.DeviceAt(0).Status, "off");  // missing from the result: kept
  EXPECT_EQ(model.DeviceAt(1).Status, "on");
  EXPECT_EQ(model.DeviceAt(3).Name, "later duplicate");
  EXPECT_EQ(model.DeviceAt(4).Status, "off");  // pending: left alone
  EXPECT_EQ(model.IndexByID("x"), -1);         // new devices wait for a full load

  // Metadata is compared by content, not by pointer.
  spy.clear();
  Device m1 = Dev("a");
  m1.Metadata = std::make_shared<const Metadata>(Metadata{{"raw_status", std::string("Normal")}});
  ASSERT_TRUE(model.ReplaceAt(0, m1));
  Device m2 = m1;
  m2.Metadata = std::make_shared<const Metadata>(*m1.Metadata);
  EXPECT_FALSE(model.ReplaceByID(m2));
  m2.Metadata = std::make_shared<const Metadata>(Metadata{{"raw_status", std::string("Alert")}});
  EXPECT_TRUE(model.ReplaceByID(m2));
  EXPECT_EQ(ChangedRows(spy), (std::vector<int>{0, 0}));
  EXPECT_FALSE(model.ReplaceByID(Dev("nobody")));
}

TEST(DeviceListModel, RolesAndActionsFollowTheRecords) {
  DeviceListModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  model.SetDevices({Dev("a", "on", true), Dev("b", "off", false)});
  int taps = 0;
  model.SetActions([&](const Device&) { ++taps; }, {}, {});
  EXPECT_TRUE(model.CardAt(0).hasTapAction());
  EXPECT_FALSE(model.CardAt(1).hasTapAction());
  EXPECT_FALSE(model.CardAt(0).hasFavoriteAction());

  // A device that becomes controllable takes the tap action on replacement.
  model.ReplaceAt(1, Dev("b", "off", true));
  EXPECT_TRUE(model.CardAt(1).hasTapAction());

  const QModelIndex i = model.index(0);
  EXPECT_EQ(i.data(DeviceListModel::IDRole).toString(), QStringLiteral("a"));
  EXPECT_EQ(i.data(Qt::DisplayRole).toString(), QStringLiteral("Device a"));
  EXPECT_EQ(i.data(DeviceListModel::StateTextRole).toString(), QStringLiteral("On"));
  EXPECT_EQ(i.data(DeviceListModel::CardRole).value<const DeviceCard*>(), &model.CardAt(0));

  QSignalSpy spy(&model, &QAbstractItemModel::dataChanged);
  model.SetAlarmContext(false, Instant());  // unchanged: no repaint
  EXPECT_TRUE(spy.isEmpty());
  model.SetAlarmContext(true, Instant::FromCivil(2025, 11, 3, 10, 0, 0, TimeZoneKind::Local));
  EXPECT_EQ(ChangedRows(spy), (std::vector<int>{0, 1}));
  EXPECT_TRUE(model.CardAt(1).armedActive());
}

TEST(DeviceGrid, ClicksOnCellsReachTheirCardsZones) {
  velmo::look::ApplyTheme("light");
  std::vector<Device> devices{Dev("a"), Dev("b", "on"), Dev("c", "off", false)};
  Grid g(devices);
  std::vector<std::string> log;
  g.model.SetActions([&](const Device& d) { log.push_back("tap " + d.ID); },
                     [&](const Device& d) { log.push_back("history " + d.ID); },
                     [&](const Device& d) { log.push_back("favorite " + d.ID); });
  const int side = CardSize();
  g.tap(1, QPoint(side / 2, side / 3));
  g.tap(2, QPoint(side / 2, side / 3));  // not controllable
  g.tap(2, QPoint(side - 5, side - 5));
  g.tap(0, QPoint(5, side - 5));
  g.tap(0, QPoint(side / 2, side - 5));  // the band between the corners
  EXPECT_EQ(log, (std::vector<std::string>{"tap b", "history c", "favorite a"}));

  // A press on one card and a release on another is no tap.
  const QRect r0 = g.view.visualRect(g.model.index(0));
  const QRect r1 = g.view.visualRect(g.model.index(1));
  QTest::mousePress(g.view.viewport(), Qt::LeftButton, {}, r0.center());
  QTest::mouseRelease(g.view.viewport(), Qt::LeftButton, {}, r1.center());
  EXPECT_EQ(log.size(), 3u);
}

TEST(DeviceGrid, AnUnchangedRefreshPaintsNothing) {
  velmo::look::ApplyTheme("light");
  auto demo = velmo::mock::generateMockDevices();
  Grid g(demo);
  ASSERT_GT(g.delegate->paintCount(), 0u);

  const uint64_t before = g.delegate->paintCount();
  EXPECT_EQ(g.model.ApplyRefresh(demo), 0);
  g.settlePaints();
  EXPECT_EQ(g.delegate->paintCount(), before);

  // One changed device repaints its own cell, not the grid.
  demo[3].Status = "on";
  EXPECT_EQ(g.model.ApplyRefresh(demo), 1);
  g.settlePaints();
  const uint64_t repainted = g.delegate->paintCount() - before;
  EXPECT_GE(repainted, 1u);
  EXPECT_LT(repainted, 4u);
}

TEST(DeviceGrid, CellsTakeTheCardSize) {
  SetCardSize(kCardSizeNormal);
  Grid g({Dev("a"), Dev("b")});
  EXPECT_EQ(g.view.visualRect(g.model.index(0)).size(), QSize(108, 108));
  SetCardSize(kCardSizeLarge);
  ApplyCardSize(&g.view);
  g.settlePaints();
  EXPECT_EQ(g.view.visualRect(g.model.index(1)).size(), QSize(148, 148));
  SetCardSize(kCardSizeNormal);
  ApplyCardSize(&g.view);
  EXPECT_EQ(g.view.visualRect(g.model.index(1)).size(), QSize(108, 108));
}

TEST(DeviceGrid, ColumnsSitInTheMiddleOfTheWidth) {
  SetCardSize(kCardSizeNormal);
  DeviceListModel model;
  std::vector<Device> devices;
  for (int i = 0; i < 20; ++i)
    devices.push_back(Dev(std::to_string(i)));
  model.SetDevices(devices);
  for (int width : {1000, 733, 480}) {
    SCOPED_TRACE(width);
    CardGrid view;
    SetupCardView(&view, &model);
    view.resize(width, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QCoreApplication::processEvents();
    const int x0 = view.viewport()->geometry().left();
    const QRect first = view.visualRect(model.index(0));
    int right = first.right();
    for (int i = 1; i < model.rowCount(); ++i) {
      const QRect r = view.visualRect(model.index(i));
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
    const QModelIndex first = g.model.index(0);
    auto paint = [&](bool focused) {
      const QRect cell = g.view.visualRect(first);
      QImage img(cell.size(), QImage::Format_ARGB32);
      img.fill(Qt::transparent);
      QPainter p(&img);
      QStyleOptionViewItem option;
      option.rect = QRect(QPoint(0, 0), cell.size());
      if (focused) option.state |= QStyle::State_HasFocus;
      g.delegate->paint(&p, option, first);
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
      DeviceListModel model;
      model.SetDevices(demo);
      model.SetActions([](const Device&) {}, [](const Device&) {}, [](const Device&) {});
      QListView view;
      SetupCardView(&view, &model, clock);
      view.resize(1000, 1400);
      view.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
      // Just tall enough for every card, so that one picture shows them all.
      const QRect first = view.visualRect(model.index(0));
      const QRect last = view.visualRect(model.index(model.size() - 1));
      view.resize(1000, last.bottom() + 1 + first.top());
      QCoreApplication::processEvents();

      // Every card has its full cell, inside the view, and no two overlap.
      QRegion seen;
      for (int i = 0; i < model.size(); ++i) {
        const QRect r = view.visualRect(model.index(i));
        EXPECT_EQ(r.size(), QSize(side, side));
        EXPECT_TRUE(view.viewport()->rect().contains(r)) << i;
        EXPECT_FALSE(seen.intersects(r)) << i;
        seen += r;
      }
      velmo::test::SaveScreenshot(
          &view, QStringLiteral("cards-%1-%2.png").arg(QString::fromLatin1(theme)).arg(side));

      // Every value reads on its card; accents that already read keep their exact colour.
      for (int i = 0; i < model.size(); ++i) {
        const CardRenderState& r = model.CardAt(i).rendered();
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
    DeviceListModel model;
    model.SetDevices(cards);
    model.SetAlarmContext(true, now);
    model.SetActions([](const Device&) {}, [](const Device&) {}, [](const Device&) {});
    QListView view;
    SetupCardView(&view, &model, clock);
    view.resize(8 * 115, 120);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    velmo::test::SaveScreenshot(
        &view, QStringLiteral("cards-states-%1.png").arg(QString::fromLatin1(theme)));
    EXPECT_EQ(model.CardAt(0).rendered().value, QStringLiteral("ERROR"));
    EXPECT_EQ(model.CardAt(6).rendered().time, QString());
  }
  velmo::look::ApplyTheme("light");
}
