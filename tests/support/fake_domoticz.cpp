#include "support/fake_domoticz.h"

#include <httplib.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/bytes.h"
#include "support/test_certificate.h"

namespace velmo::test {

namespace {

using Params = std::map<std::string, std::string>;

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out.push_back(' ');
    } else if (s[i] == '%' && i + 2 < s.size() && Hex(s[i + 1]) >= 0 && Hex(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(Hex(s[i + 1]) * 16 + Hex(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

Params ParseQuery(std::string_view q) {
  Params p;
  while (!q.empty()) {
    const size_t amp = q.find('&');
    std::string_view pair = q.substr(0, amp);
    const size_t eq = pair.find('=');
    if (!pair.empty()) {
      p[Unescape(pair.substr(0, eq))] =
          eq == std::string_view::npos ? std::string() : Unescape(pair.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    q.remove_prefix(amp + 1);
  }
  return p;
}

std::string Joined(const Params& p) {
  std::string out;
  for (const auto& [k, v] : p) {
    if (!out.empty()) out.push_back('&');
    out += k + "=" + v;
  }
  return out;
}

constexpr const char* kUnauthorizedPage =
    "<html><head><title>Unauthorized</title></head><body><h1>401 Unauthorized</h1></body></html>";

}  // namespace

struct FakeDomoticz::Impl {
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mu;
  std::condition_variable stopCv;
  bool stopping = false;
  std::vector<std::pair<Params, FakeAnswer>> routes;
  FakeAnswer otherwise{404, "", "application/json;charset=UTF-8"};
  std::string requiredAuth;  // expected Authorization header; empty: none needed
  std::vector<RecordedRequest> requests;

  void Handle(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec;
    rec.path = req.path;
    const size_t q = req.target.find('?');
    rec.rawQuery = q == std::string::npos ? std::string() : req.target.substr(q + 1);
    rec.params = ParseQuery(rec.rawQuery);
    rec.query = Joined(rec.params);
    rec.authorization = req.get_header_value("Authorization");
    rec.headers.insert(req.headers.begin(), req.headers.end());

    FakeAnswer answer;
    {
      std::lock_guard lock(mu);
      requests.push_back(rec);
      if (!requiredAuth.empty() && rec.authorization != requiredAuth) {
        answer = FakeAnswer{401, kUnauthorizedPage, "text/html;charset=UTF-8"};
      } else {
        answer = otherwise;
        for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
          if (rec.path == "/json.htm" && it->first == rec.params) {
            answer = it->second;
            break;
          }
        }
      }
    }
    if (answer.delay.count() > 0) {
      std::unique_lock lock(mu);
      stopCv.wait_for(lock, answer.delay, [&] { return stopping; });
    }
    res.status = answer.status;
    if (answer.dropMidway) {
      auto body = std::make_shared<std::string>(std::move(answer.body));
      res.set_content_provider(body->size(), answer.contentType,
                               [body](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset == 0) sink.write(body->data(), body->size() / 2);
                                 return false;
                               });
    } else {
      res.set_content(answer.body, answer.contentType);
    }
  }
};

FakeDomoticz::FakeDomoticz(Scheme scheme) : impl_(std::make_unique<Impl>()) {
  if (scheme == Scheme::HTTPS) {
    const TestCertificate& c = ProcessCertificate();
    impl_->server = std::make_unique<httplib::SSLServer>(c.cert, c.key);
  } else {
    impl_->server = std::make_unique<httplib::Server>();
  }
  auto& svr = *impl_->server;
  // Short keep-alive so that stopping never waits long for idle client connections.
  svr.set_keep_alive_timeout(1);
  svr.set_tcp_nodelay(true);
  auto handler = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
    impl->Handle(req, res);
  };
  svr.Get(".*", handler);
  impl_->port = svr.bind_to_any_port(kHost);
  if (impl_->port <= 0) throw std::runtime_error("fake Domoticz: cannot bind a loopback port");
  impl_->thread = std::thread([&svr] { svr.listen_after_bind(); });
  while (!svr.is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeDomoticz::~FakeDomoticz() {
  {
    std::lock_guard lock(impl_->mu);
    impl_->stopping = true;
  }
  impl_->stopCv.notify_all();
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int FakeDomoticz::Port() const {
  return impl_->port;
}

void FakeDomoticz::On(std::string_view query, FakeAnswer answer) {
  std::lock_guard lock(impl_->mu);
  impl_->routes.emplace_back(ParseQuery(query), std::move(answer));
}

void FakeDomoticz::OnFile(std::string_view query, std::string_view fixture, int status) {
  FakeAnswer a;
  a.status = status;
  a.body = Fixture(fixture);
  if (a.body.starts_with("<html>")) a.contentType = "text/html;charset=UTF-8";
  On(query, std::move(a));
}

void FakeDomoticz::Otherwise(FakeAnswer answer) {
  std::lock_guard lock(impl_->mu);
  impl_->otherwise = std::move(answer);
}

void FakeDomoticz::RequireBasicAuth(std::string_view user, std::string_view password) {
  std::lock_guard lock(impl_->mu);
  impl_->requiredAuth = "Basic " + Base64(std::string(user) + ":" + std::string(password));
}

std::vector<RecordedRequest> FakeDomoticz::Requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->requests;
}

RecordedRequest FakeDomoticz::Last() const {
  std::lock_guard lock(impl_->mu);
  return impl_->requests.empty() ? RecordedRequest{} : impl_->requests.back();
}

void FakeDomoticz::ClearRequests() {
  std::lock_guard lock(impl_->mu);
  impl_->requests.clear();
}

std::string FakeDomoticz::Fixture(std::string_view name) {
  const std::string path = std::string(VELMO_FIXTURES_DIR) + "/domoticz/" + std::string(name);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace velmo::test
