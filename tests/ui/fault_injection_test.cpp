// The running application against a Domoticz server that fails in every way a server or a
// network fails: 500 answers, answers that never come, reset connections, bodies cut short,
// bodies far too large, bytes that are not HTTP — mixed with good answers, over many refresh
// cycles. The application must stay up, keep its UI thread responsive, report each failure in
// the footer's error log, roll back commands that failed, and recover when the server is
// healthy again.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>

#include "app/application.h"
#include "components/card_grid.h"
#include "components/device_card.h"
#include "components/device_list_model.h"
#include "config/app_config.h"
#include "i18n/registry.h"
#include "qt/device_store.h"
#include "support/chaos_proxy.h"
#include "support/fake_domoticz.h"
#include "support/log_capture.h"
#include "support/loopback_backend.h"
#include "support/temp_storage.h"
#include "ui/chrome/footer.h"
#include "ui/pages/device_page.h"
#include "ui_support.h"

using namespace velmo;
using test::ChaosProxy;
using test::Fault;
using namespace std::chrono_literals;

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr const char* kFavorites =
    "type=command&param=getdevices&filter=all&used=true&order=[Order]&plan=0&favorite=1";
constexpr const char* kAllDevices =
    "type=command&param=getdevices&filter=all&used=true&order=[Order]&plan=0";

// How long the UI thread went without running its event loop. A timer ticks every few
// milliseconds; a stall is the time between two ticks beyond the period, less the time the
// thread spent waiting for a CPU (on a busy machine other processes take the cores, which is
// no fault of the program).
class StallMonitor {
 public:
  StallMonitor() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kPeriod);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
  }
  void Start() {
    last_ = SteadyClock::now();
    lastWait_ = RunQueueWait();
    timer_.start();
  }
  void Stop() { timer_.stop(); }
  std::chrono::microseconds Worst() const { return worst_; }
  int Ticks() const { return ticks_; }
  int Over(std::chrono::milliseconds limit) const {
    return static_cast<int>(
        std::count_if(stalls_.begin(), stalls_.end(), [&](auto s) { return s > limit; }));
  }

 private:
  static constexpr std::chrono::milliseconds kPeriod{5};

  // Nanoseconds this thread has waited on a run queue (second field of its schedstat).
  static std::chrono::nanoseconds RunQueueWait() {
    std::ifstream in("/proc/thread-self/schedstat");
    long long running = 0, waiting = 0;
    if (!(in >> running >> waiting)) return {};
    return std::chrono::nanoseconds(waiting);
  }

  void Tick() {
    const auto now = SteadyClock::now();
    const auto wait = RunQueueWait();
    const auto gap = std::chrono::duration_cast<std::chrono::microseconds>(now - last_);
    const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(wait - lastWait_);
    const auto stall = std::max(gap - kPeriod - waited, std::chrono::microseconds::zero());
    worst_ = std::max(worst_, stall);
    if (stall > 20ms) stalls_.push_back(stall);
    ++ticks_;
    last_ = now;
    lastWait_ = wait;
  }

  QTimer timer_;
  SteadyClock::time_point last_;
  std::chrono::nanoseconds lastWait_{};
  std::chrono::microseconds worst_{};
  std::vector<std::chrono::microseconds> stalls_;
  int ticks_ = 0;
};

config::BackendEntry ChaosBackend(int port) {
  config::BackendEntry e = test::LoopbackBackend("chaos", "Chaos", port);
  e.Timeout = 1;  // seconds: a stalled answer fails after one
  return e;
}

const core::Device* Held(const ui::DeviceCategoryPage& page, const std::string& id) {
  const int row = page.Model()->RowOfID(id);
  return row < 0 ? nullptr : &page.Model()->DeviceAt(row);
}

class FaultInjection : public ::testing::Test {
 protected:
  void TearDown() override {
    components::SetCardSize(components::kCardSizeNormal);
    i18n::SetLanguage("en");
  }
};

TEST_F(FaultInjection, FailingServerNeverStopsTheApplicationAndItRecovers) {
  test::FakeDomoticz server;
  server.OnFile("type=command&param=getversion", "getversion.json");
  server.OnFile(kFavorites, "getdevices-favorite.json");
  server.OnFile(kAllDevices, "getdevices-all.json");
  server.OnFile("type=command&param=switchlight&idx=1&switchcmd=Off", "switchlight-on.json");
  server.OnFile("type=command&param=getdevices&rid=1", "getdevices-rid-light.json");
  ChaosProxy proxy(server.Port(), nullptr);

  test::TempStorage storage;
  config::AppConfig cfg;
  cfg.Backends.push_back(ChaosBackend(proxy.Port()));
  cfg.CardSize = "normal";
  ASSERT_TRUE(cfg.Save(storage));
  test::LogCapture console;
  app::Application app(storage);
  app.Show();
  ui::DeviceCategoryPage* home = app.DevicePage("home");
  ASSERT_TRUE(QTest::qWaitFor([&] { return home->ShowsGrid(); }, 10000));
  const int shown = home->Model()->rowCount();
  ASSERT_GT(shown, 0);

  StallMonitor monitor;
  monitor.Start();
  // Refreshes as fast as the page takes them (it runs one at a time and drops the rest).
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    app.GetService()->RefreshNow(false);  // the held list is read as fast as it goes
  });
  driver.start(20);

  // 1. Each failure on its own reaches the footer's error log with a message that says what
  //    went wrong and never shows the request's query.
  const std::vector<std::pair<Fault, std::string>> faults{
      {Fault::Status500, "errore HTTP 500 da Domoticz"},
      {Fault::Stall, "timeout della richiesta superato"},
      {Fault::Reset, "/json.htm"},
      {Fault::CutTransfer, "/json.htm"},
      {Fault::TruncatedJson, "errore parsing risposta Domoticz"},
      {Fault::Enormous, "risposta oltre il limite"},
      {Fault::Garbage, "/json.htm"},
  };
  for (const auto& [fault, expected] : faults) {
    SCOPED_TRACE(std::string(test::FaultName(fault)));
    proxy.SetPolicy([fault](const test::ChaosRequest&) { return fault; });
    app.ErrorLog().Clear();
    // (A refresh from the previous step may still end with its own error first.)
    auto reported = [&] {
      for (const auto& e : app.ErrorLog().Entries()) {
        if (e.Message.find(expected) != std::string::npos) return true;
      }
      return false;
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return reported() && app.Layout()->GetFooter()->ErrorWrap()->isVisible(); }, 10000));
    for (const auto& e : app.ErrorLog().Entries())
      EXPECT_EQ(e.Message.find("param="), std::string::npos) << e.Message;
    // A failed refresh keeps the cards the page had.
    EXPECT_TRUE(home->ShowsGrid());
    EXPECT_EQ(home->Model()->rowCount(), shown);
  }

  // 2. A command sent while the server fails rolls its card back.
  for (Fault fault : {Fault::Status500, Fault::Reset, Fault::Stall, Fault::Garbage}) {
    SCOPED_TRACE(std::string(test::FaultName(fault)));
    proxy.SetPolicy([fault](const test::ChaosRequest&) { return fault; });
    const core::Device* light = Held(*home, "1");
    ASSERT_NE(light, nullptr);
    const std::string before = light->Status;
    home->Grid()->Activate(home->Model()->index(home->Model()->RowOfID("1"), 0),
                           components::CardZone::Body);
    EXPECT_NE(Held(*home, "1")->Status, before);  // at once, before the server answers
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.Store()->Pending(); }, 10000));
    EXPECT_EQ(Held(*home, "1")->Status, before);
  }

  // 3. Many refresh cycles with good and bad answers mixed at random.
  std::mt19937 rng(20250114);
  const std::vector<Fault> mix{Fault::None,          Fault::None,     Fault::Status500,
                               Fault::Stall,         Fault::Reset,    Fault::CutTransfer,
                               Fault::TruncatedJson, Fault::Enormous, Fault::Garbage};
  std::vector<Fault> plan(60);
  for (auto& f : plan)
    f = mix[rng() % mix.size()];
  const int first = proxy.Requests();
  proxy.SetPolicy([&plan, first](const test::ChaosRequest& r) {
    const size_t k = static_cast<size_t>(r.number - first);
    return k < plan.size() ? plan[k] : Fault::None;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return proxy.Requests() >= first + 60; }, 120000));

  // 4. The server comes back, with news: the page shows it.
  proxy.SetPolicy(nullptr);
  const std::string name = "Living Room Light";
  for (auto [route, fixture] : {std::pair{kFavorites, "getdevices-favorite.json"},
                                std::pair{kAllDevices, "getdevices-all.json"}}) {
    std::string changed = test::FakeDomoticz::Fixture(fixture);
    changed.replace(changed.find(name), name.size(), "Living Room Light again");
    server.On(route, test::FakeAnswer{200, changed});
  }
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const core::Device* d = Held(*home, "1");
        return d && d->Name == "Living Room Light again";
      },
      10000));
  EXPECT_TRUE(home->ShowsGrid());
  EXPECT_EQ(home->Model()->rowCount(), shown);

  driver.stop();
  monitor.Stop();
  const auto counts = proxy.Counts();
  std::string seen;
  for (const auto& [fault, n] : counts)
    seen += " " + std::string(test::FaultName(fault)) + "=" + std::to_string(n);
  std::printf("[ fault injection ] %d requests:%s; UI thread: %d ticks, worst stall %.1f ms\n",
              proxy.Requests(), seen.c_str(), monitor.Ticks(), monitor.Worst().count() / 1000.0);
  ::testing::Test::RecordProperty("requests", proxy.Requests());
  ::testing::Test::RecordProperty("worst_stall_us", static_cast<int>(monitor.Worst().count()));
  // Network work never runs on the UI thread: a request waited for there would stall it for
  // the backend's whole second of timeout. Half of that leaves room for a busy machine.
  EXPECT_EQ(monitor.Over(500ms), 0) << "worst stall " << monitor.Worst().count() << " us";
  test::SettleBackground();
}

}  // namespace
