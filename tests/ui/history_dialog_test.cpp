/*
 * Checks the device-history view from three sides: groupEvents folding nearby events into single,
 * range and summary rows; the duration and date formatters against a ManualClock; and the dialog
 * that ShowHistoryDialog builds over a service backed by the demo MockProvider, the bare
 * FakeProvider or the local HistoryProvider. The dialog tests find widgets only by object name
 * (historyBusy, historyTotal, historyRow, historyClose and others) and wait with QTest::qWaitFor
 * until the loaded widgets appear. HistoryProvider's held mode keeps a load in flight while a test
 * makes the dialog go away, then SettleBackground lets the call finish so the test can check that
 * the context was cancelled and the late answer ignored.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QTest>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "backend/mock/mock_provider.h"
#include "components/history_dialog.h"
#include "i18n/registry.h"
#include "look/theme.h"
#include "support/fake_provider.h"
#include "ui/ui_support.h"
#include "util/manual_clock.h"

using namespace velmo::core;
using namespace velmo::components;
using namespace std::chrono_literals;
using velmo::test::FakeProvider;

namespace {

// Every instant is on one fixed local day, or a neighbouring one through `day`, so the grouping
// gaps and the "today" checks against the ManualClock all refer to the same calendar.
Instant At(int h, int m, int s, int day = 3) {
  return Instant::FromCivil(2025, 11, day, h, m, s, TimeZoneKind::Local);
}

// Events default to the value "On"; only the grouping and picture tests give them differing
// values.
DeviceEvent Ev(Instant t, std::string v = "On") {
  return DeviceEvent{t, std::move(v)};
}

// Collects the text of every label named historyRow in findChildren order, which the tests index
// as display order (rows[1] is the summary in the 200-event test).
std::vector<QString> RowTexts(QWidget* dialog) {
  std::vector<QString> out;
  for (auto* l : dialog->findChildren<QLabel*>(QStringLiteral("historyRow")))
    out.push_back(l->text());
  return out;
}

// Serves a fixed history; optionally holds each call until its context ends or it is released,
// and records whether the caller cancelled it.
class HistoryProvider : public FakeProvider {
 public:
  // With hold false each call returns at once; with hold true each call waits inside
  // GetDeviceHistory until released, cancelled or timed out.
  explicit HistoryProvider(std::vector<DeviceEvent> events, bool hold = false)
      : events_(std::move(events)), hold_(hold) {}

  // The id, the limit and the started flag are recorded under the lock before any waiting, so
  // Started() turns true while the call is still held and the tests can act mid-load.
  Result<std::vector<DeviceEvent>> GetDeviceHistory(const Context& ctx, const std::string& id,
                                                    int64_t limit) override {
    {
      std::lock_guard l(mu_);
      lastID_ = id;
      lastLimit_ = limit;
      started_ = true;
    }
    if (hold_) {
      // A context cannot wake a waiter; poll it, as a transfer notices an abort.
      std::unique_lock l(mu_);
      // The ten-second cap keeps a test that never releases or cancels from hanging; the 5 ms wait
      // only paces the polling of ctx.Done().
      const auto until = std::chrono::steady_clock::now() + 10s;
      while (!released_ && !ctx.Done() && std::chrono::steady_clock::now() < until) {
        cv_.wait_for(l, 5ms);
      }
      // Read once the wait ends, whichever condition ended it, so the flag reflects the caller's
      // context at the moment the answer is about to go back.
      sawCancel_ = ctx.Cancelled();
    }
    return events_;  // arrives even after a cancel: a late answer
  }
  // Sets released_ under the lock and wakes the waiter, letting a held call return without its
  // context ending.
  void Release() {
    std::lock_guard l(mu_);
    released_ = true;
    cv_.notify_all();
  }
  bool Started() const {
    std::lock_guard l(mu_);
    return started_;
  }
  bool SawCancel() const {
    std::lock_guard l(mu_);
    return sawCancel_;
  }
  std::string LastID() const {
    std::lock_guard l(mu_);
    return lastID_;
  }
  int64_t LastLimit() const {
    std::lock_guard l(mu_);
    return lastLimit_;
  }

 private:
  std::vector<DeviceEvent> events_;
  bool hold_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  // released_ is set only by Release, started_ by any call and sawCancel_ only by a held call; all
  // are guarded by mu_ because the provider runs off the test thread.
  bool released_ = false, started_ = false, sawCancel_ = false;
  std::string lastID_;
  int64_t lastLimit_ = 0;
};

// The device every dialog test opens; its ID is what LastID checks and its name is what the window
// title shows.
Device Panel() {
  Device d;
  d.ID = "l1";
  d.Name = "Soggiorno";
  d.Type = "light";
  return d;
}

}  // namespace

TEST(HistoryGrouping, BurstsFoldIntoRangeAndSummary) {
  // Newest first, as the demo provider returns them.
  const std::vector<DeviceEvent> events{Ev(At(10, 5, 31), "Off"), Ev(At(10, 3, 30), "On"),
                                        Ev(At(10, 1, 30), "Off"), Ev(At(10, 0, 0), "On")};
  // The gaps are 121 s, 120 s and 90 s, so joining is inclusive at 120 s: the newest event stands
  // alone and the other three form one burst from 10:00:00 to 10:03:30, giving a range row
  // followed by its summary row.
  const auto rows = groupEvents(events);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].kind, historyRowSingle);  // 121 s before the next: its own burst
  EXPECT_EQ(rows[0].event, events[0]);
  EXPECT_EQ(rows[1].kind, historyRowRange);  // 120 s still joins
  EXPECT_EQ(rows[1].startEvent, events[3]);  // oldest of the burst
  EXPECT_EQ(rows[1].endEvent, events[1]);    // newest of the burst
  EXPECT_EQ(rows[2].kind, historyRowSummary);
  EXPECT_EQ(rows[2].count, 3);
  EXPECT_EQ(rows[2].duration, 210s);
  // 210 s prints as "3m" because formatDuration drops the seconds once a whole minute is reached.
  EXPECT_EQ(Format(velmo::i18n::T("history.group.summary"), rows[2].count,
                   formatDuration(rows[2].duration)),
            "3 events in 3m");
}

TEST(HistoryGrouping, SmallBurstsAndOddOrders) {
  EXPECT_TRUE(groupEvents({}).empty());

  // Two events 30 s apart stay two single rows, while three close events fold into a range and a
  // summary.
  const auto two = groupEvents({Ev(At(10, 0, 30)), Ev(At(10, 0, 0))});
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].kind, historyRowSingle);
  EXPECT_EQ(two[1].kind, historyRowSingle);
  EXPECT_EQ(two[1].event.Date, At(10, 0, 0));

  // Oldest first works the same way: the gap is absolute, the range keeps list order.
  const auto up = groupEvents({Ev(At(9, 0, 0)), Ev(At(9, 0, 10)), Ev(At(9, 0, 59))});
  ASSERT_EQ(up.size(), 2u);
  EXPECT_EQ(up[0].startEvent.Date, At(9, 0, 59));
  EXPECT_EQ(up[0].endEvent.Date, At(9, 0, 0));
  EXPECT_EQ(up[1].duration, 59s);

  // Unreadable dates (zero instants) are far from everything else and close to each other.
  const auto zeros = groupEvents({Ev(Instant()), Ev(Instant()), Ev(Instant()), Ev(At(9, 0, 0))});
  ASSERT_EQ(zeros.size(), 3u);
  EXPECT_EQ(zeros[1].count, 3);
  EXPECT_EQ(zeros[2].kind, historyRowSingle);
}

// Under a minute the seconds are truncated (59.9 s gives "59s"); from one minute the seconds are
// dropped; whole hours print alone, other minutes follow the hours, and hours never roll into days
// (26 h stays "26h").
TEST(HistoryFormats, Durations) {
  const struct {
    Instant::Duration d;
    const char* want;
  } cases[] = {
      {0s, "0s"},           {45s, "45s"},  {59900ms, "59s"},    {60s, "1m"},
      {12min + 59s, "12m"}, {3600s, "1h"}, {3h + 5min, "3h5m"}, {2h + 15min + 30s, "2h15m"},
      {26h, "26h"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(formatDuration(c.d), c.want);
  }
}

// The clock stands at 10:00 on the default day: an instant on that local date prints its time
// (with seconds in the full form), any other day, earlier or later, adds day and month and, in the
// full form, the year, and a zero instant prints "-".
TEST(HistoryFormats, DatesAgainstTodaysLocalDate) {
  ManualClock clock(At(10, 0, 0));
  const struct {
    Instant t;
    const char* full;
    const char* shortForm;
  } cases[] = {
      {At(9, 41, 7), "09:41:07", "09:41"},
      {At(23, 59, 0, 2), "2 Nov 2025 23:59", "2 Nov 23:59"},  // yesterday evening
      {At(0, 0, 1, 4), "4 Nov 2025 00:00", "4 Nov 00:00"},    // tomorrow is not today either
      {Instant(), "-", "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.full);
    EXPECT_EQ(formatEventDate(c.t, clock), c.full);
    EXPECT_EQ(formatEventDateShort(c.t, clock), c.shortForm);
  }
  // The date is read in the instant's own zone.
  const Instant utc = Instant::FromCivil(2025, 3, 9, 18, 20, 0, TimeZoneKind::UTC);
  EXPECT_EQ(formatEventDate(utc, clock), "9 Mar 2025 18:20");
  // The month as the language names it.
  velmo::i18n::SetLanguage("it");
  EXPECT_EQ(formatEventDate(utc, clock), "9 mar 2025 18:20");
  EXPECT_EQ(formatEventDateShort(At(23, 59, 0, 2), clock), "2 nov 23:59");
  velmo::i18n::SetLanguage("en");
}

TEST(HistoryDialog, DemoHistoryIsListedWithTotal) {
  auto service = velmo::test::ServiceOver(std::make_shared<velmo::mock::MockProvider>());
  QWidget parent;
  // Until the load ends the busy indicator shows and no Close button exists yet.
  auto dialog = ShowHistoryDialog(&parent, service, Panel());
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("History — Soggiorno"));
  EXPECT_EQ(dialog->size(), QSize(360, 480));
  EXPECT_TRUE(dialog->findChild<QWidget*>(QStringLiteral("historyBusy"))->isVisible());
  EXPECT_EQ(dialog->findChild<QPushButton*>(QStringLiteral("historyClose")), nullptr);

  // The total label appears only after the history has arrived, so its existence is the signal
  // that loading is done.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return dialog->findChild<QLabel*>(QStringLiteral("historyTotal")) != nullptr; }, 5000));
  EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("historyTotal"))->text(),
            QStringLiteral("Total events: 20"));
  const auto rows = RowTexts(dialog);
  // The demo's twenty events are fifteen minutes apart, far beyond the 120 s joining gap, so each
  // is its own row.
  ASSERT_EQ(rows.size(), 20u);  // 15 minutes apart: no bursts
  EXPECT_TRUE(rows[0].startsWith(QStringLiteral("On  —  "))) << rows[0].toStdString();
  EXPECT_TRUE(dialog->findChild<QWidget*>(QStringLiteral("historyScroll"))->isVisible());

  // Clicking Close deletes the dialog, which the returned handle reports by becoming null.
  QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("historyClose")),
                    Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 2000));
}

TEST(HistoryDialog, TotalCountsEventsNotRows) {
  std::vector<DeviceEvent> events;
  for (int i = 0; i < 200; ++i)
    events.push_back(Ev(At(12, 0, 0).Add(-std::chrono::seconds(30 * i))));
  auto provider = std::make_shared<HistoryProvider>(events);
  auto service = velmo::test::ServiceOver(provider);
  QWidget parent;
  auto dialog = ShowHistoryDialog(&parent, service, Panel());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return dialog->findChild<QLabel*>(QStringLiteral("historyTotal")) != nullptr; }, 5000));
  // The dialog asks the provider for 200 events for device "l1".
  EXPECT_EQ(provider->LastLimit(), 200);
  EXPECT_EQ(provider->LastID(), "l1");
  EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("historyTotal"))->text(),
            QStringLiteral("Total events: 200"));
  const auto rows = RowTexts(dialog);
  ASSERT_EQ(rows.size(), 2u);
  // The 200 events collapse to a range row and this summary row, yet the total still counts 200
  // events.
  EXPECT_EQ(rows[1], QStringLiteral("    ···  200 events in 1h39m  ···"));
  // The summary sticks to its range row: one separator only, above the footer.
  EXPECT_EQ(dialog->findChildren<QWidget*>(QStringLiteral("historySeparator")).size(), 1);
  dialog->close();
}

TEST(HistoryDialog, EmptyAndFailedLoadsShowANoteWithClose) {
  const struct {
    const char* name;
    bool fail;
    const char* label;
    QString text;
  } cases[] = {
      {"empty", false, "historyEmpty", QStringLiteral("No events found")},
      {"error", true, "historyError", QStringLiteral("Error: server irraggiungibile")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With no events FakeProvider yields an empty history; FailWith makes the call fail and the
    // message appears after "Error: ".
    auto provider = std::make_shared<FakeProvider>();
    auto service = velmo::test::ServiceOver(provider);
    if (c.fail) provider->FailWith("server irraggiungibile");
    QWidget parent;
    auto dialog = ShowHistoryDialog(&parent, service, Panel());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return dialog->findChild<QLabel*>(QString::fromLatin1(c.label)) != nullptr; }, 5000));
    EXPECT_EQ(dialog->findChild<QLabel*>(QString::fromLatin1(c.label))->text(), c.text);
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("historyTotal")), nullptr);
    auto* busy = dialog->findChild<QWidget*>(QStringLiteral("historyBusy"));
    // The busy indicator may be removed or merely hidden; either passes.
    EXPECT_TRUE(busy == nullptr || !busy->isVisible());
    auto* close = dialog->findChild<QPushButton*>(QStringLiteral("historyClose"));
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 2000));
  }
}

TEST(HistoryDialog, ClosingBeforeTheLoadEndsCancelsAndIgnoresTheLateResult) {
  // Every way the dialog can go away: hidden, closed (title bar, Escape), its window destroyed.
  enum Way { Hide, Close, Escape, ParentGone };
  for (Way way : {Hide, Close, Escape, ParentGone}) {
    SCOPED_TRACE(way);
    auto provider = std::make_shared<HistoryProvider>(std::vector<DeviceEvent>{Ev(At(9, 0, 0))},
                                                      /*hold=*/true);
    auto service = velmo::test::ServiceOver(provider);
    auto parent = std::make_unique<QWidget>();
    auto dialog = ShowHistoryDialog(parent.get(), service, Panel());
    // Waiting until the provider is inside its call makes every way of closing happen mid-load.
    ASSERT_TRUE(QTest::qWaitFor([&] { return provider->Started(); }, 5000));

    switch (way) {
      case Hide:
        dialog->hide();
        break;
      case Close:
        dialog->close();
        break;
      case Escape:
        QTest::keyClick(dialog, Qt::Key_Escape);
        break;
      case ParentGone:
        parent.reset();
        break;
    }
    // The held call sees its context end, returns its events anyway, and the dialog's completion
    // step runs before the checks.
    velmo::test::SettleBackground();  // the provider returns its late answer, the step runs
    EXPECT_TRUE(provider->SawCancel());
    if (dialog) {  // only a plain hide keeps the dialog: it must still be loading
      EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("historyTotal")), nullptr);
      EXPECT_NE(dialog->findChild<QLabel*>(QStringLiteral("historyLoading")), nullptr);
      EXPECT_EQ(way, Hide);
      // Deleting the hidden dialog here removes it from the parent before the next iteration.
      delete dialog.data();
    }
  }
}

// Pictures for a person to look at: a history with a burst, in both themes.
TEST(HistoryDialog, Pictures) {
  // Times are relative to now: one event 2 minutes ago stands alone (8 minutes from the next),
  // five 20 s apart from 10 minutes ago fold into a range and summary, and twelve 7 hours apart
  // follow, giving the 15 rows checked below.
  const Instant base = Instant::Now();
  std::vector<DeviceEvent> events{Ev(base.Add(-2min), "Off")};
  for (int i = 0; i < 5; ++i)
    events.push_back(Ev(base.Add(-10min - std::chrono::seconds(20 * i)), i % 2 ? "Off" : "On"));
  for (int i = 0; i < 12; ++i)
    events.push_back(Ev(base.Add(-std::chrono::hours(3 + 7 * i)), i % 2 ? "Off" : "On"));
  for (const char* theme : {"light", "dark"}) {
    velmo::look::ApplyTheme(theme);
    auto service = velmo::test::ServiceOver(std::make_shared<HistoryProvider>(events));
    QWidget parent;
    auto dialog = ShowHistoryDialog(&parent, service, Panel());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return dialog->findChild<QLabel*>(QStringLiteral("historyTotal")) != nullptr; },
        5000));
    // Lets pending layout and paint events run so the screenshot shows the finished dialog.
    QCoreApplication::processEvents();
    velmo::test::SaveScreenshot(
        dialog, QStringLiteral("dialog-history-%1.png").arg(QString::fromLatin1(theme)));
    EXPECT_EQ(RowTexts(dialog).size(), 15u);  // one single, a range and its summary, twelve singles
    dialog->close();
  }
  // The theme is shared state, so the light theme is restored for later tests.
  velmo::look::ApplyTheme("light");
}
