// Measures the running application (offscreen unless a display is chosen):
//   bench_app startup [RUNS]           process start to the first painted home grid (demo)
//   bench_app dashboard [N] [SECONDS]  a dashboard of N devices from a loopback Domoticz:
//                                      resident memory, refresh apply time, event-loop stalls
//   bench_app remembered [N] [RUNS] [answering|unreachable]
//                                      process start to the first page's painted cards from
//                                      a server's snapshot of N devices, its server
//                                      answering or not
#include <malloc.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QTimer>
#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/startup.h"
#include "backend/domoticz/domoticz_device.h"
#include "components/card_grid.h"
#include "components/device_list_model.h"
#include "config/app_config.h"
#include "models/device_fingerprint.h"
#include "qt/device_store.h"
#include "qt/memory.h"
#include "snapshot/snapshot_file.h"
#include "support/device_list.h"
#include "support/fake_domoticz.h"
#include "support/temp_storage.h"
#include "ui/pages/device_page.h"

using namespace velmo;

namespace {

int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

long ResidentKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// Fires `done` once, after the viewport of a grid with cards has painted.
class FirstPaint : public QObject {
  static constexpr auto kPainted = static_cast<QEvent::Type>(QEvent::User + 1);

 public:
  FirstPaint(ui::DeviceCategoryPage* page, std::function<void()> done)
      : page_(page), done_(std::move(done)) {
    page_->Grid()->viewport()->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint && !fired_ && page_->Model()->rowCount() > 0) {
      fired_ = true;
      // Told as soon as this paint pass has ended (the window painted and handed to the
      // platform), ahead of what the application queued for after its first paint: the
      // window's icon and the other pages are read and built once the cards are shown.
      QCoreApplication::postEvent(this, new QEvent(kPainted), Qt::HighEventPriority);
    }
    return false;
  }
  bool event(QEvent* e) override {
    if (e->type() != kPainted) return QObject::event(e);
    done_();
    return true;
  }

 private:
  ui::DeviceCategoryPage* page_;
  std::function<void()> done_;
  bool fired_ = false;
};

int StartupChild(int argc, char** argv) {
  app::Startup startup;
  QApplication qt(argc, argv);
  startup.QtReady();
  test::TempStorage storage;
  app::Application app(storage);
  FirstPaint probe(app.DevicePage("home"), [] {
    std::printf("%lld\n", static_cast<long long>(MonotonicNs()));
    std::fflush(stdout);
    QCoreApplication::exit(0);
  });
  app.Show();
  return QApplication::exec();
}

// Starts the program as a desktop's launcher does (posix_spawn, which does not copy this process
// first: a fork of the bench, with its decoded lists, was counted in the start), its output
// into the pipe's writing end, which is then closed here. -1 when it could not be started.
pid_t Launch(const char* self, const std::vector<std::string>& args, const int fds[2]) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> argv{const_cast<char*>(self)};
  for (const auto& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int err = posix_spawn(&pid, self, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  return err == 0 ? pid : -1;
}

// When main() was entered: what came before it is the loading of the program and its libraries.
int64_t gMainNs = 0;

// The application over a storage folder that another process filled: the first painted cards of
// the page it opens with (the favourites), whatever gave them (the snapshot, or the server's
// answer), and when each step on the way ended.
int RememberedChild(int argc, char** argv) {
  app::Startup startup;
  QApplication qt(argc, argv);
  startup.QtReady();
  const int64_t qtNs = MonotonicNs();
  test::TempStorage storage(test::TempStorage::Existing{argv[2]});
  app::Application app(storage);
  const int64_t builtNs = MonotonicNs();
  int64_t shownNs = 0;
  FirstPaint probe(app.DevicePage("home"), [&] {
    std::printf("%lld %d %lld %lld %lld %lld\n", static_cast<long long>(MonotonicNs()),
                app.Store()->asOf().has_value() ? 1 : 0, static_cast<long long>(gMainNs),
                static_cast<long long>(qtNs), static_cast<long long>(builtNs),
                static_cast<long long>(shownNs));
    std::fflush(stdout);
    QCoreApplication::exit(0);
  });
  app.Show();
  shownNs = MonotonicNs();
  return QApplication::exec();
}

int StartServer(int n, pid_t* childOut);

int Remembered(const char* self, int n, int runs, bool answering) {
  test::TempStorage storage;
  pid_t server = -1;
  int port = 0;
  if (answering) {
    port = StartServer(n, &server);
  } else {
    // A port nobody listens on: taken and given back.
    test::FakeDomoticz probe;
    port = probe.Port();
  }
  if (port <= 0) return 1;
  config::AppConfig cfg;
  config::BackendEntry b;
  b.ID = "dz1";
  b.Name = "Casa";
  b.Type = config::kBackendTypeDomoticz;
  b.Enabled = true;
  b.IsActive = true;
  b.Host = "127.0.0.1";
  b.Port = port;
  b.Timeout = 5;
  cfg.Backends = {b};
  if (!cfg.Save(storage)) return 1;
  std::string body = bench::DeviceList(static_cast<size_t>(n));
  auto devices = domoticz::DecodeDeviceList(body);
  if (!devices) return 1;
  snapshot::Snapshot snap;
  snap.Server = {"127.0.0.1", port, "2025.1"};
  snap.TakenAt = core::Instant::Now();
  snap.Devices = std::move(*devices);
  if (!snapshot::WriteSnapshot(storage.StorageDir(), "dz1", snap)) return 1;

  std::vector<double> ms;
  std::array<std::vector<double>, 4> steps;  // main(), QApplication, window built, shown
  int fromSnapshot = 0;
  for (int i = 0; i < runs; ++i) {
    int fds[2];
    if (pipe(fds) != 0) return 1;
    const int64_t t0 = MonotonicNs();
    const pid_t pid = Launch(self, {"remembered-child", storage.StorageDir()}, fds);
    if (pid < 0) return 1;
    char buf[160] = {};
    const ssize_t got = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (got <= 0) {
      std::fprintf(stderr, "run %d: no paint reported\n", i);
      return 1;
    }
    long long at = 0, step[4] = {};
    int remembered = 0;
    std::sscanf(buf, "%lld %d %lld %lld %lld %lld", &at, &remembered, &step[0], &step[1], &step[2],
                &step[3]);
    fromSnapshot += remembered;
    ms.push_back(static_cast<double>(at - t0) / 1e6);
    for (size_t s = 0; s < steps.size(); ++s)
      steps[s].push_back(static_cast<double>(step[s] - t0) / 1e6);
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  if (server > 0) kill(server, SIGTERM);
  std::sort(ms.begin(), ms.end());
  std::printf(
      "remembered_start_to_cards_ms devices=%d server=%s median=%.1f min=%.1f max=%.1f runs=%d "
      "painted_from_snapshot=%d\n",
      n, answering ? "answering" : "unreachable", ms[ms.size() / 2], ms.front(), ms.back(), runs,
      fromSnapshot);
  std::printf(
      "  medians from the start: main() %.1f, QApplication %.1f, window built %.1f, shown %.1f, "
      "cards painted %.1f ms\n",
      median(steps[0]), median(steps[1]), median(steps[2]), median(steps[3]), ms[ms.size() / 2]);
  return 0;
}

int Startup(const char* self, int runs) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    int fds[2];
    if (pipe(fds) != 0) return 1;
    const int64_t t0 = MonotonicNs();
    const pid_t pid = Launch(self, {"startup-child"}, fds);
    if (pid < 0) return 1;
    char buf[64] = {};
    const ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (n <= 0) {
      std::fprintf(stderr, "run %d: no paint reported\n", i);
      return 1;
    }
    ms.push_back(static_cast<double>(std::atoll(buf) - t0) / 1e6);
  }
  std::sort(ms.begin(), ms.end());
  std::printf("startup_to_first_paint_ms median=%.1f min=%.1f max=%.1f runs=%d\n",
              ms[ms.size() / 2], ms.front(), ms.back(), runs);
  return 0;
}

// The loopback server runs in a child process, so that its copies of the answers do not count
// as the application's memory. It flips between two answers every second, as a live server's
// readings change, and ends when the application closes the pipe.
int StartServer(int n, pid_t* childOut) {
  int portPipe[2];
  int lifePipe[2];
  if (pipe(portPipe) != 0 || pipe(lifePipe) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(portPipe[0]);
    close(lifePipe[1]);
    test::FakeDomoticz server;
    const std::string all =
        "type=command&param=getdevices&filter=all&used=true&order=[Order]&plan=0";
    server.OnFile("type=command&param=getversion", "getversion.json");
    const std::string bodyA = bench::DeviceList(static_cast<size_t>(n));
    std::string bodyB = bodyA;
    for (size_t at = 0, changed = 0; changed < 50; ++changed) {
      at = bodyB.find("\"Status\" : \"Off\"", at);
      if (at == std::string::npos) break;
      bodyB.replace(at, 16, "\"Status\" : \"On\" ");
    }
    server.On(all, {200, bodyA});
    server.On(all + "&favorite=1", {200, bench::DeviceList(20)});
    const int port = server.Port();
    if (write(portPipe[1], &port, sizeof port) != sizeof port) _exit(1);
    close(portPipe[1]);
    for (int cycle = 1;; ++cycle) {
      pollfd pfd{lifePipe[0], POLLIN, 0};
      if (poll(&pfd, 1, 1000) != 0) break;  // the application went away
      server.On(all, {200, cycle % 2 ? bodyB : bodyA});
    }
    _exit(0);
  }
  close(portPipe[1]);
  close(lifePipe[0]);
  int port = -1;
  if (read(portPipe[0], &port, sizeof port) != sizeof port) port = -1;
  close(portPipe[0]);
  *childOut = pid;
  return port;  // lifePipe[1] stays open until this process ends
}

int Dashboard(int argc, char** argv, int n, int seconds) {
  pid_t serverPid = 0;
  const int port = StartServer(n, &serverPid);
  if (port <= 0) return 1;
  QApplication qt(argc, argv);
  test::TempStorage storage;
  config::AppConfig cfg;
  config::BackendEntry e;
  e.ID = "dz";
  e.Name = "Bench";
  e.Type = config::kBackendTypeDomoticz;
  e.Enabled = true;
  e.Host = test::FakeDomoticz::kHost;
  e.Port = port;
  cfg.Backends = {e};
  cfg.RefreshIntervalSec = std::getenv("BENCH_NO_REFRESH") ? 3600 : 1;
  if (!cfg.Save(storage)) return 1;

  app::Application app(storage);
  app.Show();
  app.showPage("dashboard");
  auto* page = app.DevicePage("dashboard");
  QElapsedTimer wait;
  wait.start();
  while (page->Model()->rowCount() < n && wait.elapsed() < 30000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  if (page->Model()->rowCount() < n) {
    std::fprintf(stderr, "dashboard did not load\n");
    return 1;
  }
  // Settled: the load's garbage freed and returned, as a second after any refresh.
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 1500)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  const long rssLoaded = ResidentKiB();

  // The UI thread's part of a whole read in which 1% of the devices changed: the store takes the
  // change its feed's thread made ready (fingerprints compared, keys folded there) and reports
  // only the rows that changed. (Scoped: the two lists are the benchmark's, not the app's.)
  std::vector<double> applyUs;
  {
    qt::DeviceStore* store = app.Store();
    std::vector<core::Device> held;
    for (int row = 0; row < store->size(); ++row)
      held.push_back(store->at(row));
    auto changed = held;
    for (size_t i = 0; i < changed.size(); i += 100) {
      changed[i].Status = changed[i].Status == "on" ? "off" : "on";
    }
    // Fresh records with their own metadata maps, as a decoded answer brings them.
    for (auto& d : changed)
      d.Metadata = d.Metadata ? std::make_shared<const core::Metadata>(*d.Metadata) : nullptr;
    const auto heldList = std::make_shared<const std::vector<core::Device>>(std::move(held));
    const auto changedList = std::make_shared<const std::vector<core::Device>>(std::move(changed));
    // A preparer of the bench's own, brought to the store's list first.
    qt::DeviceStore::Preparer preparer;
    core::FeedChange first;
    first.all = heldList;
    first.whole = true;
    (void)preparer.Prepare(first);
    uint64_t version = store->version();
    for (int rep = 0; rep < 40; ++rep) {
      core::FeedChange c;
      c.version = ++version;
      c.whole = true;
      c.all = rep % 2 ? heldList : changedList;
      qt::DeviceStore::Update u = preparer.Prepare(std::move(c));
      QElapsedTimer t;
      t.start();
      store->Apply(std::move(u));
      applyUs.push_back(static_cast<double>(t.nsecsElapsed()) / 1e3);
      QCoreApplication::processEvents();
    }
  }
  std::sort(applyUs.begin(), applyUs.end());

  // Event-loop latency while the page refreshes every second against the server.
  QElapsedTimer clock;
  clock.start();
  int64_t last = clock.nsecsElapsed();
  int64_t worst = 0;
  // The UI thread's own CPU time within each gap: a long gap with little CPU is the scheduler
  // running other threads (2 cores here), a long gap full of CPU is the UI thread busy.
  auto threadCpuNs = [] {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
  };
  int64_t lastCpu = threadCpuNs();
  int64_t worstBusy = 0;
  std::vector<int64_t> gaps;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const int64_t now = clock.nsecsElapsed();
    const int64_t cpu = threadCpuNs();
    gaps.push_back(now - last);
    worst = std::max(worst, now - last);
    worstBusy = std::max(worstBusy, cpu - lastCpu);
    last = now;
    lastCpu = cpu;
  });
  probe.start(1);
  QTimer::singleShot(seconds * 1000, [] { QCoreApplication::exit(0); });
  QApplication::exec();
  std::sort(gaps.begin(), gaps.end());
  const auto pct = [&](double p) {
    return static_cast<double>(
               gaps[static_cast<size_t>(p * static_cast<double>(gaps.size() - 1))]) /
           1e6;
  };

  const long rssEnd = ResidentKiB();
  malloc_trim(0);
  std::printf("rss_after_trim_MiB=%.1f\n", ResidentKiB() / 1024.0);
  const struct mallinfo2 mi = mallinfo2();
  std::printf(
      "devices=%d rss_after_load_MiB=%.1f rss_end_MiB=%.1f heap_in_use_MiB=%.1f mmapped_MiB=%.1f\n",
      n, rssLoaded / 1024.0, rssEnd / 1024.0, static_cast<double>(mi.uordblks) / 1048576.0,
      static_cast<double>(mi.hblkhd) / 1048576.0);
  std::printf("refresh_apply_us median=%.0f max=%.0f (1%% of devices changed)\n",
              applyUs[applyUs.size() / 2], applyUs.back());
  std::printf("event_loop_gap_ms p50=%.2f p99=%.2f max=%.2f over %ds of refreshes every second\n",
              pct(0.5), pct(0.99), static_cast<double>(worst) / 1e6, seconds);
  std::printf("ui_thread_busy_max_ms=%.2f (the UI thread's own CPU time within the longest gap)\n",
              static_cast<double>(worstBusy) / 1e6);
  kill(serverPid, SIGTERM);
  waitpid(serverPid, nullptr, 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  gMainNs = MonotonicNs();
  qt::TuneAllocator();
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "startup-child") return StartupChild(argc, argv);
  if (mode == "remembered-child" && argc > 2) return RememberedChild(argc, argv);
  if (mode == "remembered") {
    return Remembered(argv[0], argc > 2 ? std::atoi(argv[2]) : 512,
                      argc > 3 ? std::atoi(argv[3]) : 10,
                      argc > 4 ? std::string(argv[4]) != "unreachable" : true);
  }
  if (mode == "startup") return Startup(argv[0], argc > 2 ? std::atoi(argv[2]) : 10);
  if (mode == "dashboard") {
    return Dashboard(argc, argv, argc > 2 ? std::atoi(argv[2]) : 5000,
                     argc > 3 ? std::atoi(argv[3]) : 10);
  }
  std::fprintf(stderr,
               "usage: %s startup [RUNS] | dashboard [DEVICES] [SECONDS] | remembered [DEVICES] "
               "[RUNS] [answering|unreachable]\n",
               argv[0]);
  return 2;
}
