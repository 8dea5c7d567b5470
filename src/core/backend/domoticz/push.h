// The server's WebSocket ("/json", subprotocol "domoticz"): it pushes each device or scene that
// changes as a one-record getdevices or getscenes answer, and answers JSON API queries sent
// over the socket. The channel keeps one connection open on its own thread and reconnects when
// it drops.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "backend/domoticz/domoticz_config.h"
#include "backend/provider.h"
#include "models/device.h"
#include "net/web_socket.h"
#include "util/context.h"
#include "util/error.h"

namespace velmo::domoticz {

// One frame from the server, read.
struct PushFrame {
  enum class Kind {
    Devices,   // a device or scene changed: `devices` (scenes and groups with scene_ IDs)
    Response,  // the answer to our request `requestId`: `data` is the JSON API answer's text
    Failure,   // the server could not run a request (it names none): `data` is its message
    Other,     // clock ticks, log lines, notifications, subscriptions: nothing to do
  };
  Kind kind = Kind::Other;
  std::vector<core::Device> devices;
  // Scene records: only their name, state, value and time are news.
  bool partial = false;
  int64_t requestId = 0;
  std::string data;
};

// Reads one text frame. Fails on anything that is not a JSON object, and on a push whose
// answer cannot be read; unknown events are Other.
[[nodiscard]] core::Result<PushFrame> DecodePushFrame(std::string_view text);

// The request frame for a JSON API query ("type=command&param=...").
std::string EncodePushRequest(int64_t requestId, std::string_view query);

struct PushBackoff {
  std::chrono::milliseconds first{1'000};
  std::chrono::milliseconds max{60'000};
  // A connection up at least this long starts the pauses over from `first`.
  std::chrono::milliseconds stableAfter{30'000};
};

// The pause after a failed or dropped connection, given the one before it (zero: none yet) and
// whether the connection lived `stableAfter`.
std::chrono::milliseconds NextPause(const PushBackoff& backoff, std::chrono::milliseconds previous,
                                    bool lived);

struct PushSettings {
  std::string host;
  int port = 0;
  bool ssl = false;
  bool skipTLSVerify = false;
  std::string pinnedPublicKey{};
  // The server pings after 20 s of silence: twice that and more without a byte means it is gone.
  std::chrono::milliseconds idleLimit{45'000};
  std::chrono::milliseconds connectTimeout{10'000};
  // How long a request over the socket waits for its answer.
  std::chrono::milliseconds requestTimeout{10'000};
  PushBackoff backoff;
  size_t maxMessageBytes = net::kDefaultMaxMessageBytes;
};

// The server's address and TLS settings of a provider's configuration, other values default.
PushSettings PushSettingsFrom(const Config& config);

class PushChannel : public core::PushSubscription {
 public:
  // The DMZSID session cookie ("DMZSID=..." or just its value) for each new connection; empty
  // for none (pushes still arrive; requests then run with no user's rights).
  using CookieSource = std::function<std::string()>;

  // Starts connecting at once; `handler` is called from the channel's own thread.
  PushChannel(PushSettings settings, CookieSource cookie, core::PushHandler handler);
  // Stops the thread promptly; the handler is not called after this returns.
  ~PushChannel() override;
  PushChannel(const PushChannel&) = delete;
  PushChannel& operator=(const PushChannel&) = delete;

  // Sends a JSON API query over the socket and waits for its answer's text. Requests go one at
  // a time (the server reads one frame per network read, so a second frame sent with the first
  // would wait); fails when the channel is down, on the server's error reply, or on timeout.
  [[nodiscard]] core::Result<std::string> Request(const core::Context& ctx, std::string query);

 private:
  struct Pending;
  void Run();
  // Reads pushes and carries requests until the connection fails; returns why.
  core::Error Session(net::WebSocket& socket);
  void Complete(const std::shared_ptr<Pending>& p, core::Result<std::string> result);
  void FailRequests(const core::Error& error);
  void Emit(core::PushEvent event) const;

  PushSettings settings_;
  CookieSource cookie_;
  core::PushHandler handler_;
  core::Context stop_;

  std::mutex mu_;
  std::condition_variable answered_;
  std::deque<std::shared_ptr<Pending>> queue_;
  std::shared_ptr<Pending> inFlight_;
  int64_t nextId_ = 1;
  net::WebSocket* socket_ = nullptr;  // the connection in use, for Wake and Cancel
  bool connected_ = false;
  bool stopping_ = false;

  std::thread thread_;
};

}  // namespace velmo::domoticz
