// GetDevicesByCategory over the demo set and over larger generated sets, through the service.
#include <benchmark/benchmark.h>

#include "backend/mock/mock_provider.h"
#include "backend/service.h"
#include "support/bench_provider.h"

using namespace velmo::core;

namespace {

void BM_CategoryDemo(benchmark::State& state) {
  auto m = NewManager();
  auto p = std::make_shared<velmo::mock::MockProvider>();
  (void)m->RegisterProvider("mock", p);
  (void)m->SetActiveProvider("mock");
  (void)p->Connect(Context());
  Service s(m);
  const Context ctx;
  for (auto _ : state) {
    auto r = s.GetDevicesByCategory(ctx, "climate");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_CategoryDemo);

// The same grouping over N copies of the demo set, served from memory.
void BM_CategoryScaled(benchmark::State& state) {
  auto m = NewManager();
  auto p = std::make_shared<velmo::bench::ScaledProvider>(static_cast<size_t>(state.range(0)));
  (void)m->RegisterProvider("p", p);
  (void)m->SetActiveProvider("p");
  Service s(m);
  const Context ctx;
  for (auto _ : state) {
    auto r = s.GetDevicesByCategory(ctx, "light");
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CategoryScaled)->Arg(1000)->Arg(5000);

}  // namespace

BENCHMARK_MAIN();
