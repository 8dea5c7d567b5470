/*
 * Checks the error log and the outage tracker against a manual clock, so time moves only when a
 * test advances it. The log keeps a bounded, oldest-first list of messages, calls one change
 * callback per accepted add or clear, drops adds made inside a suppression window, and can remove
 * entries from an instant onward. The tracker decides whether a backend's failure report starts a
 * new entry, comparing backend, outage kind and the message with its timings stripped, and treats
 * reports after a call to Ended as a fresh outage.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "errorlog/error_log.h"
#include "errorlog/outage.h"
#include "util/manual_clock.h"

using namespace velmo::core;
using velmo::errorlog::ErrorLog;
using namespace std::chrono_literals;

namespace {
// Copies the messages in stored order, oldest first, so a test can compare the whole list at once.
std::vector<std::string> Messages(const ErrorLog& log) {
  std::vector<std::string> out;
  for (const auto& e : log.Entries())
    out.push_back(e.Message);
  return out;
}
}  // namespace

TEST(ErrorLog, KeepsTheLastTwentyAndNotifiesEachAdd) {
  ManualClock clock;
  ErrorLog log(clock);
  EXPECT_FALSE(log.HasErrors());
  EXPECT_TRUE(log.Entries().empty());
  int changes = 0;
  // The callback reads the log back, so this test would hang if Add still held its lock while
  // notifying.
  log.SetOnChange([&] {
    ++changes;
    (void)log.HasErrors();  // called outside the lock: reading back must not deadlock
  });
  // Twenty-five adds into a twenty-entry log evict m1 to m5, leaving m6 first and m25 last, and
  // each add still notifies, evicting or not.
  for (int i = 1; i <= 25; ++i)
    log.Add(std::string("m").append(std::to_string(i)));
  EXPECT_EQ(changes, 25);
  auto msgs = Messages(log);
  ASSERT_EQ(msgs.size(), 20u);
  EXPECT_EQ(msgs.front(), "m6");
  EXPECT_EQ(msgs.back(), "m25");
  log.Add("m25");  // no deduplication
  EXPECT_EQ(Messages(log).back(), "m25");
  // The repeated m25 is stored as a new entry: it is now at index 19, the earlier one moved to 18,
  // and m6 was evicted.
  EXPECT_EQ(Messages(log)[18], "m25");
}

TEST(ErrorLog, SuppressionWindow) {
  ManualClock clock;
  ErrorLog log(clock);
  int changes = 0;
  log.SetOnChange([&] { ++changes; });
  log.SuppressFor(8s);
  // At 7 s into an 8 s window the add is dropped silently, with no entry and no callback.
  clock.Advance(7s);
  log.Add("dropped");
  EXPECT_FALSE(log.HasErrors());
  EXPECT_EQ(changes, 0);
  // At exactly 8 s the window has ended, so its end is exclusive.
  clock.Advance(1s);
  log.Add("kept");
  EXPECT_EQ(Messages(log), std::vector<std::string>{"kept"});

  log.SuppressFor(8s);
  // A zero window lifts the active suppression at once.
  log.SuppressFor(0s);
  log.Add("through");
  EXPECT_EQ(Messages(log).back(), "through");
  log.SuppressFor(8s);
  log.SuppressFor(2s);  // a shorter window replaces the longer one
  // Two seconds reach the end of the replacing window; under the 8 s window this add would still
  // be dropped.
  clock.Advance(2s);
  log.Add("after short");
  EXPECT_EQ(Messages(log).back(), "after short");
}

TEST(ErrorLog, ClearSinceAndClear) {
  ManualClock clock;
  ErrorLog log(clock);
  log.Add("old");
  clock.Advance(1s);
  const Instant mark = clock.Now();
  log.Add("at mark");
  clock.Advance(1s);
  log.Add("newer");

  int changes = 0;
  log.SetOnChange([&] { ++changes; });
  // A cutoff one second after the newest entry matches nothing and so does not notify.
  log.ClearSince(clock.Now().Add(1s));
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(Messages(log).size(), 3u);
  log.ClearSince(mark);  // entries at that very instant go too
  // Removing two entries notifies once, not once per entry.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(Messages(log), std::vector<std::string>{"old"});

  log.Clear();
  EXPECT_EQ(changes, 2);
  log.Clear();  // an empty log still notifies
  EXPECT_EQ(changes, 3);
  // An empty callback turns notification off; later adds no longer reach the counter.
  log.SetOnChange({});
  log.Add("x");
  EXPECT_EQ(changes, 3);
}

// A failing backend's reports, in order, and whether each begins an entry of the error list.
TEST(OutageTracker, OneEntryPerOutageAndWayOfFailingWhateverTheTimings) {
  using velmo::errorlog::OutageKind;
  using velmo::errorlog::OutageTracker;
  const Instant t0 = Instant::FromCivil(2026, 1, 2, 10, 0, 0, TimeZoneKind::UTC);
  // t1 lies 38 s after t0 and stands for a later outage start of the same backend.
  const Instant t1 = t0.Add(38s);
  const OutageKind down = OutageKind::Unreachable, login = OutageKind::LoginRefused;
  const char* refused = "Failed to connect to 127.0.0.1 port 8080 after 0 ms: Couldn't connect";
  struct Report {
    const char* backend;
    Instant since;
    OutageKind kind;
    std::string message;
    bool endedBefore;
    bool isNew;
  };
  const Report reports[] = {
      {"dz1", t0, down, refused, false, true},  // the outage begins
      // the same failure told again with other timings: nothing new
      {"dz1", t0, down, "Failed to connect to 127.0.0.1 port 8080 after 3 ms: Couldn't connect",
       false, false},
      {"dz1", t0, down, "Failed to connect to 127.0.0.1 port 8080 after 1.5 s: Couldn't connect",
       false, false},
      {"dz1", t0, down, "Operation timed out after 10001 milliseconds with 0 bytes received", false,
       true},  // a new way of failing
      {"dz1", t0, down, "Operation timed out after 10002 milliseconds with 12 bytes received",
       false, false},
      {"dz1", t0, login, "refused", false, true},  // another kind
      {"dz2", t0, login, "refused", false, true},  // another server
      {"dz2", t1, login, "refused", true, true},   // back, then down again
      {"dz2", t1, login, "refused", false, false},
  };
  OutageTracker tracker;
  for (const Report& r : reports) {
    // Ending the outage first makes an exact repeat of the earlier dz2 report new again, while the
    // next identical report is not.
    if (r.endedBefore) tracker.Ended();
    EXPECT_EQ(tracker.IsNew(r.backend, r.since, r.kind, r.message), r.isNew) << r.message;
  }
  // The figure after "after " becomes "#", which is why the 0 ms, 3 ms and 1.5 s connect reports
  // compare equal; the second timed-out report is also not new though its byte count differs.
  EXPECT_EQ(velmo::errorlog::WithoutTimings("HTTP 500 after 12 ms"), "HTTP 500 after #");
}
