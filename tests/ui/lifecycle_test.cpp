/*
 * Tests app::Lifecycle over a temporary config file, a manual clock and scheduler, an error log
 * and a plain window. Harness::Make wires these together the way start-up does, and records the
 * clock time of each refresh in starts. The foreground tests call OnExitedForeground and
 * OnEnteredForeground, or emit the application-state signal, then check which log entries survive,
 * how long new ones are muted and when the single delayed refresh fires. The update tests call
 * checkForUpdate against a fake endpoint and run Settle before reading requests, the stored date
 * and any dialog.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QWidget>

#include <fstream>

#include "app/lifecycle.h"
#include "config/app_config.h"
#include "errorlog/error_log.h"
#include "qt/config_store.h"
#include "qt/config_writer.h"
#include "support/fake_update_endpoint.h"
#include "support/log_capture.h"
#include "support/manual_scheduler.h"
#include "support/temp_storage.h"
#include "ui/ui_support.h"

using namespace velmo;
using namespace std::chrono_literals;
using core::Instant;
using core::ManualClock;
using core::TimeZoneKind;

namespace {

// The day defaults to 3, so At(0, 0, 1, 4) is one second into the next local calendar day, which
// the per-day update check relies on.
Instant At(int h, int m, int s, int day = 3) {
  return Instant::FromCivil(2025, 11, day, h, m, s, TimeZoneKind::Local);
}

// Waits for the check's worker, the configuration writer and the steps they posted.
void Settle() {
  // Repeated so that steps posted by one pass, which may start more pool work, are themselves
  // waited for and delivered on the next pass.
  for (int i = 0; i < 3; ++i) {
    qt::BackgroundPool().waitForDone();
    qt::ConfigWriterPool().waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

struct Harness {
  // Starts at 10:00:00 on day 3; the scheduler's Advance moves this same clock, so scheduled work
  // runs at the times the tests compare.
  ManualClock clock{At(10, 0, 0)};
  test::ManualScheduler scheduler{clock};
  test::TempStorage storage;
  errorlog::ErrorLog log{clock};
  std::vector<Instant> starts;
  QWidget window;
  // Replaced by each Make so the new lifecycle sees the file as it stands now; kept here because
  // deps.config points into it.
  std::unique_ptr<qt::ConfigStore> store;

  // A lifecycle as the application builds it at start-up, over the file as it is now.
  std::unique_ptr<app::Lifecycle> Make(update::Endpoint endpoint = {}) {
    store = std::make_unique<qt::ConfigStore>(storage, config::Load(storage));
    app::LifecycleDeps deps;
    deps.config = store.get();
    deps.errorLog = &log;
    // Records when a refresh was asked for, so tests can count refreshes and check the debounce
    // delay.
    deps.refreshNow = [this] { starts.push_back(clock.Now()); };
    deps.window = &window;
    deps.clock = &clock;
    deps.scheduler = &scheduler;
    deps.endpoint = std::move(endpoint);
    return std::make_unique<app::Lifecycle>(std::move(deps));
  }

  // Reads the file again, so it shows what the lifecycle actually saved, not what it holds in
  // memory.
  config::AppConfig Stored() { return config::Load(storage).config; }
  void Store(const config::AppConfig& cfg) { ASSERT_TRUE(cfg.SaveGeneralSettings(storage)); }
};

std::vector<std::string> Messages(const errorlog::ErrorLog& log) {
  std::vector<std::string> out;
  for (const auto& e : log.Entries())
    out.push_back(e.Message);
  return out;
}

}  // namespace

// Leaves at 10:00:00 and returns at 10:01:00. The 10:00:30 entry falls in that interval and is
// cleared, while the 9:59 entry stays. After the return, an entry 5 s later is muted and one 9 s
// later is kept.
TEST(Lifecycle, ReturnClearsBackgroundErrorsAndMutesNewOnes) {
  Harness h;
  auto life = h.Make();
  h.clock.Set(At(9, 59, 0));
  h.log.Add("before leaving");
  h.clock.Set(At(10, 0, 0));
  life->OnExitedForeground();
  h.clock.Set(At(10, 0, 30));
  h.log.Add("while away");
  h.clock.Set(At(10, 1, 0));
  test::LogCapture console;
  life->OnEnteredForeground();
  EXPECT_EQ(
      console.Lines(),
      std::vector<std::string>{
          "App in foreground — pulizia errori di background, suppressione 8s e restart ticker"});
  EXPECT_EQ(Messages(h.log), std::vector<std::string>{"before leaving"});

  h.clock.Set(At(10, 1, 5));
  h.log.Add("muted");
  h.clock.Set(At(10, 1, 9));
  h.log.Add("kept");
  EXPECT_EQ(Messages(h.log), (std::vector<std::string>{"before leaving", "kept"}));
}

// With no prior exit there is nothing to clear, but the 8 s mute still starts and one refresh
// still follows.
TEST(Lifecycle, FirstReturnWithoutLeavingClearsNothing) {
  Harness h;
  auto life = h.Make();
  h.log.Add("at start");
  life->OnEnteredForeground();
  EXPECT_EQ(Messages(h.log), std::vector<std::string>{"at start"});
  h.scheduler.Advance(1s);
  h.log.Add("muted");  // still within the 8 seconds
  EXPECT_EQ(Messages(h.log), std::vector<std::string>{"at start"});
  EXPECT_EQ(h.starts.size(), 1u);
}

// The second return comes 200 ms after the first, and the only refresh lands 500 ms after it. Each
// return restarts a 500 ms wait, so two quick returns give one read.
TEST(Lifecycle, QuickReturnsReadWhatChangedOnce) {
  Harness h;
  auto life = h.Make();
  life->OnExitedForeground();
  life->OnEnteredForeground();
  h.scheduler.Advance(200ms);
  life->OnExitedForeground();
  life->OnEnteredForeground();
  const Instant second = h.clock.Now();
  h.scheduler.Advance(499ms);
  // Only 499 ms since the second return, although 699 ms have passed since the first.
  EXPECT_TRUE(h.starts.empty());
  h.scheduler.Advance(5s);
  ASSERT_EQ(h.starts.size(), 1u);
  EXPECT_TRUE(h.starts[0].SameTime(second.Add(500ms)));
}

// Both Inactive and Suspended count as leaving, and each one stamps BackgroundedAt with the
// current time.
TEST(Lifecycle, FollowsTheApplicationState) {
  Harness h;
  auto life = h.Make();
  life->setupLifecycle();
  // What the platform reports (the signal itself, as no headless platform changes state).
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  // The window's first activation at start-up is no return: nothing is muted or restarted.
  emit app->applicationStateChanged(Qt::ApplicationActive);
  h.scheduler.Advance(1s);
  EXPECT_TRUE(h.starts.empty());
  h.clock.Set(At(10, 5, 0));
  emit app->applicationStateChanged(Qt::ApplicationInactive);
  EXPECT_TRUE(life->BackgroundedAt().SameTime(At(10, 5, 0)));
  h.scheduler.Advance(1s);
  EXPECT_TRUE(h.starts.empty());  // leaving reads nothing
  h.clock.Set(At(10, 6, 0));
  emit app->applicationStateChanged(Qt::ApplicationSuspended);
  EXPECT_TRUE(life->BackgroundedAt().SameTime(At(10, 6, 0)));
  emit app->applicationStateChanged(Qt::ApplicationActive);
  h.scheduler.Advance(500ms);
  EXPECT_EQ(h.starts.size(), 1u);
}

// The request goes out 800 ms after ScheduleUpdateCheck: none at 799 ms, one at 800 ms. The stored
// date is the clock's local calendar day, which is why a 23:59 start skips the check and 00:00:01
// the next day asks again.
TEST(LifecycleUpdateCheck, AsksOncePerCalendarDay) {
  Harness h;
  test::FakeUpdateEndpoint endpoint;
  endpoint.Answer(200, R"({"update_available":false})");
  const update::Endpoint at{endpoint.BaseURL(), "k"};
  {
    auto life = h.Make(at);
    life->ScheduleUpdateCheck();
    h.scheduler.Advance(799ms);
    EXPECT_TRUE(endpoint.Requests().empty());
    h.scheduler.Advance(1ms);
    Settle();
    ASSERT_EQ(endpoint.Requests().size(), 1u);
    EXPECT_EQ(endpoint.Requests()[0].params.at("manual"), "false");
    EXPECT_EQ(endpoint.Requests()[0].params.at("version"), "0.2");
    EXPECT_EQ(h.Stored().LastUpdateCheckDate, "2025-11-03");
    // No update: no dialog.
    EXPECT_EQ(h.window.findChild<QDialog*>(), nullptr);
  }
  {
    // A later start the same day asks nothing.
    h.clock.Set(At(23, 59, 0));
    auto life = h.Make(at);
    EXPECT_FALSE(life->checkForUpdate());
    Settle();
    EXPECT_EQ(endpoint.Requests().size(), 1u);
  }
  {
    // The next day it asks again; an update opens the dialog over the window.
    h.clock.Set(At(0, 0, 1, 4));
    endpoint.Answer(
        200, R"({"update_available":true,"latest_version":"0.3","release_date":"2026-01-02"})");
    auto life = h.Make(at);
    EXPECT_TRUE(life->checkForUpdate());
    Settle();
    EXPECT_EQ(endpoint.Requests().size(), 2u);
    EXPECT_EQ(h.Stored().LastUpdateCheckDate, "2025-11-04");
    auto* dialog = h.window.findChild<QDialog*>(QStringLiteral("update.dialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    delete dialog;
  }
}

// A disabled check returns false and sends nothing. A 503, an unparsable 200 and an empty endpoint
// each return true but log nothing, open no dialog and keep the old date.
TEST(LifecycleUpdateCheck, SkipsWhenDisabledAndStaysSilentOnFailure) {
  Harness h;
  test::FakeUpdateEndpoint endpoint;
  const update::Endpoint at{endpoint.BaseURL(), "k"};

  config::AppConfig cfg;
  cfg.SetUpdateCheckEnabled(false);
  cfg.LastUpdateCheckDate = "2025-11-01";
  cfg.Theme = "dark";
  h.Store(cfg);
  EXPECT_FALSE(h.Make(at)->checkForUpdate());
  Settle();
  EXPECT_TRUE(endpoint.Requests().empty());
  // Comparing the whole config shows that a skipped check writes nothing, not even the date.
  EXPECT_EQ(h.Stored(), cfg);

  cfg.SetUpdateCheckEnabled(true);
  h.Store(cfg);
  for (int status : {503, 200}) {
    SCOPED_TRACE(status);
    endpoint.Answer(status, status == 200 ? "not json" : "down");
    test::LogCapture console;
    EXPECT_TRUE(h.Make(at)->checkForUpdate());
    Settle();
    EXPECT_TRUE(console.Lines().empty());
    EXPECT_EQ(h.Stored().LastUpdateCheckDate, "2025-11-01");
    EXPECT_EQ(h.window.findChild<QDialog*>(), nullptr);
  }
  // A build without an endpoint: silent too.
  EXPECT_TRUE(h.Make(update::Endpoint{})->checkForUpdate());
  Settle();
  EXPECT_EQ(h.Stored().LastUpdateCheckDate, "2025-11-01");
}

// The file holds invalid JSON. The check still asks once, yet the file's bytes are left exactly as
// they were rather than rewritten with a date.
TEST(LifecycleUpdateCheck, LeavesAnUnreadableFileAlone) {
  Harness h;
  test::FakeUpdateEndpoint endpoint;
  std::filesystem::create_directories(h.storage.StorageDir());
  { std::ofstream(h.storage.Path("config.json")) << "{ damaged"; }
  EXPECT_TRUE(h.Make({endpoint.BaseURL(), "k"})->checkForUpdate());
  Settle();
  EXPECT_EQ(endpoint.Requests().size(), 1u);
  std::ifstream in(h.storage.Path("config.json"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{ damaged");
}
