/*
 * Keeps a WebSocket push channel to the server on a background thread: Run connects, runs a
 * Session, and reconnects after a growing pause. Session reads frames through DecodePushFrame,
 * turns device and scene pushes into events for the handler, and carries one request at a time
 * that Request() has queued. Requests are shared Pending records guarded by mu_: Request queues
 * one and waits on answered_, and Session sends the queue head as inFlight_. The record is
 * completed by a matching response, by a server error, by its deadline, or by FailRequests when
 * the connection ends. The destructor stops the thread before it fails whatever is left.
 */
#include "backend/domoticz/push.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "backend/domoticz/device_decoding.h"
#include "backend/domoticz/domoticz_config.h"
#include "backend/domoticz/domoticz_device.h"
#include "backend/domoticz/json_answer.h"
#include "net/web_socket.h"
#include "util/format.h"

namespace velmo::domoticz {

using core::Context;
using core::ErrorKind;
using core::PushEvent;
using core::Result;
using Clock = std::chrono::steady_clock;

namespace {

// Text with the spare bytes the parser reads past its end.
std::string Padded(std::string_view text) {
  // Reserving first makes capacity exceed size by the padding, so the parser can read the text in
  // place instead of copying it.
  std::string body;
  body.reserve(text.size() + simdjson::SIMDJSON_PADDING);
  body.assign(text);
  return body;
}

// Absent keys and non-string values both give nullopt; nullopt compares unequal to any text.
std::optional<std::string_view> TextAt(json::object obj, std::string_view key) {
  auto e = json::Find(obj, key);
  if (!e || e->type() != json::element_type::STRING) return std::nullopt;
  return std::string_view(*e);
}

// A pushed record: the same one-record answer a getdevices or getscenes with rid gives.
Result<std::vector<core::Device>> DecodePushedAnswer(std::string_view data, bool scenes) {
  std::string body = Padded(data);
  json::Parser parser;
  auto root = parser.Parse(body);
  if (!root) return std::unexpected(root.error());
  if (auto r = checkStatus(*root); !r) return std::unexpected(r.error());
  auto devices = decodeDeviceList(*root);
  if (!devices) return devices;
  // A record without idx names no device, so there is nothing it could update.
  std::erase_if(*devices,
                [](const core::Device& d) { return d.ID.empty() || d.ID == kScenePrefix; });
  if (scenes) {
    // Scenes and devices number apart: a scene push must never overwrite the device that
    // shares its idx, whatever its record says its Type is.
    for (auto& d : *devices) {
      // Scene idx "5" becomes kScenePrefix + "5"; an ID that is already a scene ID is left as it
      // is, so the prefix is never doubled.
      if (!isSceneID(d.ID)) d.ID = std::string(kScenePrefix) + d.ID;
    }
  }
  return devices;
}

}  // namespace

Result<PushFrame> DecodePushFrame(std::string_view text) {
  std::string body = Padded(text);
  json::Parser parser;
  auto root = parser.Parse(body);
  if (!root) {
    return std::unexpected(
        core::Wrap("messaggio push illeggibile: %w", root.error()).WithKind(ErrorKind::BadAnswer));
  }
  if (root->type() != json::element_type::OBJECT) {
    return core::Fail(ErrorKind::BadAnswer, core::Format("messaggio push: atteso oggetto, %s",
                                                         json::KindName(root->type())));
  }
  const json::object obj = json::ObjectOf(*root);
  PushFrame frame;
  // Any frame that is not a response, including one without "event", comes back as a default
  // frame.
  if (TextAt(obj, "event") != "response") return frame;

  std::optional<int64_t> requestId;
  if (auto id = json::Find(obj, "requestid")) {
    int64_t n = 0;
    // A requestid that is not an integer fitting int64 leaves the id unset.
    if (id->get(n) == simdjson::SUCCESS) requestId = n;
  }
  if (auto error = TextAt(obj, "error")) {
    frame.kind = PushFrame::Kind::Failure;
    // An error frame with no usable id gets 0, and Session matches 0 to whatever request is in
    // flight.
    frame.requestId = requestId.value_or(0);
    frame.data = *error;
    return frame;
  }
  const auto request = TextAt(obj, "request");
  const bool devices = request == "device_request";
  const bool scenes = request == "scene_request";
  // A reply to a request other than a device or scene push needs a non-negative id, or it is
  // ignored.
  if (!devices && !scenes && (!requestId || *requestId < 0)) return frame;

  auto data = json::Find(obj, "data");
  // The record arrives as JSON text inside a string field and is parsed a second time.
  if (!data || data->type() != json::element_type::STRING) {
    return core::Fail(ErrorKind::BadAnswer, "messaggio push: \"data\" non è testo");
  }
  if (devices || scenes) {
    auto list = DecodePushedAnswer(std::string_view(*data), scenes);
    if (!list) {
      return std::unexpected(core::Wrap("messaggio push: risposta illeggibile: %w", list.error())
                                 .WithKind(ErrorKind::BadAnswer));
    }
    frame.kind = PushFrame::Kind::Devices;
    frame.devices = std::move(*list);
    frame.partial = scenes;
    return frame;
  }
  frame.kind = PushFrame::Kind::Response;
  frame.requestId = *requestId;
  frame.data = std::string_view(*data);
  return frame;
}

std::string EncodePushRequest(int64_t requestId, std::string_view query) {
  const nlohmann::json frame{{"event", "request"}, {"requestid", requestId}, {"query", query}};
  // A compact dump that replaces invalid UTF-8 in the query instead of throwing.
  return frame.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::chrono::milliseconds NextPause(const PushBackoff& backoff, std::chrono::milliseconds previous,
                                    bool lived) {
  // The pause restarts at `first` after a session that lived long enough, and on the first
  // failure. With first 1 s and max 60 s, the pauses are 1, 2, 4, 8, 16 and 32 s, then 60 s,
  // because 32 is at least half of 60.
  if (lived || previous.count() <= 0) return backoff.first;
  // Testing against half the maximum before doubling keeps previous * 2 from overflowing.
  if (previous >= backoff.max / 2) return backoff.max;
  return std::min(previous * 2, backoff.max);
}

PushSettings PushSettingsFrom(const Config& config) {
  PushSettings s;
  s.host = config.Host;
  s.port = static_cast<int>(config.Port);
  s.ssl = config.SSL;
  s.skipTLSVerify = config.SkipTLSVerify;
  s.pinnedPublicKey = config.PinnedPublicKey;
  const auto timeout =
      std::chrono::seconds(config.Timeout > 0 ? config.Timeout : kDefaultTimeoutSec);
  s.connectTimeout = timeout;
  s.requestTimeout = timeout;
  return s;
}

struct PushChannel::Pending {
  int64_t id = 0;
  std::string query;
  Clock::time_point deadline{};
  // Written only with mu_ held; Request reads it under the same lock.
  bool done = false;
  Result<std::string> result;
};

PushChannel::PushChannel(PushSettings settings, CookieSource cookie, core::PushHandler handler)
    : settings_(std::move(settings)),
      cookie_(std::move(cookie)),
      handler_(std::move(handler)),
      stop_(Context::WithCancel(Context::Background())) {
  // The thread is started in the body, after every member in the initializer list is set.
  thread_ = std::thread([this] { Run(); });
}

PushChannel::~PushChannel() {
  {
    std::lock_guard lock(mu_);
    // With stopping_ set under the lock, Run either sees it before it registers a new socket, or
    // has registered one that is cancelled here to end a blocking read.
    stopping_ = true;
    if (socket_) socket_->Cancel();
  }
  stop_.Cancel();
  if (thread_.joinable()) thread_.join();
  // Runs after the join, so no Session can take up a request that is failed here.
  FailRequests(core::Error("canale push chiuso").WithKind(ErrorKind::Cancelled));
}

void PushChannel::Emit(PushEvent event) const {
  if (handler_) handler_(std::move(event));
}

void PushChannel::Complete(const std::shared_ptr<Pending>& p, Result<std::string> result) {
  p->result = std::move(result);
  p->done = true;
  // Callers hold mu_, so a waiting Request sees done and result together.
  answered_.notify_all();
}

void PushChannel::FailRequests(const core::Error& error) {
  std::lock_guard lock(mu_);
  // Marking the channel disconnected makes new Requests fail at once until the next connection
  // succeeds.
  connected_ = false;
  if (inFlight_) Complete(inFlight_, std::unexpected(error));
  inFlight_.reset();
  for (const auto& p : queue_)
    Complete(p, std::unexpected(error));
  queue_.clear();
}

void PushChannel::Run() {
  // A colon in the host is taken as an IPv6 literal: "fe80::1" with port 8080 becomes
  // "[fe80::1]:8080".
  const bool ipv6 = settings_.host.find(':') != std::string::npos;
  const std::string authority =
      core::Format(ipv6 ? "[%s]:%d" : "%s:%d", settings_.host, settings_.port);
  net::WebSocketRequest request;
  request.url = core::Format("%s://%s/json", settings_.ssl ? "wss" : "ws", authority);
  request.subprotocol = "domoticz";
  const std::string origin = core::Format("%s://%s", settings_.ssl ? "https" : "http", authority);

  net::WebSocketOptions options;
  options.tls = {.skipVerify = settings_.skipTLSVerify, .pinnedKey = settings_.pinnedPublicKey};
  options.idleLimit = settings_.idleLimit;
  options.maxMessageBytes = settings_.maxMessageBytes;

  std::chrono::milliseconds pause{0};
  while (!stop_.Done()) {
    net::WebSocket socket(options);
    {
      std::lock_guard lock(mu_);
      if (stopping_) break;
      // socket_ points at this stack socket only while registered and is cleared before the socket
      // goes out of scope.
      socket_ = &socket;
    }
    // The session may have changed since the last connection (a new login): ask each time.
    request.headers = {{"Origin", origin}};
    if (std::string cookie = cookie_ ? cookie_() : std::string(); !cookie.empty()) {
      // A cookie without '=' is taken as a bare session id: "abc" is sent as "DMZSID=abc".
      if (cookie.find('=') == std::string::npos) cookie = "DMZSID=" + cookie;
      request.headers.emplace_back("Cookie", std::move(cookie));
    }

    const auto started = Clock::now();
    bool lived = false;
    core::Error why;
    if (auto r = socket.Connect(Context::WithTimeout(stop_, settings_.connectTimeout), request);
        r) {
      {
        std::lock_guard lock(mu_);
        connected_ = true;
      }
      Emit(PushEvent{PushEvent::Kind::Connected, {}, std::nullopt});
      why = Session(socket);
      // The time counted includes the connect, so a quick drop after a slow connect may still
      // count as lived.
      lived = Clock::now() - started >= settings_.backoff.stableAfter;
    } else {
      why = std::move(r.error());
    }
    {
      std::lock_guard lock(mu_);
      socket_ = nullptr;
    }
    FailRequests(why);
    // No Disconnected event is sent while the channel is closing.
    if (stop_.Done()) break;
    Emit(PushEvent{PushEvent::Kind::Disconnected, {}, why});

    pause = NextPause(settings_.backoff, pause, lived);
    // SleepFor returns false once stop_ is cancelled, which ends the loop.
    if (!stop_.SleepFor(pause)) break;
  }
}

core::Error PushChannel::Session(net::WebSocket& socket) {
  for (;;) {
    std::shared_ptr<Pending> send;
    Clock::time_point until = Clock::time_point::max();
    {
      std::lock_guard lock(mu_);
      if (!inFlight_ && !queue_.empty()) {
        send = inFlight_ = queue_.front();
        queue_.pop_front();
        // The deadline counts from sending, so time spent waiting in the queue is not charged
        // against it.
        inFlight_->deadline = Clock::now() + settings_.requestTimeout;
      }
      if (inFlight_) until = inFlight_->deadline;
    }
    if (send) {
      const Context ctx = Context::WithTimeout(stop_, settings_.requestTimeout);
      if (auto w = socket.Write(ctx, EncodePushRequest(send->id, send->query)); !w) {
        return std::move(w.error());
      }
    }

    // Read waits until the in-flight deadline, or without a limit when nothing is in flight; an
    // empty message means a timeout or a Wake from Request, and the loop then looks at the queue
    // again.
    auto message = socket.Read(stop_, until);
    if (!message) return std::move(message.error());
    if (!*message) {
      std::lock_guard lock(mu_);
      if (inFlight_ && Clock::now() >= inFlight_->deadline) {
        Complete(inFlight_, core::Fail(ErrorKind::Timeout, "nessuna risposta dal canale push"));
        inFlight_.reset();
      }
      continue;
    }
    // One frame that cannot be read loses that frame only.
    auto frame = DecodePushFrame(**message);
    if (!frame) continue;
    switch (frame->kind) {
      case PushFrame::Kind::Devices:
        Emit(PushEvent{PushEvent::Kind::Devices, std::move(frame->devices), std::nullopt,
                       frame->partial});
        break;
      case PushFrame::Kind::Response: {
        std::lock_guard lock(mu_);
        // A reply whose id does not match the in-flight request, such as a late reply to one that
        // timed out, is dropped.
        if (inFlight_ && inFlight_->id == frame->requestId) {
          Complete(inFlight_, std::move(frame->data));
          inFlight_.reset();
        }
        break;
      }
      case PushFrame::Kind::Failure: {
        // The server's error reply names no request: with one request at a time it is ours.
        std::lock_guard lock(mu_);
        if (inFlight_ && (frame->requestId == 0 || inFlight_->id == frame->requestId)) {
          Complete(inFlight_, core::Failf("Domoticz: %s", frame->data));
          inFlight_.reset();
        }
        break;
      }
      case PushFrame::Kind::Other:
        break;
    }
  }
}

Result<std::string> PushChannel::Request(const Context& ctx, std::string query) {
  auto p = std::make_shared<Pending>();
  p->query = std::move(query);
  std::unique_lock lock(mu_);
  // Requests are refused rather than queued while no connection is up.
  if (stopping_ || !connected_ || !socket_) {
    return core::Fail(ErrorKind::Unreachable, "canale push non connesso");
  }
  p->id = nextId_++;
  queue_.push_back(p);
  // Wake ends Session's blocking Read so that the new request is sent without delay.
  socket_->Wake();
  while (!p->done) {
    // The 50 ms wait makes the loop notice the caller's cancellation or timeout even when nothing
    // notifies it.
    if (ctx.Done()) {
      // Only a request still in the queue is removed; one already in flight stays inFlight_ until
      // it is answered or times out.
      std::erase(queue_, p);
      return std::unexpected(
          ctx.Err().error().WithKind(ctx.Cancelled() ? ErrorKind::Cancelled : ErrorKind::Timeout));
    }
    answered_.wait_for(lock, std::chrono::milliseconds(50));
  }
  return std::move(p->result);
}

}  // namespace velmo::domoticz
