#include <gtest/gtest.h>

#include <atomic>

#include "errorlog/error_log.h"
#include "util/manual_clock.h"

using namespace velmo::core;
using velmo::errorlog::ErrorLog;
using namespace std::chrono_literals;

namespace {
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
  log.SetOnChange([&] {
    ++changes;
    (void)log.HasErrors();  // called outside the lock: reading back must not deadlock
  });
  for (int i = 1; i <= 25; ++i)
    log.Add(std::string("m").append(std::to_string(i)));
  EXPECT_EQ(changes, 25);
  auto msgs = Messages(log);
  ASSERT_EQ(msgs.size(), 20u);
  EXPECT_EQ(msgs.front(), "m6");
  EXPECT_EQ(msgs.back(), "m25");
  log.Add("m25");  // no deduplication
  EXPECT_EQ(Messages(log).back(), "m25");
  EXPECT_EQ(Messages(log)[18], "m25");
}

TEST(ErrorLog, SuppressionWindow) {
  ManualClock clock;
  ErrorLog log(clock);
  int changes = 0;
  log.SetOnChange([&] { ++changes; });
  log.SuppressFor(8s);
  clock.Advance(7s);
  log.Add("dropped");
  EXPECT_FALSE(log.HasErrors());
  EXPECT_EQ(changes, 0);
  clock.Advance(1s);
  log.Add("kept");
  EXPECT_EQ(Messages(log), std::vector<std::string>{"kept"});

  log.SuppressFor(8s);
  log.SuppressFor(0s);
  log.Add("through");
  EXPECT_EQ(Messages(log).back(), "through");
  log.SuppressFor(8s);
  log.SuppressFor(2s);  // a shorter window replaces the longer one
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
  log.ClearSince(clock.Now().Add(1s));
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(Messages(log).size(), 3u);
  log.ClearSince(mark);  // entries at that very instant go too
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(Messages(log), std::vector<std::string>{"old"});

  log.Clear();
  EXPECT_EQ(changes, 2);
  log.Clear();  // an empty log still notifies
  EXPECT_EQ(changes, 3);
  log.SetOnChange({});
  log.Add("x");
  EXPECT_EQ(changes, 3);
}
