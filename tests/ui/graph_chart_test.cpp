// The history dialog's chart: range buttons and keys ask for the right range, the chart shows
// the provider's series, the crosshair reports what is under it, and a failed load says so in
// the chart's place.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "backend/mock/mock_provider.h"
#include "components/graph_chart.h"
#include "components/history_dialog.h"
#include "i18n/registry.h"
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

// Axes read at round values: steps of 1, 2, 2.5 or 5 times a power of ten, times at whole
// hours, at midnights and at first days of months.
TEST(GraphChartAxes, TicksFallOnRoundValues) {
  const struct {
    double span;
    int ticks;
    double want;
  } steps[] = {{7.17, 4, 2}, {21.88, 4, 10}, {10, 4, 2.5}, {0.9, 4, 0.25}, {87.5, 4, 25},
               {4, 4, 1},    {1000, 4, 250}, {3.2, 4, 1},  {160, 4, 50},   {0, 4, 1}};
  for (const auto& c : steps) {
    EXPECT_DOUBLE_EQ(components::niceStep(c.span, c.ticks), c.want) << c.span;
  }
  // Times: local wall-clock hours, midnights, first days of months; never past `most` by much.
  const int64_t start = QDateTime(QDate(2026, 8, 3), QTime(7, 18, 41)).toSecsSinceEpoch();
  const struct {
    GraphRange range;
    int64_t span;
    int most;
  } times[] = {{GraphRange::Day, 86400, 6},        {GraphRange::Day, 86400, 12},
               {GraphRange::Week, 7 * 86400, 7},   {GraphRange::Month, 31 * 86400, 5},
               {GraphRange::Year, 366 * 86400, 6}, {GraphRange::Year, 366 * 86400, 12}};
  for (const auto& c : times) {
    SCOPED_TRACE(static_cast<int>(c.range));
    const auto ticks = components::timeTicks(c.range, start, start + c.span, c.most);
    ASSERT_GE(ticks.size(), 2u);
    EXPECT_LE(ticks.size(), static_cast<size_t>(c.most) + 1);
    for (int64_t t : ticks) {
      const QDateTime at = QDateTime::fromSecsSinceEpoch(t);
      EXPECT_TRUE(t >= start && t <= start + c.span);
      EXPECT_EQ(at.time().minute(), 0) << at.toString().toStdString();
      EXPECT_EQ(at.time().second(), 0);
      if (c.range != GraphRange::Day) {
        EXPECT_EQ(at.time().hour(), 0);
      }
      if (c.range == GraphRange::Year) {
        EXPECT_EQ(at.date().day(), 1);
      }
    }
  }
  // A year's months carry the year in full, in the language's words.
  const int64_t december = QDateTime(QDate(2025, 12, 1), QTime(0, 0)).toSecsSinceEpoch();
  EXPECT_EQ(components::timeTickText(GraphRange::Year, december), QStringLiteral("Dec 2025"));
  i18n::SetLanguage("it");
  EXPECT_EQ(components::timeTickText(GraphRange::Year, december), QStringLiteral("dic 2025"));
  EXPECT_EQ(components::formatGraphValue(19.75, "°C"), QStringLiteral("19,75 °C"));
  i18n::SetLanguage("en");
}

// One series over `range` on a chart of a usual size, shown.
void ShowOn(GraphChart& chart, GraphRange range, GraphSeries series) {
  Graph g;
  g.range = range;
  g.series.push_back(std::move(series));
  FillGraphStats(g);
  chart.resize(600, 300);
  chart.setGraph(g);
  chart.show();
}

// The numbers the chart's value axis is labelled with, lowest first.
std::vector<double> AxisValues(const GraphChart& chart) {
  std::vector<double> values;
  for (const QString& text : chart.axisTexts()) {
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (ok) values.push_back(v);
  }
  return values;
}

// A month of temperatures: each day's lowest..highest as a band, the average as the line; the
// axis holds the band, and the crosshair names the day's range.
TEST(GraphChartWidget, TheBandOfEachDayIsOnTheChart) {
  GraphSeries s = NewSeries(graphkey::kTemperature, "°C", GraphStyle::Line);
  const int64_t t0 = QDateTime(QDate(2026, 1, 1), QTime(0, 0)).toSecsSinceEpoch();
  for (int day = 0; day < 31; ++day) {
    const int64_t t = t0 + day * 86400;
    s.points.push_back({t, 10.0 + day % 3});
    s.band.push_back({t, 3.1 + day % 3, 17.4 + day % 3});
  }
  GraphChart chart;
  ShowOn(chart, GraphRange::Month, std::move(s));
  // The values on the axis are round, and reach below the lowest and above the highest.
  const std::vector<double> values = AxisValues(chart);
  ASSERT_GE(values.size(), 3u);
  EXPECT_LE(values.front(), 3.1);
  EXPECT_GE(values.back(), 19.4);
  const double step = values[1] - values[0];
  for (double v : values)
    EXPECT_NEAR(std::remainder(v, step), 0, 1e-9) << v;
  chart.setCrosshairAtX(56 + 2);
  EXPECT_EQ(chart.crosshairIndex(), 0);
  EXPECT_TRUE(chart.crosshairText().contains(QStringLiteral("10 °C (3.1 – 17.4 °C)")))
      << chart.crosshairText().toStdString();
  EXPECT_TRUE(chart.crosshairText().contains(QStringLiteral("2026")));
}

// Bars of nothing but zeros (just after midnight, nothing used yet): the axis goes from 0 up.
TEST(GraphChartWidget, BarsOfZerosHaveAnAxisFromZero) {
  GraphSeries s = NewSeries(graphkey::kUsage, "kWh", GraphStyle::Bars);
  const int64_t t0 = QDateTime(QDate(2026, 1, 1), QTime(0, 0)).toSecsSinceEpoch();
  s.points = {{t0, 0.0}, {t0 + 3600, 0.0}};
  GraphChart chart;
  ShowOn(chart, GraphRange::Day, std::move(s));
  const std::vector<double> values = AxisValues(chart);
  ASSERT_GE(values.size(), 2u);
  EXPECT_EQ(*std::ranges::min_element(values), 0.0);
  EXPECT_GT(*std::ranges::max_element(values), 0.0);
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
    // A month and a year of an outdoor temperature: the days' bands round their averages.
    auto outdoor = f.Open("s3");
    ASSERT_TRUE(outdoor);
    outdoor->resize(640, 560);
    for (GraphRange range : {GraphRange::Month, GraphRange::Year}) {
      outdoor->chart()->setFocus();
      outdoor->LoadGraph(range);
      test::SettleBackground();
      QTest::mouseMove(outdoor->chart(), QPoint(outdoor->chart()->width() / 2, 80));
      test::SaveScreenshot(
          outdoor, QStringLiteral("graph-temp-%1-%2.png")
                       .arg(QLatin1String(GraphRangeName(range).data()), QLatin1String(theme)));
    }
    outdoor->close();
  }
  look::ApplyTheme("light");
}

}  // namespace
