// The push channel: frames recorded from a real Domoticz 2025.1 read into devices, and the
// channel's connection life (upgrade headers, reconnection, requests one at a time, TLS, a
// server that misbehaves) against a loopback WebSocket server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "backend/domoticz/domoticz_provider.h"
#include "backend/domoticz/push.h"
#include "net/web_socket.h"
#include "support/device_ids.h"
#include "support/fake_ws_server.h"

using namespace velmo;
using test::IDs;
using namespace std::chrono_literals;
using core::Context;
using core::ErrorKind;
using core::PushEvent;
using domoticz::DecodePushFrame;
using domoticz::PushChannel;
using domoticz::PushFrame;
using domoticz::PushSettings;
using test::FakeWsServer;

namespace {

// Loads a recorded server frame from the fixtures' ws/ folder through the fake server's helper;
// every decoding test reads its input this way.
std::string Frame(std::string_view name) {
  return FakeWsServer::Frame(std::string("ws/") + std::string(name));
}

// A push as the server builds it: `answer` (a getdevices or getscenes answer) as its data.
std::string Push(std::string_view request, const nlohmann::json& answer) {
  // The answer goes in as a string holding its JSON text (one tab per indent level), not as a
  // nested object, with requestid -1 like the device_request pushes that the malformed-frame cases
  // build.
  return nlohmann::json{{"data", answer.dump(1, '\t')},
                        {"event", "response"},
                        {"request", request},
                        {"requestid", -1}}
      .dump();
}

// --- Reading frames ---------------------------------------------------------------------------

TEST(PushFrameDecoding, RecordedFramesReadAsTheirKind) {
  // One case per recorded file: the kind it must decode to and the device ids it must carry; only
  // Devices frames carry any ids.
  struct Case {
    const char* file;
    PushFrame::Kind kind;
    std::vector<std::string> ids;
  };
  // A scene push also decodes as Devices, with its id prefixed "scene_", so group2 gives "scene_2"
  // while kitchen2, with the same idx, gives "2".
  const Case cases[] = {
      {"push-device-light1.json", PushFrame::Kind::Devices, {"1"}},
      {"push-device-kitchen2.json", PushFrame::Kind::Devices, {"2"}},
      {"push-scene-group2.json", PushFrame::Kind::Devices, {"scene_2"}},
      {"date-time.json", PushFrame::Kind::Other, {}},
      {"log.json", PushFrame::Kind::Other, {}},
      {"subscribed.json", PushFrame::Kind::Other, {}},
      {"error-no-requestid.json", PushFrame::Kind::Failure, {}},
      {"response-getdevices-rid14.json", PushFrame::Kind::Response, {}},
  };
  for (const auto& c : cases) {
    // One loop checks all eight fixtures, so each failure is tagged with its file name.
    SCOPED_TRACE(c.file);
    auto frame = DecodePushFrame(Frame(c.file));
    // The decoder's message is printed on failure, which tells a bad fixture from a decoding
    // fault.
    ASSERT_TRUE(frame.has_value()) << frame.error().Message();
    EXPECT_EQ(frame->kind, c.kind);
    // IDs reduces the devices to their id strings, so frames with no devices must give an empty
    // list.
    EXPECT_EQ(IDs(frame->devices), c.ids);
  }
}

TEST(PushFrameDecoding, DevicePushCarriesTheWholeRecord) {
  // A device push must fill the record's fields, not only its id.
  auto frame = DecodePushFrame(Frame("push-device-light1.json"));
  ASSERT_TRUE(frame.has_value());
  ASSERT_EQ(frame->devices.size(), 1u);
  const core::Device& d = frame->devices[0];
  EXPECT_EQ(d.Name, "Living Light");
  EXPECT_EQ(d.Status, core::status::kOff);
  EXPECT_TRUE(d.Favorite);
}

TEST(PushFrameDecoding, AnswersToRequestsKeepTheirIdAndText) {
  auto answer = DecodePushFrame(Frame("response-getdevices-rid14.json"));
  ASSERT_TRUE(answer.has_value());
  // The id is the number read from the frame's requestid field, here 1.
  EXPECT_EQ(answer->requestId, 1);
  EXPECT_TRUE(answer->devices.empty());  // an answer to us is not a push
  // data keeps the raw answer text, so parsing it here shows that nothing was lost on the way.
  auto parsed = nlohmann::json::parse(answer->data);
  EXPECT_EQ(parsed["result"][0]["Name"], "Outside Temp");

  // A failure frame with no requestid reads as id 0 and keeps the server's message as its data.
  auto error = DecodePushFrame(Frame("error-no-requestid.json"));
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->requestId, 0);
  EXPECT_EQ(error->data, "Internal Server Error!!");
}

TEST(PushFrameDecoding, ScenePushNeverNamesTheDeviceWithItsIdx) {
  const nlohmann::json recorded = nlohmann::json::parse(
      nlohmann::json::parse(Frame("push-scene-group2.json"))["data"].get<std::string>());
  // Copies the recorded scene answer, sets the first record's Type to the given value or removes
  // it, and wraps it as a scene_request push.
  auto withType = [&](std::optional<std::string> type) {
    nlohmann::json answer = recorded;
    if (type) {
      answer["result"][0]["Type"] = *type;
    } else {
      answer["result"][0].erase("Type");
    }
    return Push("scene_request", answer);
  };
  // The recorded group, a scene, and records that do not say what they are.
  for (const auto& type : std::vector<std::optional<std::string>>{"Group", "Scene", std::nullopt,
                                                                  std::string("Light/Switch")}) {
    // value_or gives the trace a label for the case with no Type.
    SCOPED_TRACE(type.value_or("no Type"));
    auto frame = DecodePushFrame(withType(type));
    ASSERT_TRUE(frame.has_value()) << frame.error().Message();
    // Whatever Type says, even "Light/Switch", a record in a scene_request gets the "scene_"
    // prefix: the request name decides, not the record.
    EXPECT_EQ(IDs(frame->devices), std::vector<std::string>{"scene_2"});
    EXPECT_TRUE(frame->partial);  // the held record keeps the room the list gave
  }
  // The light with the same idx stays itself.
  auto light = DecodePushFrame(Frame("push-device-kitchen2.json"));
  ASSERT_TRUE(light.has_value());
  // The device_request with idx 2 keeps the bare id and a full record, so partial stays false.
  EXPECT_EQ(IDs(light->devices), std::vector<std::string>{"2"});
  EXPECT_FALSE(light->partial);
}

TEST(PushFrameDecoding, RecordsWithoutIdxAreLeftOut) {
  // Both request names are checked, since each one builds ids differently.
  for (const char* request : {"device_request", "scene_request"}) {
    SCOPED_TRACE(request);
    // A group's record would otherwise name "scene_" and nothing more.
    nlohmann::json answer{{"status", "OK"}, {"result", {{{"Name", "no idx"}, {"Type", "Group"}}}}};
    // A frame whose only record lacks idx is still well formed: it decodes with no devices, not as
    // an error.
    auto alone = DecodePushFrame(Push(request, answer));
    ASSERT_TRUE(alone.has_value()) << alone.error().Message();
    EXPECT_TRUE(alone->devices.empty());
    // Adding a record with idx 7 shows that only the record without idx is dropped, not the whole
    // frame.
    answer["result"].push_back({{"idx", "7"}, {"Name", "Seven"}});
    auto mixed = DecodePushFrame(Push(request, answer));
    ASSERT_TRUE(mixed.has_value()) << mixed.error().Message();
    // Expected ids are "scene_7" for scene_request and "7" for device_request.
    EXPECT_EQ(IDs(mixed->devices),
              std::vector<std::string>{std::string(request) == "scene_request" ? "scene_7" : "7"});
  }
}

TEST(PushFrameDecoding, MalformedFramesAreErrors) {
  // An unclosed prefix of a push envelope; several cases complete it with a bad data field.
  const std::string push = R"({"event":"response","request":"device_request","requestid":-1,)";
  // Each entry must fail: text that is empty or cut off, JSON that is not an object, bytes that
  // are not valid UTF-8, data that is a number, not JSON, an ERR status, a result that is not an
  // array, or an array; and responses with no data at all.
  const std::string bad[] = {
      "",
      "{",
      "[1, 2]",
      "\"text\"",
      "\xff\xfe{}",
      push + R"("data":5})",
      push + R"("data":"not json"})",
      push + R"("data":"{\"status\":\"ERR\"}"})",
      push + R"("data":"{\"status\":\"OK\",\"result\":7}"})",
      push + R"("data":"[]"})",
      R"({"event":"response","request":"device_request","requestid":-1})",
      R"({"event":"response","request":"request","requestid":3})",
  };
  for (const auto& text : bad) {
    SCOPED_TRACE(text);
    auto frame = DecodePushFrame(text);
    ASSERT_FALSE(frame.has_value());
    // The kind is checked as well as the failure, so broken input is reported as a bad answer from
    // the server.
    EXPECT_EQ(frame.error().Kind(), ErrorKind::BadAnswer);
  }
  // Shapes we do not know are no error: a newer server may send more.
  for (const char* text : {"{}", R"({"event":"notification","Subject":"x"})",
                           R"({"event":"response","request":"other_request","requestid":-1})"}) {
    auto frame = DecodePushFrame(text);
    ASSERT_TRUE(frame.has_value()) << text;
    // An empty object, an unknown event and an unknown request name all decode as Other rather
    // than as failures.
    EXPECT_EQ(frame->kind, PushFrame::Kind::Other) << text;
  }
}

TEST(PushFrameDecoding, RequestFrameCarriesTheQueryVerbatim) {
  // The query holds quotes and a backslash, so this checks that encoding escapes them and parsing
  // gives back the exact text.
  const std::string query = "type=command&param=getdevices&filter=\"x\"\\y";
  auto frame = nlohmann::json::parse(domoticz::EncodePushRequest(7, query));
  EXPECT_EQ(frame["event"], "request");
  EXPECT_EQ(frame["requestid"], 7);
  EXPECT_EQ(frame["query"], query);
}

TEST(PushSettingsFromConfig, TakesTheServerAndItsTimeout) {
  domoticz::Config c;
  c.Host = "10.0.0.2";
  c.Port = 8443;
  c.SSL = true;
  c.SkipTLSVerify = true;
  // Host, port, TLS and verification settings pass through unchanged.
  PushSettings s = domoticz::PushSettingsFrom(c);
  EXPECT_EQ(s.host, "10.0.0.2");
  EXPECT_EQ(s.port, 8443);
  EXPECT_TRUE(s.ssl);
  EXPECT_TRUE(s.skipTLSVerify);
  EXPECT_EQ(s.connectTimeout, 10s);  // 0: the provider's default
  c.Timeout = 3;
  // A nonzero Timeout, in seconds, becomes the request timeout: 3 gives 3s.
  EXPECT_EQ(domoticz::PushSettingsFrom(c).requestTimeout, 3s);
}

TEST(PushBackoff, PausesDoubleUpToTheCapAndStartOverAfterAConnectionThatLived) {
  // Pauses start at 1s and are capped at 60s.
  const domoticz::PushBackoff b{1s, 60s, 30s};
  std::vector<std::chrono::milliseconds> pauses;
  std::chrono::milliseconds pause{0};
  // Starting from 0, each call doubles the last pause: 1, 2, 4, 8, 16, 32, then 64 is clamped to
  // 60 and stays there.
  for (int i = 0; i < 9; ++i) {
    pause = domoticz::NextPause(b, pause, false);
    pauses.push_back(pause);
  }
  const std::vector<std::chrono::milliseconds> expected{1s, 2s, 4s, 8s, 16s, 32s, 60s, 60s, 60s};
  EXPECT_EQ(pauses, expected);
  // true marks a connection that lived, which restarts at the first pause even from the cap.
  EXPECT_EQ(domoticz::NextPause(b, 60s, true), 1s);
  // A cap near the largest duration does not overflow.
  const domoticz::PushBackoff huge{1ms, std::chrono::milliseconds::max(), 1s};
  // Doubling max/2 + 1ms would pass the largest value; the result must clamp to max instead of
  // wrapping.
  EXPECT_EQ(domoticz::NextPause(huge, std::chrono::milliseconds::max() / 2 + 1ms, false),
            std::chrono::milliseconds::max());
}

// --- The channel ----------------------------------------------------------------------------

// Every event the channel reports, in order.
class Events {
 public:
  core::PushHandler Handler() {
    // The tests poll from another thread while the channel reports, so every append takes the
    // lock.
    return [this](PushEvent e) {
      std::lock_guard lock(mu_);
      events_.push_back(std::move(e));
    };
  }
  // Returns a copy, so callers can index it while the channel keeps appending.
  std::vector<PushEvent> All() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  int Count(PushEvent::Kind kind) const {
    std::lock_guard lock(mu_);
    // Counts the events whose kind member equals kind, using a projection.
    return static_cast<int>(std::ranges::count(events_, kind, &PushEvent::kind));
  }
  bool WaitFor(PushEvent::Kind kind, int n = 1, std::chrono::milliseconds timeout = 5s) const {
    // Polls Count until n events of that kind have arrived or the timeout ends; false means they
    // never came.
    return FakeWsServer::WaitUntil([&] { return Count(kind) >= n; }, timeout);
  }
  // The error of the first Disconnected.
  core::Error FirstError() const {
    for (const auto& e : All()) {
      if (e.kind == PushEvent::Kind::Disconnected && e.error) return *e.error;
    }
    // With no Disconnected carrying an error, a placeholder error is returned, so assertions fail
    // with readable text instead of reading an empty optional.
    return core::Error("no Disconnected event");
  }

 private:
  // mutable so the const readers can lock it.
  mutable std::mutex mu_;
  std::vector<PushEvent> events_;
};

// Loopback settings with a backoff of 10ms up to 40ms, so reconnecting takes milliseconds; the 5s
// limits leave room for a slow machine.
PushSettings Fast(int port, bool ssl = false) {
  PushSettings s;
  s.host = "127.0.0.1";
  s.port = port;
  s.ssl = ssl;
  s.idleLimit = 5s;
  s.connectTimeout = 5s;
  s.requestTimeout = 5s;
  s.backoff = {10ms, 40ms, 10s};
  return s;
}

TEST(PushChannel, ReportsPushesAndReconnectsAfterADrop) {
  FakeWsServer server;
  server.Greet(
      {Frame("date-time.json"), Frame("push-device-light1.json"), Frame("push-scene-group2.json")});
  // Closing right after the greeting forces the drop and reconnection that the test waits for.
  server.DropAfterGreeting(true);
  Events events;
  // nullptr: no cookie callback; every event goes to the recorder.
  PushChannel channel(Fast(server.Port()), nullptr, events.Handler());

  // A second Connected proves that at least one reconnection happened.
  ASSERT_TRUE(events.WaitFor(PushEvent::Kind::Connected, 2));
  const auto all = events.All();
  using K = PushEvent::Kind;
  std::vector<K> kinds;
  for (const auto& e : all)
    kinds.push_back(e.kind);
  // The date-time frame decodes as Other and reports nothing, so the two device frames come right
  // after the connect.
  const std::vector<K> expected{K::Connected, K::Devices, K::Devices, K::Disconnected,
                                K::Connected};
  ASSERT_GE(kinds.size(), expected.size());
  // Only the first five are compared, because later connections keep adding events.
  EXPECT_EQ(std::vector<K>(kinds.begin(), kinds.begin() + 5), expected);
  EXPECT_EQ(IDs(all[1].devices), std::vector<std::string>{"1"});
  EXPECT_EQ(IDs(all[2].devices), std::vector<std::string>{"scene_2"});
  ASSERT_TRUE(all[3].error.has_value());
  // A server that closes the connection is reported as Unreachable.
  EXPECT_EQ(all[3].error->Kind(), ErrorKind::Unreachable);
  EXPECT_GE(server.Connections(), 2);
}

TEST(PushChannel, UpgradeCarriesOriginSubprotocolAndTheCurrentCookie) {
  struct Case {
    std::string cookie;    // what the callback gives
    std::string expected;  // the Cookie header sent
  };
  // Empty sends no header; a value already in name=value form goes as it is; a bare value gets
  // "DMZSID=" put in front.
  const Case cases[] = {
      {"", ""},
      {"DMZSID=4ad7_ZTk2.1797330000", "DMZSID=4ad7_ZTk2.1797330000"},
      {"4ad7_ZTk2.1797330000", "DMZSID=4ad7_ZTk2.1797330000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cookie);
    // A new server for each case, so UpgradeRequests().at(0) is this case's upgrade.
    FakeWsServer server;
    Events events;
    PushChannel channel(
        Fast(server.Port()), [&] { return c.cookie; }, events.Handler());
    ASSERT_TRUE(events.WaitFor(PushEvent::Kind::Connected));
    const auto upgrade = server.UpgradeRequests().at(0);
    EXPECT_EQ(upgrade.target, "/json");
    EXPECT_EQ(upgrade.Header("origin"), "http://127.0.0.1:" + std::to_string(server.Port()));
    EXPECT_EQ(upgrade.Header("sec-websocket-protocol"), "domoticz");
    EXPECT_EQ(upgrade.Header("cookie"), c.expected);
    // Checks that the header is absent, not just empty, when the cookie is empty.
    EXPECT_EQ(upgrade.headers.count("cookie"), c.expected.empty() ? 0u : 1u);
  }

  // The callback is asked again for each connection: a new login's session is used.
  FakeWsServer server;
  server.DropAfterGreeting(true);
  std::atomic<int> asked{0};
  Events events;
  PushChannel channel(
      Fast(server.Port()), [&] { return "s" + std::to_string(++asked); }, events.Handler());
  ASSERT_TRUE(events.WaitFor(PushEvent::Kind::Connected, 2));
  const auto upgrades = server.UpgradeRequests();
  EXPECT_EQ(upgrades.at(0).Header("cookie"), "DMZSID=s1");
  EXPECT_EQ(upgrades.at(1).Header("cookie"), "DMZSID=s2");
}

TEST(PushChannel, RefusedUpgradeIsReportedAndRetried) {
  FakeWsServer server;
  // Every upgrade is answered with HTTP 400.
  server.RefuseUpgrades(400);
  Events events;
  PushChannel channel(Fast(server.Port()), nullptr, events.Handler());
  // Three Disconnected events and no Connected show the channel keeps retrying after a refusal.
  ASSERT_TRUE(events.WaitFor(PushEvent::Kind::Disconnected, 3));
  EXPECT_EQ(events.Count(PushEvent::Kind::Connected), 0);
  EXPECT_NE(events.FirstError().Message().find("HTTP 400"), std::string::npos)
      << events.FirstError().Message();

  // 0 stops the refusals; a later retry must connect without the channel being rebuilt.
  server.RefuseUpgrades(0);
  EXPECT_TRUE(events.WaitFor(PushEvent::Kind::Connected));
}

TEST(PushChannel, MalformedFramesAreSkippedWithoutDroppingTheConnection) {
  FakeWsServer server;
  // Three bad frames (cut off, an array, a push whose data is not JSON) come before a good one.
  server.Greet({"{", "[]", R"({"event":"response","request":"device_request","data":"x"})",
                Frame("push-device-kitchen2.json")});
  Events events;
  PushChannel channel(Fast(server.Port()), nullptr, events.Handler());
  ASSERT_TRUE(events.WaitFor(PushEvent::Kind::Devices));
  EXPECT_EQ(IDs(events.All().back().devices), std::vector<std::string>{"2"});
  EXPECT_EQ(events.Count(PushEvent::Kind::Disconnected), 0);
  // A single connection shows that skipping the bad frames caused no reconnection.
  EXPECT_EQ(server.Connections(), 1);
}

TEST(PushChannel, RequestsGoOneAtATimeEvenWhenQueuedTogether) {
  FakeWsServer server;
  // The server answers each request after 30ms with a body that holds the request's query.
  server.AnswerRequests(30ms);
  Events events;
  PushChannel channel(Fast(server.Port()), nullptr, events.Handler());
  ASSERT_TRUE(events.WaitFor(PushEvent::Kind::Connected));

  std::vector<std::future<core::Result<std::string>>> answers;
  for (int i = 0; i < 4; ++i) {
    // Four threads call Request at the same moment.
    answers.push_back(std::async(std::launch::async, [&channel, i] {
      return channel.Request(Context::WithTimeout(Context::Background(), 5s),
                             "type=command&param=getauth&n=" + std::to_string(i));
    }));
  }
  for (int i = 0; i < 4; ++i) {
    auto answer = answers[i].get();
    ASSERT_TRUE(answer.has_value()) << answer.error().Message();
    // Each caller gets its own query back, so answers were not given to the wrong caller.
    EXPECT_EQ(nlohmann::json::parse(*answer)["query"],
              "type=command&param=getauth&n=" + std::to_string(i));
  }
  // The server never had more than one unanswered request, even though four were sent together.
  EXPECT_EQ(server.MaxUnanswered(), 1);
  EXPECT_EQ(server.Received().size(), 4u);
}

TEST(PushChannel, UnansweredRequestTimesOutAndTheNextOneGoes) {
  FakeWsServer server;
  Events events;
  PushSettings settings = Fast(server.Port());
  // 200ms so that the unanswered request ends quickly.
  settings.requestTimeout = 200ms;
  PushChannel channel(settings, nullptr, events.Handler());
  ASSERT_TRUE(events.WaitFor(PushEvent::Kind::Connected));

  // The server does not answer yet, so this request can only time out.
  auto lost = channel.Request(Context::Background(), "type=command&param=getauth");
  ASSERT_FALSE(lost.has_value());
  EXPECT_EQ(lost.error().Kind(), ErrorKind::Timeout);

  // With answers on, the next request must go through: the timed-out one no longer blocks the
  // line.
  server.AnswerRequests(0ms);
  auto answered = channel.Request(Context::Background(), "type=command&param=getversion");
  EXPECT_TRUE(answered.has_value()) << answered.error().Message();
  // A request timeout does not drop the connection.
  EXPECT_EQ(events.Count(PushEvent::Kind::Disconnected), 0);
}

TEST(PushChannel, RequestFailsAtOnceWhileDisconnected) {
  Events events;
  PushSettings settings = Fast(1);  // nothing listens on port 1
  PushChannel channel(settings, nullptr, events.Handler());
  // Called right after construction with nothing to reach, it fails as Unreachable rather than
  // waiting out requestTimeout.
  auto r = channel.Request(Context::Background(), "type=command&param=getauth");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Kind(), ErrorKind::Unreachable);
}

// The process's peak resident size; on Linux ru_maxrss is given in kilobytes.
long MaxResidentKiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(PushChannel, OversizedFrameDropsTheConnectionWithoutBeingBuffered) {
  FakeWsServer server;
  Events events;
  PushSettings settings = Fast(server.Port());
  settings.idleLimit = 60s;  // the failure must come from the frame's announced size
  // A long backoff keeps a reconnection from adding events while the test checks.
  settings.backoff = {10s, 10s, 10s};
  PushChannel channel(settings, nullptr, events.Handler());
  ASSERT_TRUE(events.WaitFor(PushEvent::Kind::Connected));

  const long before = MaxResidentKiB();
  // Announces a frame of 64 MiB (64 << 20 bytes).
  server.SendOversized(uint64_t{64} << 20);
  ASSERT_TRUE(events.WaitFor(PushEvent::Kind::Disconnected));
  EXPECT_EQ(events.FirstError().Kind(), ErrorKind::BadAnswer) << events.FirstError().Message();
  EXPECT_EQ(events.Count(PushEvent::Kind::Devices), 0);
  // The peak grew by less than 32 MiB (32 * 1024 KiB), half the announced size, so the payload was
  // not held in memory.
  EXPECT_LT(MaxResidentKiB() - before, 32 * 1024);
}

TEST(PushChannel, SilentServerReachesTheIdleLimit) {
  FakeWsServer server;
  Events events;
  PushSettings settings = Fast(server.Port());
  // 300ms with no frames at all.
  settings.idleLimit = 300ms;
  PushChannel channel(settings, nullptr, events.Handler());
  ASSERT_TRUE(events.WaitFor(PushEvent::Kind::Disconnected));
  // The connection was made first, so the later drop comes from the silence.
  EXPECT_EQ(events.All().front().kind, PushEvent::Kind::Connected);
  EXPECT_EQ(events.FirstError().Kind(), ErrorKind::Timeout) << events.FirstError().Message();
}

TEST(PushChannel, PingsAloneKeepTheConnectionAlive) {
  FakeWsServer server;
  Events events;
  PushSettings settings = Fast(server.Port());
  // A 400ms limit, with a ping every 100ms for 1.2s, three times the limit.
  settings.idleLimit = 400ms;
  PushChannel channel(settings, nullptr, events.Handler());
  ASSERT_TRUE(events.WaitFor(PushEvent::Kind::Connected));
  for (int i = 0; i < 12; ++i) {
    server.Ping();
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(events.Count(PushEvent::Kind::Disconnected), 0);
  EXPECT_EQ(server.Connections(), 1);
  // Without them the limit is reached.
  EXPECT_TRUE(events.WaitFor(PushEvent::Kind::Disconnected));
}

// A port that completes TCP connections and never reads them (the kernel's backlog does).
class DeafListener {
 public:
  // addr is zeroed, so bind takes port 0 and the kernel picks a free one; getsockname reads it
  // back.
  DeafListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The backlog of 8 lets connections complete although accept is never called.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "cannot listen on loopback";
    }
    port_ = ntohs(addr.sin_port);
  }
  ~DeafListener() { ::close(fd_); }
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Every wait is an hour long here: the destructor must break into each one, not wait it out.
TEST(PushChannel, DestructionBreaksIntoEveryWait) {
  // The three places where the channel can block.
  enum class Where { Reading, ConnectingToADeafPort, InBackoff };
  for (Where where : {Where::Reading, Where::ConnectingToADeafPort, Where::InBackoff}) {
    SCOPED_TRACE(static_cast<int>(where));
    FakeWsServer server;
    DeafListener deaf;
    if (where == Where::InBackoff) server.RefuseUpgrades(503);
    Events events;
    PushSettings settings =
        Fast(where == Where::ConnectingToADeafPort ? deaf.Port() : server.Port());
    // Hour-long limits mean any prompt return can only come from the destructor waking the wait.
    settings.idleLimit = 1h;
    settings.connectTimeout = 1h;
    settings.backoff = {1h, 1h, 1h};
    auto channel = std::make_unique<PushChannel>(settings, nullptr, events.Handler());
    switch (where) {
      case Where::Reading:
        ASSERT_TRUE(events.WaitFor(PushEvent::Kind::Connected));
        break;
      case Where::ConnectingToADeafPort:
        // No event marks a connect in progress, so a short sleep gives the channel time to start
        // one.
        std::this_thread::sleep_for(100ms);
        break;
      case Where::InBackoff:
        // Refusals with 503 send the channel into its hour-long backoff after the first
        // Disconnected.
        ASSERT_TRUE(events.WaitFor(PushEvent::Kind::Disconnected));
        break;
    }
    // Destroying on another thread makes a hang show up as a timeout instead of a stuck test.
    auto destroyed = std::async(std::launch::async, [&] { channel.reset(); });
    // Far below the hour, far above any scheduling delay: this tells a hang from a return.
    ASSERT_EQ(destroyed.wait_for(10s), std::future_status::ready);
    const size_t seen = events.All().size();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(events.All().size(), seen);  // nothing after the destructor returned
  }
}

TEST(PushChannel, SecureSocketNeedsATrustedCertificateUnlessVerificationIsOff) {
  for (bool skipVerify : {true, false}) {
    SCOPED_TRACE(skipVerify);
    // A TLS server whose certificate the client does not trust.
    FakeWsServer server(FakeWsServer::Scheme::WSS);
    server.Greet({Frame("push-device-light1.json")});
    Events events;
    PushSettings settings = Fast(server.Port(), true);
    settings.skipTLSVerify = skipVerify;
    PushChannel channel(settings, nullptr, events.Handler());
    if (skipVerify) {
      ASSERT_TRUE(events.WaitFor(PushEvent::Kind::Devices));
      EXPECT_EQ(server.UpgradeRequests().at(0).Header("origin"),
                "https://127.0.0.1:" + std::to_string(server.Port()));
    } else {
      ASSERT_TRUE(events.WaitFor(PushEvent::Kind::Disconnected));
      // The rejected certificate is reported as Unreachable, before any upgrade is sent.
      EXPECT_EQ(events.FirstError().Kind(), ErrorKind::Unreachable);
      EXPECT_EQ(events.Count(PushEvent::Kind::Connected), 0);
      EXPECT_TRUE(server.UpgradeRequests().empty());  // the self-signed certificate was refused
    }
  }
}

// --- The socket itself ------------------------------------------------------------------------

TEST(WebSocket, WakeAndUntilReturnWithTheSocketStillOpenCancelEndsIt) {
  FakeWsServer server;
  // The socket is used directly here, without the channel.
  net::WebSocket socket;
  const Context ctx = Context::Background();
  // The URL, the extra headers and the subprotocol.
  net::WebSocketRequest request{"ws://127.0.0.1:" + std::to_string(server.Port()) + "/json",
                                {{"Origin", "http://x"}},
                                "domoticz"};
  ASSERT_TRUE(socket.Connect(ctx, request).has_value());

  // A deadline 20ms ahead gives success with an empty optional: nothing yet, not an error.
  auto timedOut = socket.Read(ctx, net::WebSocket::Clock::now() + 20ms);
  ASSERT_TRUE(timedOut.has_value());
  EXPECT_FALSE(timedOut->has_value());

  std::thread waker([&] {
    std::this_thread::sleep_for(50ms);
    // Wake from another thread ends a blocked Read with the same empty result and leaves the
    // socket open.
    socket.Wake();
  });
  auto woken = socket.Read(ctx);
  waker.join();
  ASSERT_TRUE(woken.has_value());
  EXPECT_FALSE(woken->has_value());

  // A message sent after the two empty reads still arrives.
  server.Send("after");
  auto message = socket.Read(ctx);
  ASSERT_TRUE(message.has_value() && message->has_value());
  EXPECT_EQ(**message, "after");

  std::thread canceller([&] {
    std::this_thread::sleep_for(50ms);
    // Unlike Wake, Cancel ends the Read with a Cancelled error and closes the socket.
    socket.Cancel();
  });
  auto cancelled = socket.Read(ctx);
  canceller.join();
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().Kind(), ErrorKind::Cancelled);
  EXPECT_FALSE(socket.IsOpen());
}

TEST(WebSocket, ContextEndsABlockedRead) {
  FakeWsServer server;
  net::WebSocket socket;
  // A context that can be cancelled.
  const Context ctx = Context::WithCancel(Context::Background());
  ASSERT_TRUE(socket
                  .Connect(ctx, {"ws://127.0.0.1:" + std::to_string(server.Port()) + "/json",
                                 {{"Origin", "http://x"}},
                                 "domoticz"})
                  .has_value());
  std::thread canceller([&] {
    std::this_thread::sleep_for(50ms);
    // Cancelling the context ends a Read that has no deadline, with Cancelled.
    ctx.Cancel();
  });
  auto r = socket.Read(ctx);
  canceller.join();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Kind(), ErrorKind::Cancelled);
}

}  // namespace
