// Searching a 5,000-card grid: one keystroke's narrowing in a page's filter alone (in each order
// of the rows, and the same done by a QSortFilterProxyModel for comparison), the same with the
// grid laid out again and repainted (what the user waits for), and the folding of a new device
// list's search keys (where the feed told it) and what the list then costs the UI thread.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSortFilterProxyModel>

#include <cstdlib>
#include <vector>

#include "backend/device_feed.h"
#include "components/card_grid.h"
#include "components/device_filter_model.h"
#include "components/device_list_model.h"
#include "look/theme.h"
#include "qt/device_store.h"
#include "qt/search_fold.h"
#include "support/bench_provider.h"

using namespace velmo::core;
using namespace velmo::components;
using velmo::qt::DeviceStore;

namespace {

constexpr size_t kDevices = 5000;

// A user typing "temp" and deleting it again: each step changes the matching rows.
const QString kSteps[] = {
    QStringLiteral("t"),   QStringLiteral("te"), QStringLiteral("tem"), QStringLiteral("temp"),
    QStringLiteral("tem"), QStringLiteral("te"), QStringLiteral("t"),   QString()};

// The store holding `n` devices, as the feed's first list leaves it.
void Fill(DeviceStore& store, size_t n) {
  FeedChange c;
  c.version = 1;
  c.whole = true;
  c.structural = true;
  c.all = std::make_shared<const std::vector<Device>>(velmo::bench::ScaledDevices(n));
  store.Take(std::move(c));
}

// Argument: the order of the rows (0 the provider's, 1 by name, 2 latest change first).
void BM_SearchKeystrokeModel(benchmark::State& state) {
  DeviceStore store;
  Fill(store, kDevices);
  DeviceListModel model(&store);
  DeviceFilterModel page(nullptr);
  page.setSourceModel(&model);
  page.SetOrder(static_cast<DeviceFilterModel::Order>(state.range(0)));
  size_t step = 0;
  for (auto _ : state) {
    page.SetSearchText(kSteps[step++ % std::size(kSteps)]);
    benchmark::DoNotOptimize(page.rowCount());
  }
  state.counters["devices"] = kDevices;
}
BENCHMARK(BM_SearchKeystrokeModel)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The same narrowing by Qt's own filter proxy over the same model and keys, for comparison.
class SortFilter : public QSortFilterProxyModel {
 public:
  explicit SortFilter(const DeviceStore& store) : store_(store) {}
  void SetWords(const QString& text) {
    words_ = velmo::qt::FoldForSearch(text).split(u' ', Qt::SkipEmptyParts);
    invalidateFilter();
  }

 protected:
  bool filterAcceptsRow(int row, const QModelIndex&) const override {
    const QString& key = store_.keyAt(row);
    for (const QString& w : words_) {
      if (!key.contains(w)) return false;
    }
    return true;
  }

 private:
  const DeviceStore& store_;
  QStringList words_;
};

void BM_SearchKeystrokeSortFilterProxy(benchmark::State& state) {
  DeviceStore store;
  Fill(store, kDevices);
  DeviceListModel model(&store);
  SortFilter page(store);
  page.setSourceModel(&model);
  size_t step = 0;
  for (auto _ : state) {
    page.SetWords(kSteps[step++ % std::size(kSteps)]);
    benchmark::DoNotOptimize(page.rowCount());
  }
  state.counters["devices"] = kDevices;
}
BENCHMARK(BM_SearchKeystrokeSortFilterProxy)->Unit(benchmark::kMicrosecond);

// The keystroke through to the screen: the filter narrows, the grid lays its cells out again and
// paints the visible ones.
void BM_SearchKeystrokeOnScreen(benchmark::State& state) {
  DeviceStore store;
  Fill(store, kDevices);
  DeviceListModel model(&store);
  DeviceFilterModel page(nullptr);
  page.setSourceModel(&model);
  CardGrid view;
  view.SetCards(&page);
  view.resize(1000, 700);
  view.show();
  QCoreApplication::processEvents();
  size_t step = 0;
  for (auto _ : state) {
    page.SetSearchText(kSteps[step++ % std::size(kSteps)]);
    view.doItemsLayout();
    view.viewport()->repaint();
  }
  state.counters["devices"] = kDevices;
}
BENCHMARK(BM_SearchKeystrokeOnScreen)->Unit(benchmark::kMillisecond);

// A new device list's search keys, folded on the feed's thread that told it.
void BM_FoldKeysOfNewList(benchmark::State& state) {
  const auto devices = velmo::bench::ScaledDevices(kDevices);
  for (auto _ : state)
    benchmark::DoNotOptimize(velmo::qt::SearchKeys(devices));
  state.counters["devices"] = kDevices;
}
BENCHMARK(BM_FoldKeysOfNewList)->Unit(benchmark::kMillisecond);

// What a new list costs the UI thread once its fingerprints and keys were worked out where the
// feed told it: the store takes it and every page's filter works out its rows.
void BM_NewListOnUiThread(benchmark::State& state) {
  const auto devices = velmo::bench::ScaledDevices(kDevices);
  DeviceStore store;
  DeviceListModel model(&store);
  DeviceFilterModel page(nullptr);
  page.setSourceModel(&model);
  uint64_t version = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Another list each time, so that every round is a new one; prepared off the clock.
    FeedChange c;
    c.version = ++version;
    c.whole = true;
    c.structural = true;
    auto list = devices;
    list[version % list.size()].ID += "x";
    c.all = std::make_shared<const std::vector<Device>>(std::move(list));
    DeviceStore::Update u = DeviceStore::PrepareAnew(std::move(c));
    state.ResumeTiming();
    store.Apply(std::move(u));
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
