// Searching a 5,000-card grid: one keystroke's narrowing in the model alone (in each order of
// the rows), the same with the grid laid out again and repainted (what the user waits for), and
// the folding of a new device list's search keys (on the worker) and what the list then costs
// the UI thread.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>

#include <cstdlib>
#include <vector>

#include "components/device_card_delegate.h"
#include "components/device_list_model.h"
#include "look/theme.h"
#include "models/device_fingerprint.h"
#include "support/bench_provider.h"

using namespace velmo::core;
using namespace velmo::components;

namespace {

constexpr size_t kDevices = 5000;

// A user typing "temp" and deleting it again: each step changes the matching rows.
const QString kSteps[] = {
    QStringLiteral("t"),   QStringLiteral("te"), QStringLiteral("tem"), QStringLiteral("temp"),
    QStringLiteral("tem"), QStringLiteral("te"), QStringLiteral("t"),   QString()};

// Argument: the order of the rows (0 the provider's, 1 by name, 2 latest change first).
void BM_SearchKeystrokeModel(benchmark::State& state) {
  DeviceListModel model;
  model.SetDevices(velmo::bench::ScaledDevices(kDevices));
  model.SetOrder(static_cast<DeviceListModel::Order>(state.range(0)));
  size_t step = 0;
  for (auto _ : state) {
    model.SetSearchText(kSteps[step++ % std::size(kSteps)]);
    benchmark::DoNotOptimize(model.rowCount());
  }
  state.counters["devices"] = kDevices;
}
BENCHMARK(BM_SearchKeystrokeModel)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The keystroke through to the screen: the model narrows, the grid lays its cells out again and
// paints the visible ones.
void BM_SearchKeystrokeOnScreen(benchmark::State& state) {
  DeviceListModel model;
  model.SetDevices(velmo::bench::ScaledDevices(kDevices));
  QListView view;
  SetupCardView(&view, &model);
  view.resize(1000, 700);
  view.show();
  QCoreApplication::processEvents();
  size_t step = 0;
  for (auto _ : state) {
    model.SetSearchText(kSteps[step++ % std::size(kSteps)]);
    view.doItemsLayout();
    view.viewport()->repaint();
  }
  state.counters["devices"] = kDevices;
}
BENCHMARK(BM_SearchKeystrokeOnScreen)->Unit(benchmark::kMillisecond);

// A new device list's search keys, folded on the worker that read the list.
void BM_FoldKeysOfNewList(benchmark::State& state) {
  const auto devices = velmo::bench::ScaledDevices(kDevices);
  for (auto _ : state)
    benchmark::DoNotOptimize(SearchKeys(devices));
  state.counters["devices"] = kDevices;
}
BENCHMARK(BM_FoldKeysOfNewList)->Unit(benchmark::kMillisecond);

// What a new list costs the UI thread when the worker brought its fingerprints and keys.
void BM_NewListOnUiThread(benchmark::State& state) {
  const auto devices = velmo::bench::ScaledDevices(kDevices);
  const auto prints = DeviceFingerprints(devices);
  const auto keys = SearchKeys(devices);
  DeviceListModel model;
  for (auto _ : state) {
    state.PauseTiming();
    auto d = devices;
    auto p = prints;
    auto k = keys;
    state.ResumeTiming();
    model.SetDevices(std::move(d), std::move(p), std::move(k));
  }
  state.counters["devices"] = kDevices;
}
BENCHMARK(BM_NewListOnUiThread)->Unit(benchmark::kMillisecond);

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
