#include "support/fake_ws_server.h"

#include <openssl/ssl.h>

#include <atomic>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>
#include <future>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "support/bytes.h"
#include "support/test_certificate.h"

namespace velmo::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using beast::error_code;

namespace {

// Bytes through the accepted connections, counted by the streams themselves.
struct Traffic {
  std::atomic<uint64_t> received{0};
  std::atomic<uint64_t> sent{0};
};

class CountingPolicy {
 public:
  explicit CountingPolicy(std::shared_ptr<Traffic> traffic) : traffic_(std::move(traffic)) {}

 private:
  friend class beast::rate_policy_access;
  static constexpr size_t kAll = std::numeric_limits<size_t>::max();
  size_t available_read_bytes() const noexcept { return kAll; }
  size_t available_write_bytes() const noexcept { return kAll; }
  void transfer_read_bytes(size_t n) const noexcept { traffic_->received += n; }
  void transfer_write_bytes(size_t n) const noexcept { traffic_->sent += n; }
  void on_timer() const noexcept {}

  std::shared_ptr<Traffic> traffic_;
};

using CountingStream = beast::basic_stream<tcp, asio::any_io_executor, CountingPolicy>;

struct SessionBase {
  virtual ~SessionBase() = default;
  virtual void Text(std::string text) = 0;
  virtual void Raw(std::string bytes) = 0;
  virtual void Ping() = 0;
  virtual void Drop() = 0;
};

}  // namespace

struct FakeWsServer::Impl {
  ssl::context tls{ssl::context::tls_server};  // outlives the sessions left in the loop
  asio::io_context ioc;
  bool secure = false;
  tcp::acceptor acceptor{ioc};
  std::thread thread;

  mutable std::mutex mu;
  int refuseStatus = 0;
  std::vector<std::string> greeting;
  bool dropAfterGreeting = false;
  std::optional<std::chrono::milliseconds> answerDelay;
  int forwardPort = 0;
  int connections = 0;
  int upgrades = 0;
  int httpRequests = 0;
  // Held by every stream too: pending operations may outlive the server's members.
  std::shared_ptr<Traffic> traffic = std::make_shared<Traffic>();
  int unanswered = 0;
  int maxUnanswered = 0;
  std::vector<WsUpgradeRequest> requests;
  std::vector<std::string> received;
  // Open sessions; touched on the server thread only.
  std::vector<std::weak_ptr<SessionBase>> sessions;

  void Accept();
  template <class F>
  void EachSession(F f) {
    asio::post(ioc, [this, f] {
      for (auto& w : sessions) {
        if (auto s = w.lock()) f(*s);
      }
    });
  }
};

namespace {

template <class Stream>
class Session : public SessionBase, public std::enable_shared_from_this<Session<Stream>> {
 public:
  template <class... Args>
  Session(FakeWsServer::Impl& server, Args&&... args)
      : server_(server), ws_(std::forward<Args>(args)...) {}

  void Start() {
    if constexpr (kSecure) {
      ws_.next_layer().async_handshake(ssl::stream_base::server,
                                       [self = this->shared_from_this()](error_code ec) {
                                         if (!ec) self->ReadUpgrade();
                                       });
    } else {
      ReadUpgrade();
    }
  }

  void Text(std::string text) override { Queue({Out::Text, std::move(text)}); }
  void Raw(std::string bytes) override { Queue({Out::Raw, std::move(bytes)}); }
  void Ping() override { Queue({Out::Ping, {}}); }
  void Drop() override {
    error_code ec;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(ws_).close();
  }

 private:
  static constexpr bool kSecure =
      std::is_same_v<Stream, websocket::stream<beast::ssl_stream<CountingStream>>>;
  using Request = http::request<http::string_body>;
  using Response = http::response<http::string_body>;
  struct Out {
    enum Kind { Text, Raw, Ping, Close } kind;
    std::string bytes;
  };

  // A connection carries plain requests for as long as the client keeps it, or one upgrade.
  void ReadUpgrade() {
    request_ = {};
    http::async_read(ws_.next_layer(), buffer_, request_,
                     [self = this->shared_from_this()](error_code ec, size_t) {
                       if (ec) return;
                       if (websocket::is_upgrade(self->request_)) {
                         self->Upgrade();
                       } else {
                         self->Http();
                       }
                     });
  }

  void Http() {
    int port = 0;
    {
      std::lock_guard lock(server_.mu);
      ++server_.httpRequests;
      port = server_.forwardPort;
    }
    if (port == 0) {
      auto res = std::make_shared<Response>(http::status::not_found, request_.version());
      Reply(res);
      return;
    }
    // The upstream server sees a client that closes after each answer.
    auto req = std::make_shared<Request>(request_);
    req->keep_alive(false);
    auto upstream = std::make_shared<beast::tcp_stream>(ws_.get_executor());
    const tcp::endpoint to(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
    upstream->async_connect(to, [self = this->shared_from_this(), upstream, req](error_code ec) {
      if (ec) return self->Drop();
      http::async_write(*upstream, *req, [self, upstream, req](error_code ec, size_t) {
        if (ec) return self->Drop();
        auto buffer = std::make_shared<beast::flat_buffer>();
        auto parser = std::make_shared<http::response_parser<http::string_body>>();
        parser->body_limit(std::numeric_limits<uint64_t>::max());
        http::async_read(*upstream, *buffer, *parser,
                         [self, upstream, buffer, parser](error_code ec, size_t) {
                           // An answer cut short upstream is cut short here too.
                           if (ec) return self->Drop();
                           self->Reply(std::make_shared<Response>(parser->release()));
                         });
      });
    });
  }

  void Reply(const std::shared_ptr<Response>& res) {
    const bool keep = request_.keep_alive();
    res->keep_alive(keep);
    if (res->body().empty() && !res->has_content_length() && !res->chunked()) {
      res->content_length(0);
    }
    http::async_write(ws_.next_layer(), *res,
                      [self = this->shared_from_this(), res, keep](error_code ec, size_t) {
                        if (ec || !keep) return self->Drop();
                        self->ReadUpgrade();
                      });
  }

  void Upgrade() {
    WsUpgradeRequest seen;
    seen.target = std::string(request_.target());
    for (const auto& f : request_) {
      std::string name(f.name_string());
      for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      seen.headers[name] = std::string(f.value());
    }
    int refuse = 0;
    std::vector<std::string> greeting;
    bool drop = false;
    {
      std::lock_guard lock(server_.mu);
      server_.requests.push_back(std::move(seen));
      refuse = server_.refuseStatus;
      greeting = server_.greeting;
      drop = server_.dropAfterGreeting;
    }
    if (refuse != 0) {
      auto res = std::make_shared<http::response<http::string_body>>(
          static_cast<http::status>(refuse), request_.version());
      res->set(http::field::connection, "close");
      res->body() = "refused";
      res->prepare_payload();
      http::async_write(
          ws_.next_layer(), *res,
          [self = this->shared_from_this(), res](error_code, size_t) { self->Drop(); });
      return;
    }
    ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& res) {
      res.set(http::field::sec_websocket_protocol, "domoticz");
    }));
    ws_.async_accept(request_, [self = this->shared_from_this(), greeting, drop](error_code ec) {
      if (ec) return;
      {
        std::lock_guard lock(self->server_.mu);
        ++self->server_.upgrades;
      }
      self->server_.sessions.push_back(self);
      self->ws_.text(true);
      for (const auto& g : greeting)
        self->Text(g);
      if (drop) self->Queue({Out::Close, {}});
      self->Read();
    });
  }

  void Read() {
    ws_.async_read(in_, [self = this->shared_from_this()](error_code ec, size_t) {
      if (ec) return;
      self->Received(beast::buffers_to_string(self->in_.data()));
      self->in_.consume(self->in_.size());
      self->Read();
    });
  }

  void Received(std::string text) {
    std::optional<std::chrono::milliseconds> delay;
    nlohmann::json request = nlohmann::json::parse(text, nullptr, false);
    const bool isRequest = request.is_object() && request.value("event", "") == "request";
    {
      std::lock_guard lock(server_.mu);
      server_.received.push_back(text);
      delay = server_.answerDelay;
      if (isRequest) {
        ++server_.unanswered;
        server_.maxUnanswered = std::max(server_.maxUnanswered, server_.unanswered);
      }
    }
    if (!isRequest || !delay) return;
    const nlohmann::json data{{"status", "OK"}, {"query", request.value("query", "")}};
    const nlohmann::json answer{{"data", data.dump()},
                                {"event", "response"},
                                {"request", "request"},
                                {"requestid", request.value("requestid", 0)}};
    auto timer = std::make_shared<asio::steady_timer>(ws_.get_executor(), *delay);
    timer->async_wait([self = this->shared_from_this(), timer, text = answer.dump()](error_code) {
      {
        std::lock_guard lock(self->server_.mu);
        --self->server_.unanswered;
      }
      self->Text(text);
    });
  }

  void Queue(Out out) {
    out_.push_back(std::move(out));
    if (out_.size() == 1) WriteNext();
  }

  void WriteNext() {
    if (out_.empty()) return;
    auto done = [self = this->shared_from_this()](error_code ec, size_t = 0) {
      if (ec) {
        self->out_.clear();
        return;
      }
      self->out_.pop_front();
      self->WriteNext();
    };
    Out& out = out_.front();
    switch (out.kind) {
      case Out::Text:
        ws_.async_write(asio::buffer(out.bytes), done);
        break;
      case Out::Raw:
        asio::async_write(ws_.next_layer(), asio::buffer(out.bytes), done);
        break;
      case Out::Ping:
        ws_.async_ping({}, [done](error_code ec) { done(ec); });
        break;
      case Out::Close:
        out_.clear();
        Drop();
        break;
    }
  }

  FakeWsServer::Impl& server_;
  Stream ws_;
  beast::flat_buffer buffer_;
  beast::flat_buffer in_;
  http::request<http::string_body> request_;
  std::deque<Out> out_;
};

using PlainSession = Session<websocket::stream<CountingStream>>;
using TlsSession = Session<websocket::stream<beast::ssl_stream<CountingStream>>>;

}  // namespace

void FakeWsServer::Impl::Accept() {
  acceptor.async_accept([this](error_code ec, tcp::socket socket) {
    if (ec) return;
    {
      std::lock_guard lock(mu);
      ++connections;
    }
    std::erase_if(sessions, [](const auto& w) { return w.expired(); });
    if (secure) {
      std::make_shared<TlsSession>(*this,
                                   CountingStream(CountingPolicy(traffic), std::move(socket)), tls)
          ->Start();
    } else {
      std::make_shared<PlainSession>(*this, CountingPolicy(traffic), std::move(socket))->Start();
    }
    Accept();
  });
}

FakeWsServer::FakeWsServer(Scheme scheme, const TestCertificate* certificate)
    : impl_(std::make_shared<Impl>()) {
  Impl& m = *impl_;
  m.secure = scheme == Scheme::WSS;
  if (m.secure) {
    const TestCertificate& c = certificate ? *certificate : ProcessCertificate();
    if (SSL_CTX_use_certificate(m.tls.native_handle(), c.cert) != 1 ||
        SSL_CTX_use_PrivateKey(m.tls.native_handle(), c.key) != 1) {
      throw std::runtime_error("fake WebSocket server: certificate not accepted");
    }
  }
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  m.acceptor.open(endpoint.protocol());
  m.acceptor.set_option(tcp::acceptor::reuse_address(true));
  m.acceptor.bind(endpoint);
  m.acceptor.listen();
  m.Accept();
  m.thread = std::thread([&m] { m.ioc.run(); });
}

FakeWsServer::~FakeWsServer() {
  Impl& m = *impl_;
  std::promise<void> closed;
  asio::post(m.ioc, [&m, &closed] {
    error_code ec;
    m.acceptor.close(ec);
    for (auto& w : m.sessions) {
      if (auto s = w.lock()) s->Drop();
    }
    closed.set_value();
  });
  closed.get_future().wait();
  // What is still pending (timers of unanswered requests) is dropped with the loop.
  m.ioc.stop();
  m.thread.join();
}

int FakeWsServer::Port() const {
  return impl_->acceptor.local_endpoint().port();
}

void FakeWsServer::RefuseUpgrades(int status) {
  std::lock_guard lock(impl_->mu);
  impl_->refuseStatus = status;
}

void FakeWsServer::Greet(std::vector<std::string> frames) {
  std::lock_guard lock(impl_->mu);
  impl_->greeting = std::move(frames);
}

void FakeWsServer::DropAfterGreeting(bool drop) {
  std::lock_guard lock(impl_->mu);
  impl_->dropAfterGreeting = drop;
}

void FakeWsServer::AnswerRequests(std::chrono::milliseconds delay) {
  std::lock_guard lock(impl_->mu);
  impl_->answerDelay = delay;
}

void FakeWsServer::Send(std::string text) {
  impl_->EachSession([text = std::move(text)](SessionBase& s) { s.Text(text); });
}

void FakeWsServer::Ping() {
  impl_->EachSession([](SessionBase& s) { s.Ping(); });
}

void FakeWsServer::SendOversized(uint64_t announced) {
  std::string frame{'\x81', '\x7f'};  // FIN, text; 64-bit length follows
  for (int shift = 56; shift >= 0; shift -= 8)
    frame.push_back(static_cast<char>((announced >> shift) & 0xff));
  frame.append(std::min<uint64_t>(announced, uint64_t{1} << 20), 'x');
  impl_->EachSession([frame = std::move(frame)](SessionBase& s) { s.Raw(frame); });
}

void FakeWsServer::DropConnections() {
  impl_->EachSession([](SessionBase& s) { s.Drop(); });
}

void FakeWsServer::ForwardHttpTo(int port) {
  std::lock_guard lock(impl_->mu);
  impl_->forwardPort = port;
}

int FakeWsServer::HttpRequests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->httpRequests;
}

uint64_t FakeWsServer::BytesReceived() const {
  return impl_->traffic->received.load();
}

uint64_t FakeWsServer::BytesSent() const {
  return impl_->traffic->sent.load();
}

int FakeWsServer::Connections() const {
  std::lock_guard lock(impl_->mu);
  return impl_->connections;
}

int FakeWsServer::Upgrades() const {
  std::lock_guard lock(impl_->mu);
  return impl_->upgrades;
}

std::vector<WsUpgradeRequest> FakeWsServer::UpgradeRequests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->requests;
}

std::vector<std::string> FakeWsServer::Received() const {
  std::lock_guard lock(impl_->mu);
  return impl_->received;
}

int FakeWsServer::MaxUnanswered() const {
  std::lock_guard lock(impl_->mu);
  return impl_->maxUnanswered;
}

bool FakeWsServer::WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string FakeWsServer::Frame(std::string_view fixture) {
  return ReadFile(std::string(VELMO_FIXTURES_DIR) + "/domoticz/" + std::string(fixture));
}

}  // namespace velmo::test
