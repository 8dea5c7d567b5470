// The held device list: incremental reads merged, periodic full reads, pushes, outages.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "backend/device_feed.h"
#include "backend/manager.h"
#include "backend/service.h"
#include "support/fake_provider.h"

using namespace velmo::core;
using namespace std::chrono_literals;

namespace {

Device Dev(std::string id, std::string status = "off") {
  Device d;
  d.ID = std::move(id);
  d.Name = d.ID;
  d.Type = "light";
  d.Status = std::move(status);
  d.Room = "Soggiorno";
  return d;
}

// Answers whole lists and "changed since" reads from a script; keeps the push handler.
class ScriptedProvider final : public velmo::test::FakeProvider {
 public:
  Result<DeviceChanges> GetDeviceChanges(const Context& ctx, int64_t since) override {
    std::unique_lock lock(mu);
    asked.push_back(since);
    if (block) {
      lock.unlock();
      ctx.SleepFor(30s);
      return Fail(ErrorKind::Cancelled, "context canceled");
    }
    if (failing) return Fail(ErrorKind::Unreachable, "server unreachable");
    if (duringRead) {
      // Something the server pushes while this answer is on its way.
      auto hook = std::move(duringRead);
      auto answer = all;
      lock.unlock();
      hook();
      return DeviceChanges{std::move(answer), clock};
    }
    if (since == 0) return DeviceChanges{all, clock};
    DeviceChanges c{changes, clock};
    changes.clear();
    return c;
  }
  std::unique_ptr<PushSubscription> Watch(PushHandler h) override {
    std::lock_guard lock(mu);
    handler = std::move(h);
    struct Sub final : PushSubscription {};
    return std::make_unique<Sub>();
  }
  void Push(PushEvent e) {
    PushHandler h;
    {
      std::lock_guard lock(mu);
      h = handler;
    }
    h(std::move(e));
  }
  std::vector<int64_t> Asked() {
    std::lock_guard lock(mu);
    return asked;
  }

  std::mutex mu;
  std::vector<Device> all;
  std::vector<Device> changes;
  int64_t clock = 100;
  bool failing = false;
  bool block = false;
  std::function<void()> duringRead;
  std::vector<int64_t> asked;
  PushHandler handler;
};

std::vector<std::string> IDs(DeviceFeed& feed) {
  auto held = feed.Devices(Context::WithTimeout(Context(), 5s));
  EXPECT_TRUE(held) << held.error().message;
  std::vector<std::string> out;
  if (held) {
    for (const Device& d : **held)
      out.push_back(d.ID + ":" + d.Status);
  }
  return out;
}

template <class Pred>
bool WaitFor(Pred pred) {
  for (int i = 0; i < 500; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return pred();
}

FeedOptions Fast() {
  FeedOptions o;
  o.pollInterval = 20ms;
  o.liveSafetyInterval = 1h;
  o.fullReadInterval = 1h;
  o.liveFullReadInterval = 1h;
  return o;
}

// The rooms, read after each whole list, come as a change of their own.
bool RoomsOnly(const FeedChange& c) {
  return c.rooms && !c.whole && c.changed.empty();
}

}  // namespace

TEST(DeviceFeed, ReadsWhatChangedAndMergesIt) {
  auto p = std::make_shared<ScriptedProvider>();
  p->all = {Dev("1"), Dev("2")};
  DeviceFeed feed(p, Fast());
  std::mutex mu;
  std::vector<FeedChange> told;
  feed.SetListener([&](const FeedChange& c) {
    std::lock_guard lock(mu);
    if (!RoomsOnly(c)) told.push_back(c);
  });
  feed.Start();
  EXPECT_EQ(IDs(feed), (std::vector<std::string>{"1:off", "2:off"}));

  {
    std::lock_guard lock(p->mu);
    p->changes = {Dev("2", "on"), Dev("9", "on")};  // a change and a new device
    p->clock = 200;
  }
  ASSERT_TRUE(WaitFor([&] { return IDs(feed).size() == 3; }));
  EXPECT_EQ(IDs(feed), (std::vector<std::string>{"1:off", "2:on", "9:on"}));
  ASSERT_TRUE(WaitFor([&] { return p->Asked().size() >= 4; }));
  const auto asked = p->Asked();
  EXPECT_EQ(asked[0], 0);    // the whole list first
  EXPECT_EQ(asked[1], 100);  // then since the answer's own server time
  EXPECT_EQ(asked.back(), 200);
  std::lock_guard lock(mu);
  ASSERT_GE(told.size(), 2u);
  EXPECT_TRUE(told[0].changed.empty());  // the first read: everything
  ASSERT_EQ(told[1].changed.size(), 2u);
  EXPECT_EQ(told[1].changed[0].ID, "2");
  EXPECT_EQ(told[1].changed[0].Status, "on");
  EXPECT_EQ(told[1].changed[1].ID, "9");
  EXPECT_GT(told[1].version, told[0].version);
}

TEST(DeviceFeed, AFullReadNowAndThenLearnsOfDeletedDevices) {
  auto p = std::make_shared<ScriptedProvider>();
  p->all = {Dev("1"), Dev("2")};
  FeedOptions o = Fast();
  o.fullReadInterval = 100ms;
  DeviceFeed feed(p, o);
  feed.Start();
  EXPECT_EQ(IDs(feed).size(), 2u);
  {
    std::lock_guard lock(p->mu);
    p->all = {Dev("1")};
  }
  ASSERT_TRUE(WaitFor([&] { return IDs(feed).size() == 1; }));
}

TEST(DeviceFeed, PushesUpdateTheHeldListAndTheChannelDecidesThePace) {
  auto p = std::make_shared<ScriptedProvider>();
  p->all = {Dev("1"), Dev("scene_1")};
  DeviceFeed feed(p, Fast());
  std::atomic<int> changes{0};
  feed.SetListener([&](const FeedChange&) { ++changes; });
  feed.Start();
  ASSERT_EQ(IDs(feed).size(), 2u);

  // Up: the whole list is read again, then only pushes (and a rare safety read).
  const size_t before = p->Asked().size();
  p->Push({PushEvent::Kind::Connected, {}, std::nullopt});
  ASSERT_TRUE(WaitFor([&] { return feed.Live() && p->Asked().size() > before; }));
  EXPECT_EQ(p->Asked().back(), 0);
  std::this_thread::sleep_for(100ms);
  const size_t whileLive = p->Asked().size();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(p->Asked().size(), whileLive);  // no polling while pushes arrive

  // A device push touches that device only (never the scene with the same idx); an unknown
  // idx is a new device.
  const int seen = changes.load();
  Device scene = Dev("scene_1", "on");
  scene.Room.clear();  // a pushed scene record knows no room
  p->Push({PushEvent::Kind::Devices, {Dev("1", "on"), Dev("77", "on")}, std::nullopt});
  EXPECT_EQ(IDs(feed), (std::vector<std::string>{"1:on", "scene_1:off", "77:on"}));
  p->Push({PushEvent::Kind::Devices, {scene}, std::nullopt, /*partial=*/true});
  auto held = feed.Devices(Context());
  ASSERT_TRUE(held);
  EXPECT_EQ((**held)[1].Status, "on");
  EXPECT_EQ((**held)[1].Room, "Soggiorno");  // kept from the list
  EXPECT_EQ(changes.load(), seen + 2);       // one change for each push

  // A list a reader holds stays as it was through the pushes after it, though the lists let go
  // of are written again.
  auto states = [](const std::vector<Device>& list) {
    std::vector<std::string> out;
    for (const Device& d : list)
      out.push_back(d.ID + ":" + d.Status);
    return out;
  };
  const auto kept = *feed.Devices(Context());
  const std::vector<std::string> keptWas = states(*kept);
  for (const char* status : {"off", "on", "off", "dim", "off"})
    p->Push({PushEvent::Kind::Devices, {Dev("1", status)}, std::nullopt});
  EXPECT_EQ(states(*kept), keptWas);
  EXPECT_EQ(IDs(feed), (std::vector<std::string>{"1:off", "scene_1:on", "77:on"}));

  // Down: reads of what changed resume at once.
  p->Push({PushEvent::Kind::Disconnected, {}, Error("reset")});
  ASSERT_TRUE(WaitFor([&] { return !feed.Live() && p->Asked().size() > whileLive + 2; }));
}

TEST(DeviceFeed, AnOutageKeepsTheListAndReportsUntilAReadSucceeds) {
  auto p = std::make_shared<ScriptedProvider>();
  p->all = {Dev("1")};
  p->failing = true;
  DeviceFeed feed(p, Fast());
  std::atomic<int> failures{0}, answers{0};
  feed.SetReadObserver([&](const Error* e) { e ? ++failures : ++answers; });
  feed.Start();
  auto first = feed.Devices(Context::WithTimeout(Context(), 5s));
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().Kind(), ErrorKind::Unreachable);
  {
    std::lock_guard lock(p->mu);
    p->failing = false;
  }
  ASSERT_TRUE(WaitFor([&] { return feed.Devices(Context()).has_value(); }));
  EXPECT_GE(failures.load(), 1);
  EXPECT_GE(answers.load(), 1);

  // A read-back and a favourite set elsewhere land in the held list at once.
  feed.Apply({Dev("1", "on")});
  feed.Edit("1", [](Device& d) { d.Favorite = true; });
  auto held = feed.Devices(Context());
  ASSERT_TRUE(held);
  EXPECT_EQ((**held)[0].Status, "on");
  EXPECT_TRUE((**held)[0].Favorite);
}

TEST(DeviceFeed, TheFirstAnswerAndTheFirstAfterAnOutageSayTheyResume) {
  auto p = std::make_shared<ScriptedProvider>();
  p->all = {Dev("1")};
  DeviceFeed feed(p, Fast());
  std::mutex mu;
  std::vector<FeedChange> told;
  std::atomic<int> failures{0};
  feed.SetListener([&](const FeedChange& c) {
    std::lock_guard lock(mu);
    if (!RoomsOnly(c)) told.push_back(c);
  });
  feed.SetReadObserver([&](const Error* e) {
    if (e) ++failures;
  });
  auto count = [&] {
    std::lock_guard lock(mu);
    return told.size();
  };
  feed.Start();
  ASSERT_TRUE(WaitFor([&] { return count() == 1; }));
  {
    std::lock_guard lock(p->mu);
    p->changes = {Dev("1", "on")};
    p->clock = 200;
  }
  ASSERT_TRUE(WaitFor([&] { return count() == 2; }));
  {
    std::lock_guard lock(p->mu);
    p->failing = true;
  }
  ASSERT_TRUE(WaitFor([&] { return failures.load() > 0; }));
  {
    std::lock_guard lock(p->mu);
    p->failing = false;
    p->changes = {Dev("1", "off")};
    p->clock = 300;
  }
  ASSERT_TRUE(WaitFor([&] { return count() == 3; }));
  std::lock_guard lock(mu);
  // The whole first list comes with it; a later change does not resume anything.
  EXPECT_TRUE(told[0].resumed);
  EXPECT_TRUE(told[0].whole);
  ASSERT_TRUE(told[0].all);
  EXPECT_EQ(told[0].all->size(), 1u);
  EXPECT_FALSE(told[1].resumed);
  EXPECT_FALSE(told[1].whole);
  ASSERT_TRUE(told[1].all);  // every change tells the list as held now
  EXPECT_EQ((*told[1].all)[0].Status, "on");
  EXPECT_TRUE(told[2].resumed);
  ASSERT_EQ(told[2].changed.size(), 1u);
  EXPECT_EQ(told[2].changed[0].Status, "off");
}

TEST(DeviceFeed, GoesAtOnceEvenWithARequestInFlight) {
  auto p = std::make_shared<ScriptedProvider>();
  p->block = true;
  auto feed = std::make_unique<DeviceFeed>(p, Fast());
  feed->Start();
  ASSERT_TRUE(WaitFor([&] { return !p->Asked().empty(); }));
  const auto start = std::chrono::steady_clock::now();
  feed.reset();  // cancels the read that waits 30 s
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(DeviceFeed, APushThatArrivesDuringAReadIsNotUndoneByItsAnswer) {
  auto p = std::make_shared<ScriptedProvider>();
  p->all = {Dev("1"), Dev("2")};
  DeviceFeed feed(p, Fast());
  feed.Start();
  ASSERT_EQ(IDs(feed).size(), 2u);
  {
    std::lock_guard lock(p->mu);
    p->duringRead = [p] { p->Push({PushEvent::Kind::Devices, {Dev("2", "on")}, std::nullopt}); };
  }
  const uint64_t before = feed.Version();
  feed.RefreshNow(true);  // the answer still says "off"
  ASSERT_TRUE(WaitFor([&] { return feed.Version() >= before + 2; }));  // the push, then the read
  EXPECT_EQ(IDs(feed), (std::vector<std::string>{"1:off", "2:on"}));
}

TEST(DeviceFeed, AReplacedFeedIsNotHeardAfterTheListenersForgotItsList) {
  auto a = std::make_shared<ScriptedProvider>();
  a->all = {Dev("a1", "on")};
  auto b = std::make_shared<ScriptedProvider>();
  b->all = {Dev("b1", "on")};
  auto service = NewService(NewManager());
  auto manager = service->GetBackendManager();
  ASSERT_TRUE(manager->RegisterProvider("a", a));
  ASSERT_TRUE(manager->RegisterProvider("b", b));
  ASSERT_TRUE(manager->SetActiveProvider("a"));
  std::mutex mu;
  std::vector<std::string> heard;  // "reset", or the first ID of the list told
  service->EnableFeeds(Fast(), [&](const FeedChange& c) {
    std::lock_guard lock(mu);
    heard.push_back(c.reset ? "reset" : c.all && !c.all->empty() ? c.all->front().ID : "");
  });
  // Kept, as a reader may keep it while the next backend's feed starts.
  auto first = service->Feed();
  ASSERT_EQ(IDs(*first), (std::vector<std::string>{"a1:on"}));
  ASSERT_TRUE(manager->SetActiveProvider("b"));
  auto second = service->Feed();
  ASSERT_EQ(IDs(*second), (std::vector<std::string>{"b1:on"}));
  // What the listeners heard since the last reset (the new list is told on the feed's thread).
  auto sinceReset = [&] {
    std::lock_guard lock(mu);
    const auto reset = std::find(heard.rbegin(), heard.rend(), "reset");
    EXPECT_NE(reset, heard.rend());
    return std::vector<std::string>(heard.rbegin(), reset);
  };
  ASSERT_TRUE(WaitFor([&] { return std::ranges::count(sinceReset(), "b1") > 0; }));
  // The replaced feed still takes its server's push, but the listeners hear nothing of it.
  a->Push({PushEvent::Kind::Devices, {Dev("a1", "off")}, std::nullopt});
  EXPECT_EQ(IDs(*first), (std::vector<std::string>{"a1:off"}));
  EXPECT_EQ(std::ranges::count(sinceReset(), "a1"), 0);
}
