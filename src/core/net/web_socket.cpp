/*
 * Implements the blocking WebSocket client by running a private Boost.Asio io_context on the
 * calling thread. Each Connect step, each Write and each read starts an asynchronous operation,
 * counts it in `pending`, then drives the loop through Await until its completion handler sets a
 * flag. Connect parses the URL, resolves the name or takes a literal address, arms the ServerTrust
 * check on a fresh TLS context, connects, does the TLS handshake and upgrades, then starts a
 * self-renewing read that queues whole messages. Wake and Cancel are the only cross-thread
 * entries: they set atomics and post an empty handler so a sleeping run_one returns. Abort closes
 * the socket and drains every pending handler before any caller's stack variables go away.
 */
#include "net/web_socket.h"

#include <openssl/ssl.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <charconv>
#include <deque>

#include "net/certificate.h"
#include "util/format.h"

namespace velmo::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using beast::error_code;
using core::Context;
using core::ErrorKind;
using core::Result;

namespace {

using PlainStream = websocket::stream<beast::tcp_stream>;
using TlsStream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// The longest a wait sleeps without looking around. A cancelled context, Cancel and Wake end a
// wait at once, deadlines and the idle limit shorten the sleep: an idle socket wakes only for
// what the server sends.
constexpr auto kSlice = std::chrono::seconds(30);
// Bytes asked of the socket per read: a push is a few kB, a whole list a few MB.
constexpr size_t kReadChunk = size_t{64} << 10;

struct Target {
  bool tls = false;
  std::string host;  // without brackets
  std::string port;
  std::string path;
  std::string hostHeader;  // as written in the URL
};

Result<Target> ParseURL(std::string_view url) {
  Target t;
  if (url.starts_with("wss://")) {
    t.tls = true;
    url.remove_prefix(6);
  } else if (url.starts_with("ws://")) {
    url.remove_prefix(5);
  } else {
    return core::Failf("indirizzo WebSocket non valido: %q", url);
  }
  const size_t slash = url.find('/');
  std::string_view authority = url.substr(0, slash);
  t.path = slash == std::string_view::npos ? "/" : std::string(url.substr(slash));
  t.hostHeader = authority;
  std::string_view port;
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos)
      return core::Failf("indirizzo WebSocket non valido: %q", url);
    t.host = authority.substr(1, close - 1);
    std::string_view rest = authority.substr(close + 1);
    if (rest.starts_with(':')) port = rest.substr(1);
  } else {
    // Without brackets, the last colon separates the port. With no colon, rfind gives npos and
    // substr(0, npos) keeps the whole authority as the host.
    const size_t colon = authority.rfind(':');
    t.host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  int n = 0;
  if (!port.empty()) {
    auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), n);
    // The whole port text must be digits in 1..65535: "80x" stops from_chars early and "0" fails
    // the range, so both are refused.
    if (ec != std::errc() || p != port.data() + port.size() || n <= 0 || n > 65535) {
      return core::Failf("porta WebSocket non valida: %q", port);
    }
  }
  if (t.host.empty()) return core::Failf("indirizzo WebSocket senza host: %q", url);
  t.port = port.empty() ? (t.tls ? "443" : "80") : std::string(port);
  return t;
}

// True for literal IPv4 or IPv6 text. Connect uses it to skip the resolver and to leave out SNI,
// which carries host names, not addresses.
bool IsAddress(const std::string& host) {
  error_code ec;
  (void)asio::ip::make_address(host, ec);
  return !ec;
}

}  // namespace

struct WebSocket::Impl {
  explicit Impl(WebSocketOptions o)
      : options(o), trust(options.tls), check(trust), buffer(o.maxMessageBytes + 1) {}

  // options must stay declared before trust and check, because the constructor builds trust from
  // options.tls and check from trust.
  WebSocketOptions options;
  ServerTrust trust;
  ServerTrust::Check check;  // armed on each connection's TLS context
  asio::io_context ioc;
  // Made afresh for each secure connection, before its stream and gone after it.
  std::unique_ptr<ssl::context> tlsContext;
  tcp::resolver resolver{ioc};
  // Ends a wait's sleep: the loop's own timed run would wake every second.
  asio::steady_timer waker{ioc};
  // wakerArmed and wakerAt describe the single outstanding timer wait, so that SleepUntil can tell
  // whether an early enough wake-up is already scheduled.
  bool wakerArmed = false;
  Clock::time_point wakerAt{};
  std::unique_ptr<PlainStream> plain;
  std::unique_ptr<TlsStream> tls;
  std::string shown;  // host:port/path, for messages

  // cancelled and woken are the only fields written from other threads; everything else is touched
  // only by the thread running the loop.
  std::atomic<bool> cancelled{false};
  std::atomic<bool> woken{false};
  // Every asynchronous start increments this and its handler decrements it first; Abort runs the
  // loop until it is back to zero.
  int pending = 0;  // asynchronous operations not yet completed
  bool open = false;

  // The reading side, driven by its completion handler.
  beast::flat_buffer buffer;
  // True exactly while one async_read_some is outstanding, so that StartRead never issues a second
  // concurrent read.
  bool reading = false;
  std::deque<std::string> messages;
  std::optional<core::Error> readError;
  // Set by each received chunk and by each control frame; the idle limit is measured from it.
  Clock::time_point lastActivity{};

  template <class F>
  decltype(auto) WithStream(F&& f) {
    // Callers make sure a stream exists (HasStream); with neither stream this dereferences an
    // empty plain.
    return tls ? f(*tls) : f(*plain);
  }
  bool HasStream() const { return plain || tls; }

  core::Error Failure(ErrorKind kind, std::string_view what) const {
    return core::Error(core::Format("WebSocket %s: %s", shown, what)).WithKind(kind);
  }

  // Closes the socket and runs the loop until every operation has completed, so that no
  // handler outlives the streams.
  void Abort() {
    if (HasStream()) {
      WithStream([](auto& ws) { beast::get_lowest_layer(ws).close(); });
    }
    // Cancelling the resolver makes a lookup in progress complete with an error, though as noted
    // below it may keep running a while.
    resolver.cancel();
    // Handlers refer to their callers' variables: all must have run before anyone returns. A
    // closed socket ends its operations at once; only a name lookup in progress runs on.
    ioc.restart();
    // run_one returns 0 once the loop has nothing left to run, so the drain also ends when no
    // handler can still arrive.
    while (pending > 0 && ioc.run_one() > 0) {
    }
    // The loop is marked stopped after running out of work; restarting lets later run_one calls
    // work on the next connection.
    ioc.restart();
    open = false;
    reading = false;
  }

  enum class Waited { Done, Until, Woken };

  // Runs the loop until `done` holds. A context that ends, Cancel, or (when `idle`) the idle
  // limit aborts the connection and fails; `until` and Wake (when `wakeable`) only return.
  template <class Done>
  Result<Waited> Await(const Context& ctx, Done done, bool idle, Clock::time_point until,
                       bool wakeable) {
    // The posted empty handler wakes a blocked run_one when the context is cancelled from another
    // thread, so the loop re-checks at once.
    const auto hook = ctx.OnCancel([this] { asio::post(ioc, [] {}); });
    for (;;) {
      // done is tested first, so an operation that has completed wins over a cancellation noticed
      // in the same pass.
      if (done()) return Waited::Done;
      std::optional<core::Error> fail;
      const auto now = Clock::now();
      // The order decides the reported kind: a socket that is cancelled and also past its deadline
      // fails as Cancelled, not Timeout.
      if (cancelled.load()) {
        fail = Failure(ErrorKind::Cancelled, Context::kCanceled);
      } else if (ctx.Cancelled()) {
        fail = Failure(ErrorKind::Cancelled, Context::kCanceled);
      } else if (ctx.Expired()) {
        fail = Failure(ErrorKind::Timeout, Context::kDeadlineExceeded);
      } else if (idle && options.idleLimit.count() > 0 && now - lastActivity >= options.idleLimit) {
        fail = Failure(ErrorKind::Timeout,
                       core::Format("nessun dato dal server da %d ms", options.idleLimit.count()));
      }
      if (fail) {
        Abort();
        return std::unexpected(std::move(*fail));
      }
      // This is checked after the failure tests, so a context that has expired fails rather than
      // returning Until.
      if (now >= until) return Waited::Until;
      // exchange(false) consumes the wake: one Wake ends one wait, and a Wake made while no Read
      // is waiting is kept for the next one.
      if (wakeable && woken.exchange(false)) return Waited::Woken;

      // The sleep is the nearest of the limits. For example, with until 10 s away, 3 s left on the
      // context and 0.5 s left before the idle limit, it sleeps 0.5 s.
      Clock::duration slice = kSlice;
      if (until - now < slice) slice = until - now;
      if (auto left = ctx.Remaining(); left && *left < slice) slice = *left;
      if (idle && options.idleLimit.count() > 0) {
        slice = std::min<Clock::duration>(slice, lastActivity + options.idleLimit - now);
      }
      if (ioc.stopped()) ioc.restart();
      // The 1 ms floor keeps the timer from being set to now or the past when a remaining time
      // rounds to zero.
      SleepUntil(now + std::max<Clock::duration>(slice, std::chrono::milliseconds(1)));
    }
  }

  // Runs one handler, or sleeps until `at`. A timer already due earlier is kept: re-arming it
  // for every handler would cost a second wake-up each time, for the cancelled wait.
  void SleepUntil(Clock::time_point at) {
    // expires_at on an armed timer cancels its earlier wait. That wait's handler then sees
    // operation_aborted and leaves wakerArmed alone, and only the new wait clears it when it
    // fires.
    if (!wakerArmed || at < wakerAt) {
      waker.expires_at(at);
      wakerAt = at;
      wakerArmed = true;
      waker.async_wait([this](error_code ec) {
        if (!ec) wakerArmed = false;
      });
    }
    // Blocks until exactly one handler runs: the timer, a completion or a posted wake.
    ioc.run_one();
  }

  // Reads a chunk at a time, so one message builds up in buffer across several completions. Only
  // when is_message_done is it queued whole and the buffer emptied. The handler restarts the read,
  // keeping one read outstanding while the connection is healthy. An error stops the chain and
  // stays in readError until Read reports it.
  void StartRead() {
    if (reading || readError) return;
    reading = true;
    ++pending;
    WithStream([this](auto& ws) {
      // ws is captured by reference. This holds because Abort drains this handler before any
      // stream is reset or destroyed.
      ws.async_read_some(buffer, kReadChunk, [this, &ws](error_code ec, size_t) {
        --pending;
        reading = false;
        if (ec) {
          readError = ReadFailure(ec);
          open = false;
          return;
        }
        lastActivity = Clock::now();
        if (ws.is_message_done()) {
          messages.push_back(beast::buffers_to_string(buffer.data()));
          buffer.consume(buffer.size());
        }
        StartRead();
      });
    });
  }

  core::Error ReadFailure(error_code ec) const {
    // message_too_big comes from read_message_max and buffer_overflow from the buffer's own bound;
    // both are reported as the one size limit.
    if (ec == websocket::error::message_too_big || ec == websocket::error::buffer_overflow) {
      return Failure(ErrorKind::BadAnswer,
                     core::Format("messaggio oltre il limite di %d byte", options.maxMessageBytes));
    }
    if (ec == websocket::error::closed) {
      return Failure(ErrorKind::Unreachable, "connessione chiusa dal server");
    }
    return Failure(ErrorKind::Unreachable, "connessione interrotta: " + ec.message());
  }

  Result<> Connect(const Context& ctx, const WebSocketRequest& request);
};

Result<> WebSocket::Impl::Connect(const Context& ctx, const WebSocketRequest& request) {
  // An earlier connection is aborted, draining its handlers, before its streams are destroyed on
  // the next lines.
  if (HasStream()) Abort();
  plain.reset();
  tls.reset();
  messages.clear();
  buffer.consume(buffer.size());
  readError.reset();
  // Clearing woken stops a Wake meant for the previous connection from ending the first Read on
  // this one. cancelled is left set, so a cancelled socket fails every later Connect.
  woken = false;

  auto target = ParseURL(request.url);
  if (!target) return std::unexpected(std::move(target.error()));
  shown = target->hostHeader + target->path;

  // Runs one asynchronous start to completion through Await. An ended context or Cancel comes back
  // with its own kind; the operation's own error code comes back as a plain Error. Callers
  // therefore pass any kind other than Other through unchanged and wrap Other with the stage's
  // name.
  auto step = [&](auto start) -> Result<> {
    error_code result;
    bool done = false;
    ++pending;
    start([&](error_code ec) {
      --pending;
      result = ec;
      done = true;
    });
    auto waited = Await(
        ctx, [&] { return done; }, false, Clock::time_point::max(), false);
    if (!waited) return std::unexpected(std::move(waited.error()));
    if (result) return std::unexpected(core::Error(result.message()));
    return {};
  };
  auto fail = [&](ErrorKind kind, std::string_view what, const core::Error& e) {
    Abort();
    return std::unexpected(Failure(kind, core::Format("%s: %s", what, e.message)));
  };

  // Addresses: literal ones need no resolver (whose lookup cannot be interrupted).
  std::vector<tcp::endpoint> endpoints;
  // std::stoi cannot throw here, since ParseURL already checked that the port is 1..65535.
  if (IsAddress(target->host)) {
    endpoints.emplace_back(asio::ip::make_address(target->host),
                           static_cast<unsigned short>(std::stoi(target->port)));
  } else {
    tcp::resolver::results_type results;
    auto r = step([&](auto handler) {
      resolver.async_resolve(target->host, target->port,
                             [&, handler](error_code ec, tcp::resolver::results_type res) mutable {
                               results = std::move(res);
                               handler(ec);
                             });
    });
    if (!r) {
      if (r.error().Kind() != ErrorKind::Other) return r;
      return fail(ErrorKind::Unreachable, "indirizzo non trovato", r.error());
    }
    for (const auto& e : results)
      endpoints.push_back(e.endpoint());
  }

  // A fresh context per connection, and Expect before Arm, so that a judgement left from an
  // earlier connection is never read as this one's.
  if (target->tls) {
    tlsContext = std::make_unique<ssl::context>(ssl::context::tls_client);
    check.Expect(target->host);
    if (auto armed = check.Arm(tlsContext->native_handle()); !armed) {
      return std::unexpected(Failure(ErrorKind::Unreachable, armed.error().message));
    }
    // tls is declared after tlsContext, so when Impl is destroyed the stream goes before the
    // context it was made from.
    tls = std::make_unique<TlsStream>(ioc, *tlsContext);
    SSL* handle = tls->next_layer().native_handle();
    if (!IsAddress(target->host)) SSL_set_tlsext_host_name(handle, target->host.c_str());
  } else {
    plain = std::make_unique<PlainStream>(ioc);
  }

  auto connected = step([&](auto handler) {
    WithStream([&](auto& ws) {
      beast::get_lowest_layer(ws).async_connect(
          endpoints, [handler](error_code ec, const tcp::endpoint&) mutable { handler(ec); });
    });
  });
  if (!connected) {
    if (connected.error().Kind() != ErrorKind::Other) return connected;
    return fail(ErrorKind::Unreachable, "connessione fallita", connected.error());
  }
  // Turns off Nagle's algorithm, so small pushes, pongs and writes are sent without delay.
  WithStream(
      [](auto& ws) { beast::get_lowest_layer(ws).socket().set_option(tcp::no_delay(true)); });

  if (tls) {
    auto handshake = step([&](auto handler) {
      tls->next_layer().async_handshake(ssl::stream_base::client, handler);
    });
    // Await's own failures come back first. A refusal from the judgement comes next, because a
    // refused certificate also fails the handshake and the refusal names the real reason. A
    // handshake with no judgement at all means the verify callback never ran.
    if (!handshake && handshake.error().Kind() != ErrorKind::Other) return handshake;
    if (check.Refusal()) {
      Abort();
      return std::unexpected(
          core::Wrap("WebSocket %s: %w", *check.Refusal(), shown).WithKind(ErrorKind::Unreachable));
    }
    if (!handshake) return fail(ErrorKind::Unreachable, "handshake TLS fallito", handshake.error());
    if (!check.Judged()) {
      // A connection whose certificate nobody judged is not used, whatever the reason.
      Abort();
      return std::unexpected(
          core::Wrap("WebSocket %s: %w (non verificato)", core::Error(kCertificateUntrusted), shown)
              .WithKind(ErrorKind::Unreachable));
    }
  }

  // Declared outside the step, so the HTTP status can still be read after a failed upgrade.
  websocket::response_type response;
  const size_t maxBytes = options.maxMessageBytes;
  auto upgraded = step([&](auto handler) {
    WithStream([&](auto& ws) {
      ws.set_option(websocket::stream_base::decorator([&request](websocket::request_type& req) {
        for (const auto& [name, value] : request.headers)
          req.set(name, value);
        if (!request.subprotocol.empty()) {
          req.set(beast::http::field::sec_websocket_protocol, request.subprotocol);
        }
      }));
      ws.read_message_max(maxBytes);
      ws.auto_fragment(false);
      // Pings, pongs and close frames count as activity, so the idle limit trips only when nothing
      // at all arrives.
      ws.control_callback(
          [this](websocket::frame_type, beast::string_view) { lastActivity = Clock::now(); });
      ws.async_handshake(response, target->hostHeader, target->path, handler);
    });
  });
  if (!upgraded) {
    if (upgraded.error().Kind() != ErrorKind::Other) return upgraded;
    const int status = static_cast<int>(response.result_int());
    // 0 means no HTTP response was parsed, and 101 means the server agreed but the upgrade failed
    // anyway; both go to the generic failure. For example 403 gives Forbidden and 502 gives Other.
    if (status != 0 && status != 101) {
      const ErrorKind kind =
          status == 401 || status == 403 ? ErrorKind::Forbidden : ErrorKind::Other;
      Abort();
      return std::unexpected(
          Failure(kind, core::Format("il server ha rifiutato l'upgrade (HTTP %d)", status)));
    }
    return fail(ErrorKind::Unreachable, "upgrade fallito", upgraded.error());
  }
  // Later writes go out as text frames.
  WithStream([](auto& ws) { ws.text(true); });
  open = true;
  lastActivity = Clock::now();
  StartRead();
  return {};
}

WebSocket::WebSocket(WebSocketOptions options) : impl_(std::make_unique<Impl>(options)) {}

// The drain must happen before Impl's streams, timer and loop are destroyed, since pending
// handlers refer to them.
WebSocket::~WebSocket() {
  impl_->Abort();
}

Result<> WebSocket::Connect(const Context& ctx, const WebSocketRequest& request) {
  return impl_->Connect(ctx, request);
}

// A socket counts as not connected only with no queued message, no stored error and no read
// outstanding. Queued messages are handed out even after the connection broke, before its error.
// The error stays stored after Abort, so later Reads report it again.
Result<std::optional<std::string>> WebSocket::Read(const Context& ctx, Clock::time_point until) {
  Impl& m = *impl_;
  if (m.messages.empty() && !m.readError && !m.reading) {
    return core::Fail(ErrorKind::Unreachable, "WebSocket non connesso");
  }
  auto ready = [&] { return !m.messages.empty() || m.readError.has_value(); };
  if (!ready()) {
    auto waited = m.Await(ctx, ready, true, until, true);
    if (!waited) return std::unexpected(std::move(waited.error()));
    // Until and Woken both give nullopt with the connection still open.
    if (*waited != Impl::Waited::Done) return std::nullopt;
  }
  if (!m.messages.empty()) {
    std::string message = std::move(m.messages.front());
    m.messages.pop_front();
    return message;
  }
  core::Error e = *m.readError;
  m.Abort();
  return std::unexpected(std::move(e));
}

// Checks open rather than reading, and reports the stored read error when there is one. text only
// has to stay valid for the call, because Write waits for the completion, and Abort drains it on
// failure.
Result<> WebSocket::Write(const Context& ctx, std::string_view text) {
  Impl& m = *impl_;
  if (!m.open) {
    if (m.readError) return std::unexpected(*m.readError);
    return core::Fail(ErrorKind::Unreachable, "WebSocket non connesso");
  }
  bool done = false;
  error_code result;
  ++m.pending;
  m.WithStream([&](auto& ws) {
    ws.async_write(asio::buffer(text.data(), text.size()), [&](error_code ec, size_t) {
      --m.pending;
      result = ec;
      done = true;
    });
  });
  auto waited = m.Await(
      ctx, [&] { return done; }, false, Clock::time_point::max(), false);
  if (!waited) return std::unexpected(std::move(waited.error()));
  if (result) {
    auto e = m.Failure(ErrorKind::Unreachable, "invio fallito: " + result.message());
    m.Abort();
    return std::unexpected(std::move(e));
  }
  return {};
}

void WebSocket::Wake() {
  // woken is set before the post, so the loop woken by the post finds it.
  impl_->woken = true;
  asio::post(impl_->ioc, [] {});
}

void WebSocket::Cancel() {
  // Never cleared, so this and every later call on the socket fail as cancelled.
  impl_->cancelled = true;
  asio::post(impl_->ioc, [] {});
}

bool WebSocket::IsOpen() const {
  return impl_->open;
}

}  // namespace velmo::net
