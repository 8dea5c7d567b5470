/*
 * Checks the core utilities: printf-like Format and error wrapping, Context deadlines,
 * cancellation and cancel hooks, Instant zones and equality, loading symbols from a shared
 * library, the log sink, Base64, and the block-wise text comparison SameText. Contexts form a
 * tree: a child takes the earlier of its own deadline and its parent's, and cancelling a parent
 * cancels every context derived from it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "support/scoped_env.h"
#include "util/context.h"
#include "util/error.h"
#include "util/instant.h"
#include "util/log.h"
#include "util/shared_library.h"
#include "util/text.h"

using namespace velmo::core;
using namespace std::chrono_literals;

TEST(Format, VerbsAndDefaultForms) {
  struct Case {
    std::string got, want;
  };
  const Case cases[] = {
      {Format("provider %s non trovato", std::string("x")), "provider x non trovato"},
      {Format("errore HTTP %d da Domoticz", 401), "errore HTTP 401 da Domoticz"},
      {Format("%v|%v|%v|%v", 20.0, 21.5, 0.1, -3e-7), "20|21.5|0.1|-3e-07"},
      {Format("%q", std::string("a\"b\n")), "\"a\\\"b\\n\""},
      {Format("%.1f%%", 21.25), "21.2%"},
      {Format("%v %v", true, static_cast<int64_t>(-7)), "true -7"},
      {Format("missing %s"), "missing %!s(MISSING)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(Error, WrapKeepsCauseAndBuildsMessage) {
  Error cause("errore HTTP 401 da Domoticz");
  // %w puts the cause's message in place and keeps the cause itself; Is matches a message anywhere
  // down the chain and Root returns its innermost error.
  Error e = Wrap("connessione a Domoticz fallita: %w", cause);
  EXPECT_EQ(e.message, "connessione a Domoticz fallita: errore HTTP 401 da Domoticz");
  ASSERT_TRUE(e.cause);
  EXPECT_EQ(e.cause->message, cause.message);
  EXPECT_TRUE(e.Is("errore HTTP 401 da Domoticz"));
  EXPECT_EQ(e.Root().message, cause.message);

  // The Error fills %w wherever it stands, and the other arguments fill the remaining verbs in
  // order, which gives "idx 7: boom (3)".
  Error mixed = Wrap("idx %s: %w (%d)", Error("boom"), std::string("7"), 3);
  EXPECT_EQ(mixed.message, "idx 7: boom (3)");
}

TEST(Context, DeadlineCancellationAndSharing) {
  Context bg;
  EXPECT_FALSE(bg.Done());
  EXPECT_FALSE(bg.Deadline().has_value());

  Context short_ = Context::WithTimeout(bg, 20ms);
  // A copy shares the original's state, so it expires with it.
  Context copy = short_;
  EXPECT_FALSE(copy.Done());
  // SleepFor returns false when the context ends first: here after about 20ms, not after one
  // second.
  EXPECT_FALSE(short_.SleepFor(1s));  // returns at the deadline, not after a second
  EXPECT_TRUE(copy.Expired());
  EXPECT_EQ(copy.Err().error().message, Context::kDeadlineExceeded);

  // A child never outlives its parent's deadline, and cancelling a parent ends its children.
  Context parent = Context::WithCancel(bg);
  Context child = Context::WithTimeout(parent, 1h);
  Context grandchild = Context::WithCancel(child);
  std::thread canceller([&] {
    std::this_thread::sleep_for(10ms);
    parent.Cancel();
  });
  // The sleep is cut short by the cancel two levels up, about 10ms later.
  EXPECT_FALSE(grandchild.SleepFor(10s));
  canceller.join();
  EXPECT_TRUE(child.Cancelled());
  EXPECT_TRUE(grandchild.Cancelled());
  // The reason is cancellation, because the one-hour deadline has not passed.
  EXPECT_EQ(grandchild.Err().error().message, Context::kCanceled);
  EXPECT_FALSE(bg.Cancelled());

  Context tight = Context::WithTimeout(bg, 50ms);
  Context loose = Context::WithTimeout(tight, 1h);
  // The one-hour timeout is capped to the parent's 50ms deadline.
  EXPECT_EQ(loose.Deadline(), tight.Deadline());
  // Derived from an already cancelled context: born cancelled.
  EXPECT_TRUE(Context::WithCancel(parent).Cancelled());
}

TEST(Context, CancelHooksRunOnceAndNeverAfterTheirHandleIsDropped) {
  Context parent = Context::WithCancel(Context::Background());
  Context child = Context::WithTimeout(parent, 1h);
  int onChild = 0, dropped = 0;
  auto kept = child.OnCancel([&] { ++onChild; });
  // Dropping the handle at once unregisters this hook, so it must never run.
  child.OnCancel([&] { ++dropped; }).reset();
  parent.Cancel();  // reaches the child's hooks
  // The child is cancelled twice, once through its parent and once directly, yet its hook runs
  // once.
  child.Cancel();
  EXPECT_EQ(onChild, 1);
  EXPECT_EQ(dropped, 0);
  // Hooked on a context already cancelled: called at once.
  int late = 0;
  // On a context already cancelled the hook runs at once and no handle is returned.
  EXPECT_EQ(child.OnCancel([&] { ++late; }), nullptr);
  EXPECT_EQ(late, 1);

  // A handle dropped while its hook runs on another thread waits for the hook to end.
  Context ctx = Context::WithCancel(Context::Background());
  std::atomic<bool> inHook{false}, hookDone{false};
  auto handle = ctx.OnCancel([&] {
    inHook = true;
    std::this_thread::sleep_for(50ms);
    hookDone = true;
  });
  std::thread canceller([&] { ctx.Cancel(); });
  // Spin until the hook has started, so the reset below happens while it runs.
  while (!inHook)
    std::this_thread::yield();
  handle.reset();
  // reset blocked until the 50ms hook finished, which is why hookDone is already true.
  EXPECT_TRUE(hookDone);
  canceller.join();
}

TEST(Instant, ZoneCivilFieldsAndEquality) {
  // With Rome as the local zone, November is CET, one hour ahead of UTC.
  const velmo::test::ScopedTZ tz("Europe/Rome");
  const Instant utc = Instant::FromCivil(2025, 11, 3, 18, 20, 5, TimeZoneKind::UTC);
  const CivilTime c = utc.Civil();
  EXPECT_EQ(c.year, 2025);
  EXPECT_EQ(c.month, 11);
  EXPECT_EQ(c.day, 3);
  EXPECT_EQ(c.hour, 18);
  EXPECT_EQ(utc.RFC3339(), "2025-11-03T18:20:05Z");

  const Instant local = utc.In(TimeZoneKind::Local);
  EXPECT_EQ(local.Civil().hour, 19);  // CET
  EXPECT_EQ(local.RFC3339(), "2025-11-03T19:20:05+01:00");
  EXPECT_TRUE(local.SameTime(utc));
  // operator== also compares the zone, while SameTime compares only the moment.
  EXPECT_NE(local, utc);  // zone included
  EXPECT_EQ(Instant::FromCivil(2025, 11, 3, 19, 20, 5, TimeZoneKind::Local), local);

  const Instant zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(zero.RFC3339(), "0001-01-01T00:00:00Z");
  EXPECT_TRUE(zero.Before(utc));
  EXPECT_FALSE(utc.Before(zero));
  // A zero instant equals itself in any zone.
  EXPECT_EQ(zero, Instant().In(TimeZoneKind::Local));
  // Fractional seconds are printed only when present, with trailing zeros dropped: 1500ms gives
  // :06.5.
  EXPECT_EQ(utc.Add(std::chrono::milliseconds(1500)).RFC3339(), "2025-11-03T18:20:06.5Z");
}

TEST(SharedLibrary, OpensLoadsAndNamesWhatItLacks) {
  auto missing = SharedLibrary::Open("libvelmo-none.so.0");
  ASSERT_FALSE(missing);
  // The message names the library and goes on with the loader's own reason after the colon.
  EXPECT_NE(missing.error().message.find("libvelmo-none.so.0 non caricata: "), std::string::npos)
      << missing.error().message;

  auto libc = SharedLibrary::Open("libc.so.6");
  ASSERT_TRUE(libc) << libc.error().message;
  decltype(&std::strlen) length = nullptr;
  libc->Load(length, "strlen");
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length("velmo"), 5u);
  EXPECT_EQ(libc->Missing(), "");
  // Starts non-null, so the check below shows that a miss sets the pointer to null.
  void (*absent)() = [] {};  // overwritten: a name not found leaves no stale function behind
  libc->Load(absent, "velmo_absent_one");
  libc->Load(length, "velmo_absent_two");
  EXPECT_EQ(absent, nullptr);
  EXPECT_EQ(length, nullptr);
  // Missing lists every name not found, in the order asked, joined by ", ".
  EXPECT_EQ(libc->Missing(), "velmo_absent_one, velmo_absent_two");
}

TEST(Log, WholeLinesToTheSink) {
  std::vector<std::string> lines;
  SetLogSink([&](std::string_view l) { lines.emplace_back(l); });
  Logf("Errore switch provider: %v", Error("provider x non trovato"));
  // An empty sink detaches the lambda before the captured vector goes out of scope.
  SetLogSink({});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Errore switch provider: provider x non trovato");
}

TEST(Base64, EncodesEveryTailLengthAndDecodesBack) {
  // The session login sends the user name this way: each padding length, and bytes above 0x7F.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"a", "YQ=="},
      {"ad", "YWQ="},
      {"adm", "YWRt"},
      {"admin", "YWRtaW4="},
      {"\xc3\xa9t\xc3\xa9", "w6l0w6k="},
      {"\xff\xfe", "//4="},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(EncodeBase64(plain), encoded) << plain;
    EXPECT_EQ(DecodeBase64(encoded), std::string(plain)) << plain;
  }
}

TEST(SameText, EveryLengthAndEveryPlaceOfADifference) {
  // The comparison reads in blocks of four and eight bytes with an overlapping tail: a
  // difference anywhere, at any length, must be seen, and nothing past the end read.
  const std::string text = "Temp + Humidity + Baro";
  for (size_t n = 0; n <= text.size(); ++n) {
    const std::string a = text.substr(0, n);
    EXPECT_TRUE(SameText(a, std::string(a))) << n;
    for (size_t at = 0; at < n; ++at) {
      std::string b = a;
      // Flipping the low bit at each position in turn checks every offset, tail included.
      b[at] ^= 0x01;
      EXPECT_FALSE(SameText(a, b)) << n << " at " << at;
    }
    if (n > 0) {
      // A prefix shorter by one byte must compare as different.
      EXPECT_FALSE(SameText(a, a.substr(0, n - 1))) << n;
    }
  }
}
