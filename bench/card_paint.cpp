// Painting the device card grid: a full repaint of a 1000 x 700 grid with warm caches, the same
// after a theme change (every card drawn anew, icons rendered again), and a refresh in which no
// device, or one device, changed.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>

#include <cstdlib>
#include <string>
#include <vector>

#include "components/device_card_delegate.h"
#include "components/device_list_model.h"
#include "look/icons.h"
#include "look/theme.h"
#include "support/bench_provider.h"

using namespace velmo::core;
using namespace velmo::components;
using namespace velmo::look;

namespace {

struct Page {
  explicit Page(int side) {
    SetCardSize(side);
    // 1,000 devices; only the visible cells are ever painted.
    devices = velmo::bench::ScaledDevices(1000);
    model.SetDevices(devices);
    model.SetActions([](const Device&) {}, [](const Device&) {}, [](const Device&) {});
    delegate = SetupCardView(&view, &model);
    view.resize(1000, 700);
    view.show();
    QCoreApplication::processEvents();
    view.viewport()->repaint();  // warms every cache of the visible cards
  }
  ~Page() { SetCardSize(kCardSizeNormal); }

  int visibleCells() const {
    int n = 0;
    for (int i = 0; i < model.size(); ++i) {
      if (view.viewport()->rect().intersects(view.visualRect(model.index(i)))) ++n;
    }
    return n;
  }

  std::vector<Device> devices;
  DeviceListModel model;
  QListView view;
  DeviceCardDelegate* delegate = nullptr;
};

void BM_FullRepaintWarm(benchmark::State& state) {
  Page page(static_cast<int>(state.range(0)));
  const uint64_t before = page.delegate->paintCount();
  for (auto _ : state)
    page.view.viewport()->repaint();
  state.counters["visible_cards"] = page.visibleCells();
  state.counters["cards_per_repaint"] = static_cast<double>(page.delegate->paintCount() - before) /
                                        static_cast<double>(state.iterations());
}
BENCHMARK(BM_FullRepaintWarm)
    ->Arg(kCardSizeNormal)
    ->Arg(kCardSizeLarge)
    ->Unit(benchmark::kMillisecond);

// Every visible card draws in full and every icon is rendered from its SVG again.
void BM_RepaintAfterThemeChange(benchmark::State& state) {
  Page page(kCardSizeNormal);
  for (auto _ : state) {
    NotifyThemeChanged();
    page.view.viewport()->repaint();
  }
}
BENCHMARK(BM_RepaintAfterThemeChange)->Unit(benchmark::kMillisecond);

// A periodic refresh whose result equals the held list: no row is reported, nothing is painted.
void BM_RefreshNoChange(benchmark::State& state) {
  Page page(kCardSizeNormal);
  const uint64_t before = page.delegate->paintCount();
  int changed = 0;
  for (auto _ : state) {
    changed += page.model.ApplyRefresh(page.devices);
    QCoreApplication::processEvents();
  }
  state.counters["rows_changed"] = changed;
  state.counters["cards_painted"] = static_cast<double>(page.delegate->paintCount() - before);
}
BENCHMARK(BM_RefreshNoChange)->Unit(benchmark::kMicrosecond);

// A refresh in which one visible device changed: one cell is painted again.
void BM_RefreshOneChanged(benchmark::State& state) {
  Page page(kCardSizeNormal);
  const uint64_t before = page.delegate->paintCount();
  for (auto _ : state) {
    page.devices[3].Status = page.devices[3].Status == "on" ? "off" : "on";
    page.model.ApplyRefresh(page.devices);
    QCoreApplication::processEvents();
  }
  state.counters["cards_per_refresh"] = static_cast<double>(page.delegate->paintCount() - before) /
                                        static_cast<double>(state.iterations());
}
BENCHMARK(BM_RefreshOneChanged)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  velmo::look::ApplyTheme("light");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
