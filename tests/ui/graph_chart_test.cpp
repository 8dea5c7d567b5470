// The history dialog's chart: range buttons and keys ask for the right range, the chart shows
// the provider's series, the crosshair reports what is under it, and a failed load says so in
// the chart's place.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <mutex>

#include "backend/mock/mock_provider.h"
#include "components/graph_chart.h"
#include "components/history_dialog.h"
#include "look/theme.h"
#include "models/device_json.h"
#include "ui/ui_support.h"
#include "util/manual_clock.h"

using namespace velmo;
using namespace velmo::core;
using components::GraphChart;
using components::HistoryDialog;

namespace {

// The demo's series, with every range asked for written down; or a failure for every call.
class RecordingProvider : public mock::MockProvider {
 public:
  explicit RecordingProvider(const Clock& clock) : MockProvider(clock) {}
  Result<Graph> GetDeviceGraph(const Context& ctx, const Device& device,
                               GraphRange range) override {
    {
      std::lock_guard l(mu);
      asked.push_back(range);
    }
    if (fail) return Fail(ErrorKind::Timeout, "il server non risponde");
    return MockProvider::GetDeviceGraph(ctx, device, range);
  }
  std::vector<GraphRange> Asked() {
    std::lock_guard l(mu);
    return asked;
  }
  std::mutex mu;
  std::vector<GraphRange> asked;
  bool fail = false;
};

struct Fixture {
  ManualClock clock{Instant::FromCivil(2026, 12, 15, 9, 47, 0, TimeZoneKind::Local)};
  std::shared_ptr<RecordingProvider> provider = std::make_shared<RecordingProvider>(clock);
  ServicePtr service = test::ServiceOver(provider);
  QWidget window;

  QPointer<HistoryDialog> Open(const char* id) {
    auto device = provider->GetDevice(Context::Background(), id);
    EXPECT_TRUE(device);
    auto dialog = components::ShowHistoryDialog(&window, service, *device, clock);
    test::SettleBackground();
    return dialog;
  }
};

TEST(GraphDialog, RangeButtonsAndKeysAskForTheirRange) {
  Fixture f;
  auto dialog = f.Open("e1");  // a meter: day, week, month, year
  ASSERT_TRUE(dialog && dialog->chart());
  for (const char* name :
       {"graphRange_day", "graphRange_week", "graphRange_month", "graphRange_year"}) {
    ASSERT_NE(dialog->findChild<QPushButton*>(QString::fromLatin1(name)), nullptr) << name;
  }
  dialog->findChild<QPushButton*>(QStringLiteral("graphRange_month"))->click();
  test::SettleBackground();
  QTest::keyClick(dialog, Qt::Key_W);
  test::SettleBackground();
  QTest::keyClick(dialog, Qt::Key_Y);
  test::SettleBackground();
  EXPECT_EQ(f.provider->Asked(), (std::vector<GraphRange>{GraphRange::Day, GraphRange::Month,
                                                          GraphRange::Week, GraphRange::Year}));
  EXPECT_EQ(dialog->graphRange(), GraphRange::Year);
  EXPECT_TRUE(dialog->findChild<QPushButton*>(QStringLiteral("graphRange_year"))->isChecked());
  dialog->close();

  // A temperature sensor has no week: no button, and its key does nothing.
  auto temp = f.Open("s1");
  ASSERT_TRUE(temp);
  EXPECT_EQ(temp->findChild<QPushButton*>(QStringLiteral("graphRange_week")), nullptr);
  const size_t before = f.provider->Asked().size();
  QTest::keyClick(temp, Qt::Key_W);
  test::SettleBackground();
  EXPECT_EQ(f.provider->Asked().size(), before);
  temp->close();
}

TEST(GraphDialog, ChartHoldsTheProvidersSeriesAndTheirFigures) {
  Fixture f;
  auto dialog = f.Open("s1");
  ASSERT_TRUE(dialog && dialog->chart());
  auto device = f.provider->GetDevice(Context::Background(), "s1");
  auto expected =
      f.provider->MockProvider::GetDeviceGraph(Context::Background(), *device, GraphRange::Day);
  ASSERT_TRUE(expected);
  const Graph& shown = dialog->chart()->graph();
  ASSERT_EQ(shown.series.size(), 2u);  // temperature and humidity, two axes
  EXPECT_EQ(ToJson(shown), ToJson(*expected));
  EXPECT_TRUE(dialog->chart()->message().isEmpty());
  const QString stats = dialog->findChild<QLabel*>(QStringLiteral("graphStats"))->text();
  EXPECT_TRUE(stats.contains(components::formatGraphValue(*expected->series[0].max, "°C")))
      << stats.toStdString();
  dialog->close();
}

TEST(GraphDialog, FailedLoadShowsItsMessageInTheChart) {
  Fixture f;
  f.provider->fail = true;
  auto dialog = f.Open("s1");
  ASSERT_TRUE(dialog && dialog->chart());
  EXPECT_TRUE(dialog->chart()->message().contains(QStringLiteral("il server non risponde")));
  EXPECT_TRUE(dialog->chart()->graph().series.empty());
  // The rest of the dialog is there and usable.
  EXPECT_TRUE(dialog->isVisible());
  dialog->close();
}

TEST(GraphChartWidget, CrosshairReportsTheValueUnderIt) {
  GraphChart chart;
  chart.resize(312, 200);  // a plot 200 pixels wide, from x = 56
  Graph g;
  GraphSeries s;
  s.key = graphkey::kTemperature;
  s.unit = "°C";
  const int64_t t0 = 1'800'000'000;
  s.points = {{t0, 18.25}, {t0 + 100, 21.5}, {t0 + 200, 19.75}};
  g.series.push_back(s);
  FillGraphStats(g);
  chart.setGraph(g);
  chart.show();
  QString reported;
  QObject::connect(&chart, &GraphChart::crosshairMoved, [&](const QString& t) { reported = t; });

  QTest::mouseMove(&chart, QPoint(56 + 104, 100));  // nearest: the middle reading
  EXPECT_EQ(chart.crosshairIndex(), 1);
  EXPECT_TRUE(reported.contains(QStringLiteral("21.5 °C"))) << reported.toStdString();
  EXPECT_TRUE(
      reported.contains(QDateTime::fromSecsSinceEpoch(t0 + 100).toString(QStringLiteral("HH:mm"))));
  QTest::keyClick(&chart, Qt::Key_Right);
  EXPECT_EQ(chart.crosshairIndex(), 2);
  EXPECT_TRUE(chart.crosshairText().contains(QStringLiteral("19.75 °C")));
  QTest::keyClick(&chart, Qt::Key_Home);
  EXPECT_TRUE(chart.crosshairText().contains(QStringLiteral("18.25 °C")));
}

}  // namespace

namespace {

// Pictures for the README: a day of temperature and humidity, a month of energy bars, in both
// themes (written into the build folder).
TEST(GraphDialog, Screenshots) {
  for (const char* theme : {"light", "dark"}) {
    look::ApplyTheme(theme);
    Fixture f;
    auto temp = f.Open("s1");
    ASSERT_TRUE(temp);
    temp->resize(640, 560);
    QTest::mouseMove(temp->chart(), QPoint(temp->chart()->width() * 2 / 3, 80));
    test::SaveScreenshot(temp, QStringLiteral("graph-temp-%1.png").arg(QLatin1String(theme)));
    temp->close();
    auto energy = f.Open("e1");
    ASSERT_TRUE(energy);
    energy->resize(640, 560);
    energy->LoadGraph(GraphRange::Month);
    test::SettleBackground();
    test::SaveScreenshot(energy, QStringLiteral("graph-energy-%1.png").arg(QLatin1String(theme)));
    energy->close();
  }
  look::ApplyTheme("light");
}

}  // namespace
