// The per-server snapshot of the last known state: what goes in comes back field for field, what
// cannot be trusted is refused, a crash while writing never leaves a broken file, and the writer
// coalesces changes on its own worker.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>

#include "backend/backend_files.h"
#include "backend/domoticz/domoticz_device.h"
#include "config/app_config.h"
#include "snapshot/snapshot.h"
#include "snapshot/snapshot_file.h"
#include "snapshot/snapshot_writer.h"
#include "support/bytes.h"
#include "support/fake_domoticz.h"
#include "support/temp_storage.h"
#include "util/manual_clock.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velmo::core::Device;
using velmo::core::Instant;
using velmo::core::Room;
using velmo::core::TimeZoneKind;
using velmo::test::TempStorage;
namespace snap = velmo::snapshot;

const snap::ServerIdentity kServer{"192.168.1.10", 8080, "2025.1 (build 16785)"};

// The recorded device list as the Domoticz decoder hands it over.
std::vector<Device> RecordedDevices() {
  std::string body = velmo::test::FakeDomoticz::Fixture("getdevices-all.json");
  body.reserve(body.size() + 64);
  auto devices = velmo::domoticz::DecodeDeviceList(body);
  if (!devices) ADD_FAILURE() << devices.error().message;
  return devices ? *devices : std::vector<Device>{};
}

// `n` devices cycling through the recorded ones, each with an ID of its own.
std::vector<Device> ManyDevices(size_t n) {
  static const std::vector<Device> base = RecordedDevices();
  std::vector<Device> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    Device d = base[i % base.size()];
    d.ID = std::to_string(1000 + i);
    out.push_back(std::move(d));
  }
  return out;
}

// Every field, the metadata by value (absent and empty are different).
void ExpectSame(const Device& a, const Device& b) {
  SCOPED_TRACE(a.ID);
  EXPECT_EQ(a.ID, b.ID);
  EXPECT_EQ(a.Name, b.Name);
  EXPECT_EQ(a.Type, b.Type);
  EXPECT_EQ(a.Status, b.Status);
  EXPECT_EQ(a.Value, b.Value);
  EXPECT_EQ(a.Unit, b.Unit);
  EXPECT_EQ(a.LastUpdate, b.LastUpdate);
  EXPECT_EQ(a.Room, b.Room);
  EXPECT_EQ(a.Controllable, b.Controllable);
  EXPECT_EQ(a.Favorite, b.Favorite);
  EXPECT_EQ(a.Order, b.Order);
  EXPECT_EQ(a.Icon, b.Icon);
  ASSERT_EQ(a.Metadata == nullptr, b.Metadata == nullptr);
  if (a.Metadata) {
    EXPECT_EQ(*a.Metadata, *b.Metadata);
  }
}

snap::Snapshot Sample(std::vector<Device> devices) {
  snap::Snapshot s;
  s.Server = kServer;
  s.TakenAt = Instant::FromCivil(2026, 12, 16, 2, 48, 0, TimeZoneKind::Local);
  s.Devices = std::move(devices);
  s.Rooms = {{"1", "Soggiorno"}, {"2", "Cucina"}};
  return s;
}

uint64_t DeviceCount(const snap::Snapshot& s) {
  return s.Devices.size();
}

// Polls `done` for up to ten seconds.
template <class F>
bool Eventually(F done) {
  for (auto until = std::chrono::steady_clock::now() + 10s;
       std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(5ms)) {
    if (done()) return true;
  }
  return done();
}

}  // namespace

TEST(Snapshot, RecordedDevicesComeBackFieldForField) {
  std::vector<Device> devices = RecordedDevices();
  ASSERT_EQ(devices.size(), 54u);
  // What the decoder leaves at its defaults, and the kinds no recorded record has.
  devices[0].Order = -7;
  devices[0].Icon = "lightbulb";
  devices[1].Metadata = nullptr;
  devices[2].Metadata = std::make_shared<velmo::core::Metadata>();
  devices[3].Value = velmo::core::TextList{"Off", "Eco", "Comfort", ""};
  devices[4].Value = true;
  devices[5].Value = std::monostate{};
  devices[6].LastUpdate = Instant();
  devices[7].LastUpdate = Instant::FromCivil(2026, 1, 2, 3, 4, 5, TimeZoneKind::UTC).Add(1ns);
  devices[8].Name = std::string("nul\0inside \xff", 13);

  TempStorage storage;
  const snap::Snapshot written = Sample(devices);
  ASSERT_TRUE(snap::WriteSnapshot(storage.StorageDir(), "domoticz_1", written));
  // Another letter case of the host is the same server.
  auto read = snap::ReadSnapshot(storage.StorageDir(), "domoticz_1", {"192.168.1.10", 8080, ""});
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->Server, kServer);
  EXPECT_EQ(read->TakenAt, written.TakenAt);
  EXPECT_EQ(read->Rooms, written.Rooms);
  ASSERT_EQ(read->Devices.size(), devices.size());
  for (size_t i = 0; i < devices.size(); ++i)
    ExpectSame(read->Devices[i], devices[i]);

  // Beside config.json, one file per backend whatever its ID, readable by the user alone.
  const fs::path file = snap::SnapshotPath(storage.StorageDir(), "domoticz_1");
  EXPECT_EQ(file.parent_path(), fs::path(storage.StorageDir()));
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::path(snap::SnapshotPath(storage.StorageDir(), "../x/y")).parent_path(),
            fs::path(storage.StorageDir()));
  EXPECT_NE(snap::SnapshotPath("d", "a/b"), snap::SnapshotPath("d", "a_b"));
  EXPECT_TRUE(snap::ReadSnapshot(storage.StorageDir(), "domoticz_2", kServer)
                  .error()
                  .Is(snap::kNoSnapshot));

  ASSERT_TRUE(snap::DeleteSnapshot(storage.StorageDir(), "domoticz_1"));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(snap::DeleteSnapshot(storage.StorageDir(), "domoticz_1"));  // none is no error
}

TEST(Snapshot, UntrustworthyFilesAreRefused) {
  auto bytes = snap::EncodeSnapshot(Sample(RecordedDevices()));
  ASSERT_TRUE(bytes);
  const std::string good = *bytes;
  auto patched = [&](size_t at, std::string_view with) {
    std::string b = good;
    b.replace(at, with.size(), with);
    return b;
  };
  auto flipped = [&](size_t at) {
    std::string b = good;
    b[at] = static_cast<char>(b[at] ^ 0x10);
    return b;
  };
  struct Case {
    const char* what;
    std::string bytes;
    const char* why;
  };
  const Case cases[] = {
      {"empty", "", snap::kDamaged},
      {"header only", good.substr(0, snap::kHeaderSize), snap::kDamaged},
      {"cut in the header", good.substr(0, 20), snap::kDamaged},
      {"cut in the middle", good.substr(0, good.size() / 2), snap::kDamaged},
      {"last byte missing", good.substr(0, good.size() - 1), snap::kDamaged},
      {"a byte too many", good + '\0', snap::kDamaged},
      {"a byte changed early", flipped(snap::kHeaderSize + 3), snap::kDamaged},
      {"a byte changed in the middle", flipped(good.size() / 2), snap::kDamaged},
      {"the last byte changed", flipped(good.size() - 1), snap::kDamaged},
      {"the checksum changed", flipped(24), snap::kDamaged},
      {"another file", R"({"backends": []})", snap::kDamaged},
      {"a newer format", patched(8, std::string("\x02\0\0\0", 4)), snap::kForeignVersion},
      {"an older format", patched(8, std::string("\0\0\0\0", 4)), snap::kForeignVersion},
  };
  TempStorage storage;
  const std::string path = snap::SnapshotPath(storage.StorageDir(), "b");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto decoded = snap::DecodeSnapshot(c.bytes);
    ASSERT_FALSE(decoded);
    EXPECT_TRUE(decoded.error().Is(c.why)) << decoded.error().message;
    // The same through the file, which names itself in the one line the caller logs.
    velmo::test::WriteFile(path, c.bytes);
    auto read = snap::ReadSnapshot(storage.StorageDir(), "b", kServer);
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().Is(c.why)) << read.error().message;
    EXPECT_NE(read.error().message.find(path), std::string::npos) << read.error().message;
  }

  // Whole, but of another server (a backend now pointing elsewhere).
  velmo::test::WriteFile(path, good);
  ASSERT_TRUE(snap::ReadSnapshot(storage.StorageDir(), "b", kServer));
  for (const snap::ServerIdentity& other : {snap::ServerIdentity{"192.168.1.11", 8080, ""},
                                            snap::ServerIdentity{"192.168.1.10", 8443, ""}}) {
    auto read = snap::ReadSnapshot(storage.StorageDir(), "b", other);
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().Is(snap::kOtherServer)) << read.error().message;
  }

  // Above the bound: refused before a byte is read (a sparse file, so nothing is written).
  fs::resize_file(path, snap::kMaxSnapshotBytes + 1);
  auto huge = snap::ReadSnapshot(storage.StorageDir(), "b", kServer);
  ASSERT_FALSE(huge);
  EXPECT_TRUE(huge.error().Is(snap::kTooLarge)) << huge.error().message;
}

TEST(Snapshot, FiveThousandDevicesFitAndTooMuchIsNeverWritten) {
  const snap::Snapshot big = Sample(ManyDevices(5000));
  auto bytes = snap::EncodeSnapshot(big);
  ASSERT_TRUE(bytes) << bytes.error().message;
  EXPECT_LT(bytes->size(), snap::kMaxSnapshotBytes / 4) << bytes->size();
  auto back = snap::DecodeSnapshot(*bytes);
  ASSERT_TRUE(back) << back.error().message;
  ASSERT_EQ(DeviceCount(*back), 5000u);
  ExpectSame(back->Devices[4999], big.Devices[4999]);

  // A list that would not be read back is not written, and the previous file stays.
  TempStorage storage;
  ASSERT_TRUE(snap::WriteSnapshot(storage.StorageDir(), "b", big));
  snap::Snapshot huge = Sample(ManyDevices(3));
  huge.Devices[1].Name.assign(snap::kMaxSnapshotBytes, 'x');
  auto refused = snap::WriteSnapshot(storage.StorageDir(), "b", huge);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(snap::kTooLarge));
  auto kept = snap::ReadSnapshot(storage.StorageDir(), "b", kServer);
  ASSERT_TRUE(kept);
  EXPECT_EQ(DeviceCount(*kept), 5000u);
}

TEST(Snapshot, AKillWhileWritingLeavesThePreviousSnapshotOrNone) {
  // Two lists a child writes in turn, as fast as it can; killed at random moments, the file it
  // leaves must be one of them whole, or none before the first write ended.
  const snap::Snapshot a = Sample(ManyDevices(5000));
  snap::Snapshot b = Sample(ManyDevices(1200));
  b.Rooms.push_back({"3", "Garage"});
  std::mt19937 random(20261216);
  int seenA = 0, seenB = 0, seenNone = 0;
  for (int round = 0; round < 24; ++round) {
    TempStorage storage;
    const std::string dir = storage.StorageDir();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (uint64_t i = 0;; ++i) {
        if (!snap::WriteSnapshot(dir, "b", i % 2 == 0 ? a : b)) ::_exit(3);
      }
    }
    // Half the rounds kill during the first write; the others once a file is there, during later
    // ones.
    if (round % 2 == 1) {
      ASSERT_TRUE(Eventually([&] { return fs::exists(snap::SnapshotPath(dir, "b")); }));
    }
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 150'000)(random)));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own: " << status;

    auto left = snap::ReadSnapshot(dir, "b", kServer);
    if (!left) {
      EXPECT_TRUE(left.error().Is(snap::kNoSnapshot)) << left.error().message;
      ++seenNone;
    } else if (DeviceCount(*left) == 5000) {
      EXPECT_EQ(left->Rooms, a.Rooms);
      ++seenA;
    } else {
      EXPECT_EQ(DeviceCount(*left), 1200u);
      EXPECT_EQ(left->Rooms, b.Rooms);
      ++seenB;
    }
  }
  // Not a condition of the test (the moments are random), but what it covered.
  std::printf("[          ] left: first list %d, second %d, none %d\n", seenA, seenB, seenNone);
}

TEST(SnapshotWriter, WritesOnItsWorkerAtMostOncePerIntervalAndWhenItGoes) {
  TempStorage storage;
  const std::string dir = storage.StorageDir();
  velmo::core::ManualClock clock;
  snap::SnapshotWriterOptions options;
  // Nothing but the first list and Flush write in this test. Longer than any machine has been
  // up: the first list must not wait for it (the steady clock counts from the boot).
  options.minInterval = std::chrono::hours(24 * 365 * 100);
  options.clock = &clock;
  auto list = [](size_t n) { return std::make_shared<const std::vector<Device>>(ManyDevices(n)); };
  {
    snap::SnapshotWriter writer(dir, "b", kServer, options);
    // Rooms alone never replace a snapshot: nothing is known of the devices yet.
    writer.SetRooms({{"1", "Soggiorno"}});
    EXPECT_TRUE(writer.Flush());
    EXPECT_EQ(writer.Writes(), 0u);
    EXPECT_FALSE(fs::exists(snap::SnapshotPath(dir, "b")));

    // The first list goes at once; the changes after it wait for the interval, from any thread.
    writer.SetDevices(list(10));
    ASSERT_TRUE(Eventually([&] { return writer.Writes() == 1; }));
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t) {
      senders.emplace_back([&writer, &list, t] {
        for (int i = 0; i < 25; ++i)
          writer.SetDevices(list(static_cast<size_t>(20 + t)));
      });
    }
    for (auto& s : senders)
      s.join();
    clock.Advance(90s);
    writer.SetDevices(list(30));
    writer.SetServer({kServer.Host, kServer.Port, "2025.2"});
    ASSERT_TRUE(writer.Flush());
    EXPECT_EQ(writer.Writes(), 2u);
    auto read = snap::ReadSnapshot(dir, "b", kServer);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(DeviceCount(*read), 30u);
    EXPECT_EQ(read->TakenAt, clock.Now());
    EXPECT_EQ(read->Server.Version, "2025.2");
    EXPECT_EQ(read->Rooms, (std::vector<Room>{{"1", "Soggiorno"}}));
    EXPECT_FALSE(writer.LastError());

    // What is pending when the writer goes is written.
    writer.SetDevices(list(40));
  }
  auto last = snap::ReadSnapshot(dir, "b", kServer);
  ASSERT_TRUE(last);
  EXPECT_EQ(DeviceCount(*last), 40u);

  // A write that fails is reported, and the next one is tried again.
  const std::string blocked = (fs::path(dir) / "not-a-folder").string();
  velmo::test::WriteFile(blocked, "x");
  snap::SnapshotWriter failing(blocked, "b", kServer, options);
  failing.SetDevices(list(1));
  EXPECT_FALSE(failing.Flush());
  ASSERT_TRUE(failing.LastError());
}

TEST(Snapshot, ARemovedBackendTakesItsSnapshotAlong) {
  TempStorage storage;
  velmo::config::AppConfig cfg;
  cfg.Backends.push_back({"a", "A", "domoticz", true, true, "h", 1, "", "", false, false, 0});
  cfg.Backends.push_back({"b", "B", "domoticz", true, false, "h", 2, "", "", false, false, 0});
  for (const char* id : {"a", "b"})
    ASSERT_TRUE(snap::WriteSnapshot(storage.StorageDir(), id, Sample(ManyDevices(2))));
  cfg.RemoveBackend("a");
  velmo::core::ForgetBackendFiles("a", storage);
  EXPECT_FALSE(fs::exists(snap::SnapshotPath(storage.StorageDir(), "a")));
  EXPECT_TRUE(fs::exists(snap::SnapshotPath(storage.StorageDir(), "b")));
}
