// The live connection of the running application (offscreen) against a loopback Domoticz that
// serves the JSON API and the WebSocket on one port, in a child process so that its work is not
// counted as the application's:
//   bench_live [DEVICES=500] [WINDOW_SECONDS=30] [PUSHES=10]
// prints the idle traffic and CPU time while live and while polling (socket refused), and how
// long a pushed change takes to reach the card.
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/application.h"
#include "components/card_grid.h"
#include "components/device_card_delegate.h"
#include "components/device_list_model.h"
#include "config/app_config.h"
#include "qt/memory.h"
#include "support/device_list.h"
#include "support/fake_domoticz.h"
#include "support/fake_ws_server.h"
#include "support/loopback_backend.h"
#include "support/temp_storage.h"
#include "ui/pages/device_page.h"

using namespace velmo;

namespace {

// Generated devices are numbered from 1000; the third record of the recording is a light.
const std::string kPushedIdx = "1002";
const QRect kArea(10, 10, 200, 140);  // about a card
const std::string kAllDevices =
    "type=command&param=getdevices&filter=all&used=true&order=[Order]&plan=0";

int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

int64_t ThreadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

int64_t ProcessCpuNs() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  auto ns = [](const timeval& t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_usec * 1000; };
  return ns(ru.ru_utime) + ns(ru.ru_stime);
}

// The n-th push's time of change, as the server writes it: a second apart, the same day.
std::string PushTime(int n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "2026-12-15 %02d:%02d:%02d", 8 + n / 3600, n / 60 % 60, n % 60);
  return buf;
}

std::string PushFrame(int n) {
  using nlohmann::json;
  json frame = json::parse(test::FakeWsServer::Frame("ws/push-device-light1.json"));
  json data = json::parse(frame["data"].get<std::string>());
  json& r = data["result"][0];
  r["idx"] = kPushedIdx;
  // What a push usually brings: a new state at a new time (the name stays).
  r["LastUpdate"] = PushTime(n);
  r["Data"] = r["Status"] = n % 2 ? "On" : "Off";
  frame["data"] = data.dump(1, '\t') + "\n";
  return frame.dump(1, '\t');
}

std::string ReadLine(int fd) {
  std::string line;
  char c = 0;
  while (read(fd, &c, 1) == 1 && c != '\n')
    line += c;
  return line;
}

void WriteLine(int fd, const std::string& line) {
  const std::string out = line + "\n";
  if (write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size())) _exit(1);
}

// The server process: answers one command line at a time, and like the real server sends the
// clock every 10 s and pings a client it has not heard from for 20 s.
[[noreturn]] void Serve(int n, int in, int out) {
  test::FakeDomoticz api;
  test::FakeWsServer ws;
  ws.ForwardHttpTo(api.Port());
  api.OnFile("type=command&param=getversion", "getversion.json");
  const std::string list = bench::DeviceList(static_cast<size_t>(n));
  api.On(kAllDevices, {200, list});
  api.On(kAllDevices + "&favorite=1", {200, bench::DeviceList(20)});
  // Nothing changes on the server unless pushed.
  api.On(
      kAllDevices + "&lastupdate=1797300950",
      {200,
       "{\n\t\"ActTime\" : 1797300950,\n\t\"status\" : \"OK\",\n\t\"title\" : \"Devices\"\n}\n"});
  const std::string clock = test::FakeWsServer::Frame("ws/date-time.json");
  WriteLine(out, std::to_string(ws.Port()) + " " + std::to_string(list.size()));

  int64_t nextClock = MonotonicNs() + 10'000'000'000;
  int64_t nextPing = MonotonicNs() + 20'000'000'000;
  for (;;) {
    pollfd pfd{in, POLLIN, 0};
    const int ready = poll(&pfd, 1, 100);
    const int64_t now = MonotonicNs();
    if (now >= nextClock) {
      ws.Send(clock);
      nextClock += 10'000'000'000;
    }
    if (now >= nextPing) {
      ws.Ping();
      nextPing += 20'000'000'000;
    }
    if (ready <= 0) continue;
    const std::string cmd = ReadLine(in);
    if (cmd.empty()) _exit(0);  // the application went away
    if (cmd.rfind("push ", 0) == 0) {
      const std::string frame = PushFrame(std::atoi(cmd.c_str() + 5));
      const int64_t sent = MonotonicNs();
      ws.Send(frame);
      WriteLine(out, std::to_string(sent));
    } else if (cmd == "refuse") {
      ws.RefuseUpgrades(503);
      ws.DropConnections();
      WriteLine(out, "ok");
    } else if (cmd == "stats") {
      WriteLine(out, std::to_string(ws.BytesReceived()) + " " + std::to_string(ws.BytesSent()) +
                         " " + std::to_string(ws.Connections()) + " " +
                         std::to_string(ws.HttpRequests()) + " " +
                         std::to_string(ws.UpgradeRequests().size()));
    }
  }
}

struct Server {
  pid_t pid = 0;
  int in = -1;   // commands
  int out = -1;  // answers
  int port = 0;
  size_t listBytes = 0;

  std::string Ask(const std::string& cmd) const {
    WriteLine(in, cmd);
    return ReadLine(out);
  }
};

struct Stats {
  uint64_t bytes = 0;
  long connections = 0, requests = 0, upgrades = 0;
  int64_t cpuNs = 0;
  int64_t at = 0;
};

Stats Snapshot(const Server& s) {
  Stats st;
  unsigned long long rx = 0, tx = 0;
  std::sscanf(s.Ask("stats").c_str(), "%llu %llu %ld %ld %ld", &rx, &tx, &st.connections,
              &st.requests, &st.upgrades);
  st.bytes = rx + tx;
  st.cpuNs = ProcessCpuNs();
  st.at = MonotonicNs();
  return st;
}

void RunFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

bool RunUntil(const std::function<bool()>& cond, int ms) {
  QElapsedTimer t;
  t.start();
  while (!cond()) {
    if (t.elapsed() > ms) return false;
    RunFor(20);
  }
  return true;
}

void PrintIdle(const char* what, const Stats& a, const Stats& b) {
  const double perMinute = 60e9 / static_cast<double>(b.at - a.at);
  std::printf("%-34s %10.0f %8.1f %8ld %8ld %10.1f\n", what,
              static_cast<double>(b.bytes - a.bytes) * perMinute,
              static_cast<double>(b.connections - a.connections) * perMinute,
              b.requests - a.requests, b.upgrades - a.upgrades,
              static_cast<double>(b.cpuNs - a.cpuNs) / 1e6 * perMinute);
}

struct Spread {
  double median, min, max;
};
Spread Of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

// Calls `painted` once the watched widget's paint and the window's flush are over, in the same
// pass of the event loop (a timer would add its own setting up and a pass of the loop to the
// figure).
struct PaintProbe : QObject {
  std::function<void()> painted;
  bool eventFilter(QObject*, QEvent* ev) override {
    if (ev->type() == QEvent::Paint) QMetaObject::invokeMethod(this, painted, Qt::QueuedConnection);
    return false;
  }
};

// What any repaint costs this thread on this machine: a bare widget of the same window system
// repaints a card-sized rectangle on a call posted from another thread, after the same pause as
// between two pushes. A machine whose caches go cold in the pause shows it here as much as in a
// push: the push's own share is what lies above this.
std::vector<double> BareRepaintCpuUs(int times) {
  struct Bare : QWidget {
    int n = 0;
    void paintEvent(QPaintEvent*) override {
      QPainter p(this);
      p.fillRect(kArea, n % 2 ? Qt::darkGray : Qt::gray);
      p.drawText(kArea, Qt::AlignCenter, QString::number(n));
    }
  } bare;
  bare.resize(400, 300);
  bare.show();
  RunFor(500);
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  // Posts, as the feed does, once told to; the pause lets this thread wait in the event loop.
  std::thread poster([&] {
    char c = 0;
    while (read(pipeFds[0], &c, 1) == 1 && c == 'p') {
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      QMetaObject::invokeMethod(
          &bare,
          [&bare] {
            ++bare.n;
            bare.update(kArea);
          },
          Qt::QueuedConnection);
    }
  });
  std::vector<double> cpu;
  for (int i = 0; i < times; ++i) {
    QEventLoop loop;
    int64_t ns = 0;
    PaintProbe probe;
    probe.painted = [&] {
      ns += ThreadCpuNs();
      loop.quit();
    };
    bare.installEventFilter(&probe);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    if (write(pipeFds[1], "p", 1) != 1) break;
    ns = -ThreadCpuNs();
    loop.exec();
    bare.removeEventFilter(&probe);
    cpu.push_back(static_cast<double>(ns) / 1e3);
    RunFor(300);
  }
  close(pipeFds[1]);
  poster.join();
  close(pipeFds[0]);
  return cpu;
}
}  // namespace

int main(int argc, char** argv) {
  qt::TuneAllocator();
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const int n = argc > 1 ? std::atoi(argv[1]) : 500;
  const int window = argc > 2 ? std::atoi(argv[2]) : 30;
  const int pushes = argc > 3 ? std::atoi(argv[3]) : 10;

  // The server first, before this process has threads to lose in the fork.
  int toChild[2], fromChild[2];
  if (pipe(toChild) != 0 || pipe(fromChild) != 0) return 1;
  Server server;
  server.pid = fork();
  if (server.pid == 0) {
    close(toChild[1]);
    close(fromChild[0]);
    Serve(n, toChild[0], fromChild[1]);
  }
  close(toChild[0]);
  close(fromChild[1]);
  server.in = toChild[1];
  server.out = fromChild[0];
  std::sscanf(ReadLine(server.out).c_str(), "%d %zu", &server.port, &server.listBytes);
  if (server.port <= 0) return 1;

  QApplication qt(argc, argv);
  test::TempStorage storage;
  config::AppConfig cfg;
  config::BackendEntry e = test::LoopbackBackend("dz", "Bench", server.port);
  e.Timeout = 0;  // the configuration's default
  cfg.Backends = {e};
  cfg.RefreshIntervalSec = 5;
  if (!cfg.Save(storage)) return 1;

  app::Application app(storage);
  app.Show();
  app.showPage("dashboard");
  auto* page = app.DevicePage("dashboard");
  auto* model = page->Model();
  QLabel* label = app.Layout()->GetHeader()->ConnectionLabel();
  auto shows = [label](const char* mode) {
    return !label->isHidden() && label->text().contains(QLatin1String(mode));
  };
  if (!RunUntil([&] { return model->rowCount() >= n && shows("Live"); }, 30000)) {
    std::fprintf(stderr, "the dashboard did not load or did not go live\n");
    return 1;
  }
  RunFor(5000);  // the reads after connecting, and their garbage, are over

  std::printf("live_bench: %d devices (list answer %zu bytes), idle windows of %d s\n", n,
              server.listBytes, window);
  std::printf("%-34s %10s %8s %8s %8s %10s\n", "idle", "bytes/min", "conn/min", "http", "upgrades",
              "cpu_ms/min");
  const Stats liveA = Snapshot(server);
  RunFor(window * 1000);
  const Stats liveB = Snapshot(server);
  PrintIdle("live (push, clock 10 s, ping 20 s)", liveA, liveB);

  // Pushes: the server sends, the card changes in the model, the card is repainted.
  const int row = model->RowOfID(kPushedIdx);
  if (row < 0) return 1;
  page->Grid()->scrollTo(model->index(row, 0));
  RunFor(500);
  auto feed = app.GetService()->Feed();
  std::vector<double> toFeed, feedToPaint, toModel, toPaint, uiCpu, uiApply, painted;
  // One push to its repainted card: when it was sent and when the card was repainted (0 when
  // it never was).
  auto push = [&](int i) -> std::pair<int64_t, int64_t> {
    const core::Instant before = model->DeviceAt(model->RowOfID(kPushedIdx)).LastUpdate;
    int64_t modelNs = 0, paintNs = 0, uiCpuNs = 0, uiApplyNs = 0;
    bool changed = false;
    QEventLoop loop;
    auto check = [&] {
      if (!changed && !model->DeviceAt(model->RowOfID(kPushedIdx)).LastUpdate.SameTime(before)) {
        changed = true;
        modelNs = MonotonicNs();
        uiApplyNs = uiCpuNs + ThreadCpuNs();
      }
    };
    auto c1 = QObject::connect(model, &QAbstractItemModel::dataChanged, check);
    auto c2 = QObject::connect(model, &QAbstractItemModel::modelReset, check);
    PaintProbe probe;
    probe.painted = [&] {
      if (changed && paintNs == 0) {
        paintNs = MonotonicNs();
        uiCpuNs += ThreadCpuNs();
        loop.quit();
      }
    };
    page->Grid()->viewport()->installEventFilter(&probe);
    const auto* delegate =
        qobject_cast<const components::DeviceCardDelegate*>(page->Grid()->itemDelegate());
    const uint64_t paintsBefore = delegate ? delegate->paintCount() : 0;
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    const int64_t sentNs = std::atoll(server.Ask("push " + std::to_string(i)).c_str());
    // From here: the frame cannot have been applied while this thread waited for the answer.
    uiCpuNs = -ThreadCpuNs();
    loop.exec();
    page->Grid()->viewport()->removeEventFilter(&probe);
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    if (paintNs == 0) return {0, 0};
    toModel.push_back(static_cast<double>(modelNs - sentNs) / 1e6);
    toPaint.push_back(static_cast<double>(paintNs - sentNs) / 1e6);
    uiCpu.push_back(static_cast<double>(uiCpuNs) / 1e3);
    uiApply.push_back(static_cast<double>(uiApplyNs) / 1e3);
    if (delegate) painted.push_back(static_cast<double>(delegate->paintCount() - paintsBefore));
    RunFor(300);
    return {sentNs, paintNs};
  };
  for (int i = 0; i < pushes; ++i) {
    if (push(i).second == 0) {
      std::fprintf(stderr, "push %d never reached its card\n", i);
      return 1;
    }
  }
  // Then as many with a thread spinning for the moment each frame has been read, decoded and
  // merged into the held list: as close to its arrival as the application lets an observer
  // get. Apart, because the spinning takes one of the cores the rest of the way needs.
  {
    std::atomic<bool> watching{true};
    std::atomic<int64_t> mergedNs{0};
    std::atomic<bool> running{false};
    std::thread watcher([&, seen = feed->Version()]() mutable {
      running = true;
      while (watching) {
        if (const uint64_t v = feed->Version(); v != seen) {
          seen = v;
          mergedNs = MonotonicNs();
        } else {
          std::this_thread::yield();
        }
      }
    });
    while (!running)
      std::this_thread::yield();
    const size_t before = toModel.size();
    for (int i = pushes; i < 2 * pushes; ++i) {
      mergedNs = 0;
      const auto [sentNs, paintNs] = push(i);
      if (paintNs == 0 || mergedNs == 0) {
        watching = false;
        watcher.join();
        std::fprintf(stderr, "push %d never reached its card\n", i);
        return 1;
      }
      toFeed.push_back(static_cast<double>(mergedNs - sentNs) / 1e6);
      feedToPaint.push_back(static_cast<double>(paintNs - mergedNs) / 1e6);
    }
    watching = false;
    watcher.join();
    // Only the undisturbed round counts for the rest.
    toModel.resize(before);
    toPaint.resize(before);
    uiCpu.resize(before);
    uiApply.resize(before);
  }
  const auto line = [](const char* what, const Spread& s, const char* unit) {
    std::printf("%-46s median %7.2f  min %7.2f  max %7.2f %s\n", what, s.median, s.min, s.max,
                unit);
  };
  std::printf("push to card, %d pushes of one device (record of %zu bytes):\n", pushes,
              PushFrame(0).size());
  line("  server sends -> model changed", Of(toModel), "ms");
  line("  server sends -> card repainted", Of(toPaint), "ms");
  std::printf("  with an observer spinning on one core:\n");
  line("  server sends -> frame read into the held list", Of(toFeed), "ms");
  line("  frame read -> card repainted", Of(feedToPaint), "ms");
  line("  UI thread CPU per push (apply + repaint)", Of(uiCpu), "us");
  line("  of which up to the model's change", Of(uiApply), "us");
  if (!painted.empty()) line("  cards painted per push", Of(painted), "");
  line("  a bare widget's repaint, same pause (floor)", Of(BareRepaintCpuUs(pushes)), "us");

  // The socket refused: reads of what changed every 5 s, the upgrade tried with growing pauses.
  server.Ask("refuse");
  if (!RunUntil([&] { return shows("Polling"); }, 10000)) {
    std::fprintf(stderr, "the app did not fall back to polling\n");
    return 1;
  }
  RunFor(1000);
  const Stats pollA = Snapshot(server);
  RunFor(window * 1000);
  const Stats pollB = Snapshot(server);
  std::printf("%-34s %10s %8s %8s %8s %10s\n", "idle", "bytes/min", "conn/min", "http", "upgrades",
              "cpu_ms/min");
  PrintIdle("polling every 5 s (socket refused)", pollA, pollB);

  close(server.in);
  waitpid(server.pid, nullptr, 0);
  return 0;
}
