// A small blocking WebSocket client (RFC 6455) for servers that push: connect, read whole
// messages, write text. Calls on one socket come from one thread at a time; Wake and Cancel may
// come from any thread. Every wait is bound by the caller's Context, and a read also by an idle
// limit, so a server that stops speaking never keeps a thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/server_trust.h"
#include "util/context.h"
#include "util/error.h"

namespace velmo::net {

// A message above this fails the read: far above any push (one device, a few kB) or a whole
// device list, low enough that a broken or hostile server cannot exhaust memory.
inline constexpr size_t kDefaultMaxMessageBytes = size_t{16} << 20;

struct WebSocketOptions {
  // What the socket believes of a server's certificate: the same judgement as the HTTP client's
  // (net/server_trust.h). Per socket, never global.
  TrustSettings tls{};
  // A read fails when nothing at all (no data, no ping) arrives for this long; zero: no limit.
  std::chrono::milliseconds idleLimit{45'000};
  size_t maxMessageBytes = kDefaultMaxMessageBytes;
};

struct WebSocketRequest {
  // ws://host:port/path or wss://host:port/path (the port may be left out).
  std::string url;
  // Extra headers of the upgrade request (Origin, Cookie, ...).
  std::vector<std::pair<std::string, std::string>> headers;
  // Sec-WebSocket-Protocol; empty: none.
  std::string subprotocol;
};

class WebSocket {
 public:
  using Clock = std::chrono::steady_clock;

  explicit WebSocket(WebSocketOptions options = {});
  ~WebSocket();
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  // Opens the connection and upgrades it; an earlier connection is dropped first. Fails when
  // the server is unreachable, its certificate is refused, or it declines the upgrade (the
  // message names the HTTP status).
  [[nodiscard]] core::Result<> Connect(const core::Context& ctx, const WebSocketRequest& request);

  // The next whole message (pings are answered on the way). nullopt, with the socket still
  // open, when `until` passes or Wake was called first. Fails when the connection drops, the
  // idle limit passes, a message is too large, the context ends or Cancel was called; the
  // socket is closed then.
  [[nodiscard]] core::Result<std::optional<std::string>> Read(
      const core::Context& ctx, Clock::time_point until = Clock::time_point::max());

  // Sends one text message.
  [[nodiscard]] core::Result<> Write(const core::Context& ctx, std::string_view text);

  // From any thread: the Read in progress (or the next one) returns nullopt.
  void Wake();
  // From any thread: the call in progress and every later one fail as cancelled, promptly.
  void Cancel();

  bool IsOpen() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmo::net
