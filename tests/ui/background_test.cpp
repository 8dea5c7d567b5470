/*
 * Checks RunThenCallback: a task runs on a thread other than the caller's, and its result, or a
 * bare call for a void task, reaches a callback on the thread that waits here, tied to a receiver
 * QObject. One test destroys the receiver while the task is still blocked and expects no callback.
 * Another starts three tasks that each wait for the other two to start, so all three succeed only
 * when they run at the same time. QTest::qWaitFor spins the event loop so that queued callbacks
 * get delivered.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

#include "qt/background.h"
#include "ui/ui_support.h"

using velmo::qt::RunThenCallback;

TEST(Background, ResultArrivesOnTheUiThreadFromAWorker) {
  QObject receiver;
  QThread* taskThread = nullptr;
  QThread* callbackThread = nullptr;
  // Starts at 0 so the wait below can tell the callback ran; the task returns 42, never 0.
  int got = 0;
  RunThenCallback(
      [&taskThread] {
        taskThread = QThread::currentThread();
        return 42;
      },
      &receiver,
      [&](int v) {
        callbackThread = QThread::currentThread();
        got = v;
      });
  ASSERT_TRUE(QTest::qWaitFor([&] { return got != 0; }, 5000));
  EXPECT_EQ(got, 42);
  EXPECT_NE(taskThread, QThread::currentThread());
  EXPECT_EQ(callbackThread, QThread::currentThread());
}

TEST(Background, VoidTaskCallsBackWithoutArgument) {
  QObject receiver;
  std::atomic<bool> ran{false};
  bool called = false;
  // called copies ran inside the callback, so it becomes true only if the task had finished before
  // the callback ran.
  RunThenCallback([&ran] { ran = true; }, &receiver, [&] { called = ran.load(); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return called; }, 5000));
}

TEST(Background, ResultIsDroppedWhenTheReceiverIsGone) {
  auto receiver = std::make_unique<QObject>();
  std::promise<void> gate;
  auto opened = gate.get_future().share();
  bool called = false;
  RunThenCallback(
      [opened] {
        // The task blocks here until set_value below, so the receiver is destroyed while no result
        // exists yet.
        opened.wait();
        return 1;
      },
      receiver.get(), [&](int) { called = true; });
  receiver.reset();
  gate.set_value();
  velmo::test::SettleBackground();
  EXPECT_FALSE(called);
}

TEST(Background, SlowTasksDoNotQueueBehindEachOther) {
  // Two tasks that each wait for the other can only finish when they run at the same time,
  // which Qt's global pool would not guarantee on a two-core machine once a third task waits.
  QObject receiver;
  std::promise<void> a, b, c;
  auto fa = a.get_future().share(), fb = b.get_future().share(), fc = c.get_future().share();
  int done = 0, met = 0;
  auto task = [](std::promise<void>* mine, std::shared_future<void> x, std::shared_future<void> y) {
    return [mine, x, y] {
      mine->set_value();
      // Bounded, so that a starved pool fails the test instead of hanging it.
      const bool both = x.wait_for(std::chrono::seconds(5)) == std::future_status::ready &&
                        y.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
      // A timed-out wait returns 0, so a pool that cannot run all three tasks together shows up as
      // met below 3.
      return both ? 1 : 0;
    };
  };
  RunThenCallback(task(&a, fb, fc), &receiver, [&](int ok) {
    ++done;
    met += ok;
  });
  RunThenCallback(task(&b, fa, fc), &receiver, [&](int ok) {
    ++done;
    met += ok;
  });
  RunThenCallback(task(&c, fa, fb), &receiver, [&](int ok) {
    ++done;
    met += ok;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return done == 3; }, 20000));
  EXPECT_EQ(met, 3);
}
