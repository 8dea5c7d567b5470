// Decoding and converting a device-list answer, the work behind every page refresh.
// The lists are built from the records a real Domoticz 2025.1 server sent, repeated with new
// idx numbers, in the server's own formatting.
#include <benchmark/benchmark.h>

#include <string>

#include "backend/domoticz/domoticz_device.h"
#include "support/device_list.h"

namespace {

using velmo::bench::DeviceList;

// With `timeFree`, freeing each list counts in the measured time (as a refresh that drops the
// previous list on the same thread would pay it).
void DecodeLists(benchmark::State& state, bool timeFree) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::string body = DeviceList(n);
  for (auto _ : state) {
    auto devices = velmo::domoticz::DecodeDeviceList(body);
    if (!devices || devices->size() != n) {
      state.SkipWithError("decoding failed");
      break;
    }
    benchmark::DoNotOptimize(devices->data());
    if (!timeFree) {
      // Freeing the list is the next refresh's business, not decoding.
      state.PauseTiming();
      devices = {};
      state.ResumeTiming();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
  state.counters["body_MB"] = static_cast<double>(body.size()) / 1e6;
}

void BM_DecodeDeviceList(benchmark::State& state) {
  DecodeLists(state, false);
}

void BM_DecodeAndFreeDeviceList(benchmark::State& state) {
  DecodeLists(state, true);
}

}  // namespace

BENCHMARK(BM_DecodeDeviceList)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAndFreeDeviceList)->Arg(5000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
