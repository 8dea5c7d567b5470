// The history chart: how long a graph takes from its answer to a painted chart (a year of days,
// a day of five-minute readings), a 10,000-point redraw, and the memory the history dialog adds
// to the window's. Run: build/bench/bench_graph (offscreen platform).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "app/application.h"
#include "backend/manager.h"
#include "backend/mock/mock_provider.h"
#include "backend/service.h"
#include "components/device_list_model.h"
#include "components/graph_chart.h"
#include "components/history_dialog.h"
#include "look/theme.h"
#include "qt/background.h"
#include "support/temp_storage.h"
#include "ui/pages/device_page.h"

using namespace velmo;

namespace {

core::Graph Series(int n, int64_t step, core::GraphStyle style) {
  core::Graph g;
  core::GraphSeries s;
  s.key = style == core::GraphStyle::Bars ? core::graphkey::kUsage : core::graphkey::kTemperature;
  s.unit = style == core::GraphStyle::Bars ? "kWh" : "°C";
  s.style = style;
  for (int i = 0; i < n; ++i)
    s.points.push_back({1'780'000'000 + i * step, 18 + 4 * std::sin(i / 40.0) + (i % 7) * 0.1});
  g.series.push_back(std::move(s));
  core::FillGraphStats(g);
  return g;
}

// setGraph and one paint of the whole chart: what happens between the answer and the frame.
void Show(benchmark::State& state, const core::Graph& g) {
  components::GraphChart chart;
  chart.resize(620, 260);
  QImage image(chart.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    chart.setGraph(g);
    chart.render(&image);
  }
}

void BM_YearOfDays(benchmark::State& state) {
  Show(state, Series(366, 86400, core::GraphStyle::Line));
}
void BM_DayOf5Minutes(benchmark::State& state) {
  Show(state, Series(288, 300, core::GraphStyle::Line));
}
void BM_MonthOfBars(benchmark::State& state) {
  Show(state, Series(32, 86400, core::GraphStyle::Bars));
}
// A redraw only: the graph is already laid out.
void BM_Redraw10000(benchmark::State& state) {
  components::GraphChart chart;
  chart.resize(620, 260);
  chart.setGraph(Series(10000, 60, core::GraphStyle::Line));
  QImage image(chart.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state)
    chart.render(&image);
}
BENCHMARK(BM_YearOfDays)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DayOf5Minutes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonthOfBars)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Redraw10000)->Unit(benchmark::kMillisecond);

long RssKiB() {
  std::ifstream f("/proc/self/statm");
  long pages = 0, resident = 0;
  f >> pages >> resident;
  return resident * 4;
}

// Lets the workers finish and the window take what they posted.
void Settle() {
  for (int i = 0; i < 5; ++i) {
    qt::BackgroundPool().waitForDone();
    QCoreApplication::processEvents();
  }
}

// Resident memory before and with the history dialog of `device` open over `window` (its chart
// drawn, the events listed), at the first opening and at a later one.
void MeasureOpenings(QWidget* window, const core::ServicePtr& service, const core::Device& device,
                     const char* over) {
  for (const char* which : {"first", "second"}) {
    const long before = RssKiB();
    auto dialog = components::ShowHistoryDialog(window, service, device);
    Settle();
    dialog->repaint();
    Settle();
    const long open = RssKiB();
    dialog->close();
    Settle();
    std::printf(
        "history dialog%s, %s opening: window %ld KiB, with the dialog open %ld KiB (+%ld KiB)\n",
        over, which, before, open, open - before);
  }
}

// Over the application's window (the demo, its temperature page shown), with its first sensor:
// what a user's first and later openings cost.
void AppDialogMemory() {
  test::TempStorage storage;
  app::Application app(storage);
  app.Show();
  auto shown = [&](const char* page) {
    for (int i = 0; i < 500 && !app.DevicePage(page)->ShowsGrid(); ++i) {
      Settle();
      QThread::msleep(10);
    }
    return app.DevicePage(page)->ShowsGrid();
  };
  if (!shown("home")) return;
  app.showPage("temperatures");
  if (!shown("temperatures")) return;
  Settle();
  const core::Device device = app.DevicePage("temperatures")->Model()->DeviceAt(0);
  MeasureOpenings(app.Window(), app.GetService(), device, " over the application's window");
}

// Over a bare window that never drew anything: there the first opening also loads what any first
// dialog loads (fonts' glyphs, worker threads).
void DialogMemory() {
  auto provider = std::make_shared<mock::MockProvider>();
  auto manager = core::NewManager();
  (void)manager->RegisterProvider("demo", provider);
  (void)manager->SetActiveProvider("demo");
  (void)provider->Connect(core::Context::Background());
  auto service = core::NewService(manager);
  QWidget window;
  window.resize(1000, 700);
  window.show();
  auto device = *provider->GetDevice(core::Context::Background(), "s1");
  Settle();
  MeasureOpenings(&window, service, device, "");
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  look::ApplyTheme("light");
  AppDialogMemory();
  DialogMemory();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
