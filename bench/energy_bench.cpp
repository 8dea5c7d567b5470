// The Energy page on a 5,000-device house: opening it once the server's energy settings are in
// (choosing the devices, working out the figures, laying out and painting the page), and a
// pushed change to the grid meter up to the repainted tile.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>

#include <algorithm>
#include <vector>

#include "backend/device_feed.h"
#include "components/energy_tile.h"
#include "look/theme.h"
#include "qt/device_store.h"
#include "support/bench_provider.h"
#include "ui/pages/energy_page.h"

using namespace velmo::core;
using velmo::qt::DeviceStore;
using velmo::ui::EnergyPage;

namespace {

constexpr size_t kDevices = 5000;

std::shared_ptr<const std::vector<Device>> House() {
  static const auto devices =
      std::make_shared<const std::vector<Device>>(velmo::bench::ScaledDevices(kDevices));
  return devices;
}

void Fill(DeviceStore& store, std::shared_ptr<const std::vector<Device>> all, uint64_t version) {
  FeedChange c;
  c.version = version;
  c.whole = true;
  c.structural = version == 1;
  c.all = std::move(all);
  store.Take(std::move(c));
}

// Velmo chooses by kind over the whole house (the dearer case: the server's choice names IDs).
void BM_EnergyPageOpen(benchmark::State& state) {
  DeviceStore store;
  Fill(store, House(), 1);
  for (auto _ : state) {
    EnergyPage page(&store, nullptr);
    page.Content()->resize(1100, 800);
    page.TakeServerRoles(EnergyRoles{});
    QPixmap frame = page.Content()->grab();
    benchmark::DoNotOptimize(frame);
    if (page.roles().grid.empty()) state.SkipWithError("no grid meter chosen");
  }
  state.counters["devices"] = kDevices;
}
BENCHMARK(BM_EnergyPageOpen)->Unit(benchmark::kMillisecond);

// A push of the grid meter's power: the store takes it, the page works the figures out again
// and the grid tile is painted.
void BM_EnergyPush(benchmark::State& state) {
  DeviceStore store;
  auto all = House();
  Fill(store, all, 1);
  EnergyPage page(&store, nullptr);
  page.Content()->resize(1100, 800);
  page.TakeServerRoles(EnergyRoles{});
  auto* tile = page.Tile("grid");
  QPixmap canvas(tile->size());
  const auto grid = std::ranges::find(*all, page.roles().grid, &Device::ID);
  if (grid == all->end()) {
    state.SkipWithError("no grid meter");
    return;
  }
  const size_t index = static_cast<size_t>(grid - all->begin());
  uint64_t version = 1;
  double watts = 100;
  for (auto _ : state) {
    state.PauseTiming();
    auto next = std::make_shared<std::vector<Device>>(*all);
    (*next)[index].Value = Value(watts += 1);
    FeedChange c;
    c.version = ++version;
    c.changed = {(*next)[index]};
    c.all = next;
    all = next;
    state.ResumeTiming();
    store.Take(std::move(c));
    tile->render(&canvas);
  }
  state.counters["devices"] = kDevices;
}
BENCHMARK(BM_EnergyPush)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  velmo::look::ApplyTheme("light");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
