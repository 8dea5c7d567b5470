// Painting the device card grid: a full repaint of a 1000 x 700 grid with warm caches, the same
// after a theme change (every card drawn anew, icons rendered again), and a refresh in which no
// device, or one device, changed.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <string>
#include <vector>

#include "components/card_grid.h"
#include "components/device_card_delegate.h"
#include "components/device_filter_model.h"
#include "components/device_list_model.h"
#include "look/accent.h"
#include "look/device_icons.h"
#include "look/icon_cache.h"
#include "look/theme.h"
#include "qt/device_store.h"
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
    Tell(true);
    cards.setSourceModel(&model);
    view.SetCards(&cards);
    view.SetFavoriteShown(true);
    view.resize(1000, 700);
    view.show();
    QCoreApplication::processEvents();
    view.viewport()->repaint();  // warms every cache of the visible cards
  }
  ~Page() { SetCardSize(kCardSizeNormal); }

  // The feed tells the store the whole list (read again: the same devices).
  void Tell(bool first = false) {
    FeedChange c;
    c.version = ++version;
    c.whole = true;
    c.structural = first;
    c.all = std::make_shared<const std::vector<Device>>(devices);
    store.Take(std::move(c));
  }

  int visibleCells() const {
    int n = 0;
    for (int i = 0; i < cards.rowCount(); ++i) {
      if (view.viewport()->rect().intersects(view.visualRect(cards.index(i, 0)))) ++n;
    }
    return n;
  }
  DeviceCardDelegate* delegate() const { return view.Delegate(); }

  std::vector<Device> devices;
  uint64_t version = 0;
  velmo::qt::DeviceStore store;
  DeviceListModel model{&store};
  DeviceFilterModel cards{nullptr};
  CardGrid view;
};

void BM_FullRepaintWarm(benchmark::State& state) {
  Page page(static_cast<int>(state.range(0)));
  const uint64_t before = page.delegate()->paintCount();
  for (auto _ : state)
    page.view.viewport()->repaint();
  state.counters["visible_cards"] = page.visibleCells();
  state.counters["cards_per_repaint"] =
      static_cast<double>(page.delegate()->paintCount() - before) /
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

// A whole read whose result equals the held list: no row is reported, nothing is painted.
void BM_RefreshNoChange(benchmark::State& state) {
  Page page(kCardSizeNormal);
  const uint64_t before = page.delegate()->paintCount();
  for (auto _ : state) {
    page.Tell();
    QCoreApplication::processEvents();
  }
  state.counters["cards_painted"] = static_cast<double>(page.delegate()->paintCount() - before);
}
BENCHMARK(BM_RefreshNoChange)->Unit(benchmark::kMicrosecond);

// A whole read in which one visible device changed: one cell is painted again.
void BM_RefreshOneChanged(benchmark::State& state) {
  Page page(kCardSizeNormal);
  const uint64_t before = page.delegate()->paintCount();
  for (auto _ : state) {
    page.devices[3].Status = page.devices[3].Status == "on" ? "off" : "on";
    page.Tell();
    QCoreApplication::processEvents();
  }
  state.counters["cards_per_refresh"] =
      static_cast<double>(page.delegate()->paintCount() - before) /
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
