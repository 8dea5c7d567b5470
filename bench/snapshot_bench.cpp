// The snapshot of the last known state: encoding a device list, writing it as the writer's worker
// does (encoding, the temporary file, fsync, rename) and reading it back at start. The lists are
// the recorded Domoticz records decoded as the provider decodes them, repeated with new idx.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "backend/domoticz/domoticz_device.h"
#include "snapshot/snapshot.h"
#include "snapshot/snapshot_file.h"
#include "support/device_list.h"

namespace {

namespace snap = velmo::snapshot;

const snap::ServerIdentity kServer{"192.168.1.10", 8080, "2025.1 (build 16785)"};

std::vector<velmo::core::Device> Devices(size_t n) {
  std::string body = velmo::bench::DeviceList(n);
  auto devices = velmo::domoticz::DecodeDeviceList(body);
  return devices ? std::move(*devices) : std::vector<velmo::core::Device>{};
}

const std::vector<velmo::core::Room> kRooms{{"1", "Soggiorno"}, {"2", "Cucina"}, {"3", "Garage"}};

// A folder of its own under the system's temporary folder, removed at the end.
struct Folder {
  std::string path;
  Folder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "velmo-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data())) path = tmpl;
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

void BM_SnapshotEncode(benchmark::State& state) {
  const auto devices = Devices(static_cast<size_t>(state.range(0)));
  size_t size = 0;
  for (auto _ : state) {
    auto bytes = snap::EncodeSnapshot(kServer, velmo::core::Instant::Now(), devices, kRooms);
    size = bytes ? bytes->size() : 0;
    benchmark::DoNotOptimize(size);
  }
  state.counters["file_MB"] = static_cast<double>(size) / 1e6;
}

// The worker's whole job for one snapshot; wall time includes waiting for the disk (fsync).
void BM_SnapshotWrite(benchmark::State& state) {
  const auto devices = Devices(static_cast<size_t>(state.range(0)));
  Folder folder;
  for (auto _ : state) {
    auto bytes = snap::EncodeSnapshot(kServer, velmo::core::Instant::Now(), devices, kRooms);
    if (!bytes || !snap::WriteSnapshotBytes(folder.path, "domoticz_1", *bytes)) {
      state.SkipWithError("writing failed");
      break;
    }
  }
}

void BM_SnapshotRead(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  Folder folder;
  auto bytes = snap::EncodeSnapshot(kServer, velmo::core::Instant::Now(), Devices(n), kRooms);
  if (!bytes || !snap::WriteSnapshotBytes(folder.path, "domoticz_1", *bytes)) {
    state.SkipWithError("writing failed");
    return;
  }
  for (auto _ : state) {
    auto read = snap::ReadSnapshot(folder.path, "domoticz_1", kServer);
    if (!read || read->Devices.size() != n) {
      state.SkipWithError("reading failed");
      break;
    }
    benchmark::DoNotOptimize(read->Devices.data());
    // Dropping the list is whoever holds it later's business, not reading.
    state.PauseTiming();
    read->Devices = {};
    state.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(BM_SnapshotEncode)->Arg(512)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotWrite)->Arg(512)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SnapshotRead)->Arg(512)->Arg(5000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
