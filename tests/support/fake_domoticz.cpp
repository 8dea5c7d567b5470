/*
 * Runs an httplib HTTP or HTTPS server on its own thread, sending every GET and POST to
 * Impl::Handle. Handle records the request and then, under one mutex, picks the answer: the
 * session rules in session mode, else the Basic-auth check, else the route table, else the
 * fallback answer. The public setters change that same state under the same mutex, so tests may
 * call them while clients are connected. Login answers are replayed from recorded fixture files
 * that are parsed into FakeAnswer values. Delays wait on a condition variable, which the
 * destructor signals before it stops the server and joins the thread.
 */
#include "support/fake_domoticz.h"

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/bytes.h"
#include "support/test_certificate.h"

namespace velmo::test {

namespace {

using Params = std::map<std::string, std::string>;

// Returns the value of one hex digit, or -1, so that Unescape can tell a real %XX escape from a
// stray '%'.
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Form-style decoding: '+' becomes a space and a valid %XX becomes one byte, so "a%2Bb+c" gives
// "a+b c". A '%' without two hex digits after it is kept as it is.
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

// Splits on '&' and then on the first '=' of each pair, decoding both sides. A pair without '='
// maps to an empty value, empty pairs ("a=1&&b=2") are skipped, and a repeated key keeps its last
// value.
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

// Rebuilds a query from the sorted map without escaping it again, so "type=command&param=x" comes
// out as "param=x&type=command"; RecordedRequest::query is built this way.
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
constexpr const char* kCookieGone =
    "DMZSID=none; HttpOnly; SameSite=strict; Expires=Thu, 01 Jan 1970 00:00:00 GMT";

// Lowercase hex MD5 of the text (16 bytes, so 32 characters). It is compared with the logincheck
// password field.
std::string Md5Hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr);
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", digest[i]);
    out += hex;
  }
  return out;
}

// A recorded answer: the status line and headers, then the body.
FakeAnswer ParseRecording(std::string_view head, std::string body) {
  // The first line gives the status, taken from the number after its first space. Header lines run
  // up to the first empty line. Content-Length is dropped because httplib computes its own, and
  // Content-Type goes into its own field.
  FakeAnswer a;
  a.body = std::move(body);
  std::istringstream lines{std::string(head)};
  std::string line;
  bool first = true;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) break;
    if (first) {
      first = false;
      a.status = std::stoi(line.substr(line.find(' ') + 1));
      continue;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    if (name == "Content-Type") {
      a.contentType = value;
    } else if (name != "Content-Length") {
      a.headers.emplace_back(std::move(name), std::move(value));
    }
  }
  return a;
}

// A ".txt" recording holds the whole response after its "# response:" line. Any other name is read
// as a body file next to a ".headers" file that has the same stem.
FakeAnswer LoadRecording(std::string_view name) {
  if (name.ends_with(".txt")) {
    const std::string text = FakeDomoticz::Fixture(name);
    constexpr std::string_view kMark = "# response:\n";
    const size_t at = text.find(kMark);
    if (at == std::string::npos) throw std::runtime_error("no response in " + std::string(name));
    const std::string response = text.substr(at + kMark.size());
    // Recordings may use CRLF or bare LF. Cutting at split + skip/2 keeps the head's final line
    // break, so for "\r\n\r\n" the head ends in "\r\n" and the body starts after all four bytes.
    size_t split = response.find("\r\n\r\n");
    size_t skip = 4;
    if (split == std::string::npos) {
      split = response.find("\n\n");
      skip = 2;
    }
    if (split == std::string::npos) return ParseRecording(response, "");
    return ParseRecording(response.substr(0, split + skip / 2), response.substr(split + skip));
  }
  const std::string stem(name.substr(0, name.rfind('.')));
  return ParseRecording(FakeDomoticz::Fixture(stem + ".headers"), FakeDomoticz::Fixture(name));
}

// The DMZSID value in a Cookie header; empty when it has none.
std::string SessionOf(std::string_view cookieHeader) {
  // Walks the ';'-separated pairs and skips leading spaces, so "a=1; DMZSID=xyz" gives "xyz". The
  // first DMZSID found wins.
  while (!cookieHeader.empty()) {
    const size_t semi = cookieHeader.find(';');
    std::string_view pair = cookieHeader.substr(0, semi);
    while (!pair.empty() && pair.front() == ' ')
      pair.remove_prefix(1);
    if (pair.starts_with("DMZSID=")) return std::string(pair.substr(7));
    if (semi == std::string_view::npos) break;
    cookieHeader.remove_prefix(semi + 1);
  }
  return {};
}

}  // namespace

// The server's whole shared state. Everything below port is guarded by mu, both for handler
// threads and for the test thread.
struct FakeDomoticz::Impl {
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mu;
  std::condition_variable stopCv;
  bool stopping = false;
  std::vector<std::pair<Params, FakeAnswer>> routes;
  // Three fields only, so delay, dropMidway and the headers keep their defaults.
  FakeAnswer otherwise{404, "", "application/json;charset=UTF-8"};
  std::string requiredAuth;  // expected Authorization header; empty: none needed
  std::vector<RecordedRequest> requests;

  // Session mode (RequireSession).
  bool sessions = false;
  bool allowBasic = false;
  std::string sessionUser, sessionPasswordMd5;
  FakeAnswer loginAccepted, loginRefused;
  // Grows with each login and renewal. Entries leave on logout, on renewal of that cookie, or when
  // ExpireSessions clears the set.
  std::set<std::string> live;  // DMZSID values that log a request in
  std::string lastIssued;
  int issued = 0;
  bool renewNext = false;
  std::chrono::milliseconds loginDelay{0};

  // A fresh cookie value in the recorded form: the recording's own the first time, then with a
  // different session id.
  std::string NewSession(const std::string& recorded) {
    // The counter also numbers the ids: when issued is 3, the id is 31 zeros followed by "3", and
    // it is followed by the recorded value from its first '_' onward (or by nothing when there is
    // no '_').
    ++issued;
    std::string value = recorded;
    if (issued > 1) {
      char sid[33];
      std::snprintf(sid, sizeof sid, "%032x", issued);
      value = std::string(sid) + value.substr(std::min(value.find('_'), value.size()));
    }
    live.insert(value);
    lastIssued = value;
    return value;
  }

  // The DMZSID value from the accepted login's Set-Cookie header, up to its ';'. When the
  // recording sets no such cookie, a fixed value of the same shape is used.
  std::string RecordedSessionValue() const {
    for (const auto& [name, value] : loginAccepted.headers) {
      if (name == "Set-Cookie" && value.starts_with("DMZSID=")) {
        return value.substr(7, value.find(';') - 7);
      }
    }
    return "0123456789abcdef0123456789abcdef_dG9rZW4=.1797327827";
  }

  static FakeAnswer WithCookie(FakeAnswer a, const std::string& value) {
    // Any Set-Cookie the recording carried is removed first, so the answer sets only the new
    // cookie.
    std::erase_if(a.headers, [](const auto& h) { return h.first == "Set-Cookie"; });
    a.headers.emplace_back("Set-Cookie", "DMZSID=" + value + "; HttpOnly; SameSite=strict; path=/");
    return a;
  }

  // The answer the session rules give, or nothing when the request goes on to the routes.
  std::optional<FakeAnswer> SessionAnswer(const RecordedRequest& rec, FakeAnswer* renewal) {
    // Rules are checked in order: login and logout for any caller, then a live cookie, then Basic
    // credentials when allowed, then getversion's reduced answer, and finally the 401 page. A
    // nullopt result sends the request on to the routes.
    const std::string session = SessionOf(rec.cookie);
    // Login fields are looked up in the multipart form first and in the query second, so both ways
    // of sending logincheck work.
    auto field = [&](const char* name) {
      auto f = rec.form.find(name);
      if (f != rec.form.end()) return f->second;
      auto p = rec.params.find(name);
      return p == rec.params.end() ? std::string() : p->second;
    };
    const auto param = rec.params.find("param");
    const std::string command = param == rec.params.end() ? std::string() : param->second;
    if (rec.path == "/json.htm" && command == "logincheck") {
      FakeAnswer a = loginRefused;
      // The user name is compared in base64 and the password as MD5 hex, as a client sends them. A
      // login with a cookie that is already live still gets a fresh session.
      if (field("username") == Base64(sessionUser) && field("password") == sessionPasswordMd5) {
        a = WithCookie(loginAccepted, NewSession(RecordedSessionValue()));
      }
      // Refused logins wait as long as accepted ones.
      a.delay = loginDelay;
      return a;
    }
    if (rec.path == "/json.htm" && command == "dologout") {
      live.erase(session);
      return FakeAnswer{204, "", "", {}, false, {{"Set-Cookie", kCookieGone}}};
    }
    if (!session.empty() && live.contains(session)) {
      // Renewal ends the old cookie at once. Its Set-Cookie travels in `renewal`, because the
      // route's own answer is still to be chosen.
      if (renewNext) {
        renewNext = false;
        live.erase(session);
        *renewal = WithCookie(FakeAnswer{}, NewSession(session));
      }
      return std::nullopt;
    }
    // requiredAuth is set by RequireSession, so this accepts exactly the session user's Basic
    // credentials.
    if (allowBasic && !requiredAuth.empty() && rec.authorization == requiredAuth) {
      return std::nullopt;
    }
    if (rec.path == "/json.htm" && command == "getversion") {
      // Answered to anyone, but without the version.
      return FakeAnswer{200, FakeDomoticz::Fixture("authA-getversion-nocreds.json")};
    }
    return FakeAnswer{401,
                      kUnauthorizedPage,
                      "text/html;charset=UTF-8",
                      {},
                      false,
                      {{"Set-Cookie", kCookieGone}}};
  }

  // Copies everything of interest out of the httplib request before taking the lock, so the test
  // thread sees only finished records.
  void Handle(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec;
    rec.path = req.path;
    const size_t q = req.target.find('?');
    rec.rawQuery = q == std::string::npos ? std::string() : req.target.substr(q + 1);
    rec.params = ParseQuery(rec.rawQuery);
    rec.query = Joined(rec.params);
    rec.authorization = req.get_header_value("Authorization");
    rec.headers.insert(req.headers.begin(), req.headers.end());
    rec.method = req.method;
    rec.cookie = req.get_header_value("Cookie");
    rec.body = req.body;
    for (const auto& [name, part] : req.files)
      rec.form[name] = part.content;
    rec.remotePort = req.remote_port;

    FakeAnswer answer;
    FakeAnswer renewal;
    {
      std::lock_guard lock(mu);
      // Stored before the answer is chosen, so refused and unmatched requests appear in Requests()
      // as well.
      requests.push_back(rec);
      std::optional<FakeAnswer> bySession;
      if (sessions) bySession = SessionAnswer(rec, &renewal);
      if (bySession) {
        answer = std::move(*bySession);
      } else if (!sessions && !requiredAuth.empty() && rec.authorization != requiredAuth) {
        answer = FakeAnswer{401, kUnauthorizedPage, "text/html;charset=UTF-8"};
      } else {
        answer = otherwise;
        // A read of what changed that no route names gets the route's whole list, as if
        // everything had changed.
        Params plain = rec.params;
        plain.erase("lastupdate");
        bool found = false;
        // Exact parameters are tried first, then the same ones without lastupdate. Within each
        // pass the newest route wins, so a later On overrides an earlier one. For example, a route
        // "type=command&param=getdevices" also answers a request that adds "&lastupdate=123".
        for (const Params* want : {&rec.params, &plain}) {
          for (auto it = routes.rbegin(); it != routes.rend() && !found; ++it) {
            if (rec.path == "/json.htm" && it->first == *want) {
              answer = it->second;
              found = true;
            }
          }
        }
      }
    }
    // Runs after the first lock is released, and wait_for releases mu while it waits, so other
    // requests and setters go on meanwhile. The stopping predicate ends the wait as soon as the
    // destructor sets it.
    if (answer.delay.count() > 0) {
      std::unique_lock lock(mu);
      stopCv.wait_for(lock, answer.delay, [&] { return stopping; });
    }
    res.status = answer.status;
    for (const auto& [name, value] : answer.headers)
      res.set_header(name, value);
    // Set after the answer's own headers, so the renewed cookie overrides any Set-Cookie the route
    // carried.
    for (const auto& [name, value] : renewal.headers)
      res.set_header(name, value);
    if (answer.status == 204) {
      // No body, and no Content-Type either.
    } else if (answer.dropMidway) {
      // Shared ownership keeps the body alive for as long as httplib keeps the provider, which may
      // outlast this call.
      auto body = std::make_shared<std::string>(std::move(answer.body));
      // The full size is announced, but only half is written: a 10-byte body sends Content-Length
      // 10 and 5 bytes. Returning false then makes httplib stop the response, which cuts the
      // connection.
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

FakeDomoticz::FakeDomoticz(Scheme scheme, int port, const TestCertificate* certificate)
    : impl_(std::make_unique<Impl>()) {
  if (scheme == Scheme::HTTPS) {
    const TestCertificate& c = certificate ? *certificate : ProcessCertificate();
    // Without a certificate argument, the process-wide test certificate is used.
    impl_->server = std::make_unique<httplib::SSLServer>(c.cert, c.key);
  } else {
    impl_->server = std::make_unique<httplib::Server>();
  }
  auto& svr = *impl_->server;
  // Short keep-alive so that stopping never waits long for idle client connections.
  svr.set_keep_alive_timeout(1);
  // Like the real server: up to 20 requests on one connection.
  svr.set_keep_alive_max_count(20);
  svr.set_tcp_nodelay(true);
  // The raw Impl pointer stays valid because the destructor joins the server thread before impl_
  // is destroyed.
  auto handler = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
    impl->Handle(req, res);
  };
  svr.Get(".*", handler);
  svr.Post(".*", handler);
  // bind_to_port reports success as a bool, while bind_to_any_port returns the port it chose or
  // -1. Both cases end up as a port, or as -1 on failure.
  impl_->port =
      port > 0 ? (svr.bind_to_port(kHost, port) ? port : -1) : svr.bind_to_any_port(kHost);
  if (impl_->port <= 0) throw std::runtime_error("fake Domoticz: cannot bind a loopback port");
  impl_->thread = std::thread([&svr] { svr.listen_after_bind(); });
  // Waits until the listener is running, so a client can connect as soon as the constructor
  // returns.
  while (!svr.is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeDomoticz::~FakeDomoticz() {
  {
    std::lock_guard lock(impl_->mu);
    // Set under mu so that a handler waiting in stopCv cannot miss the change between checking its
    // predicate and sleeping.
    impl_->stopping = true;
  }
  impl_->stopCv.notify_all();
  // stop() runs after the notify, so delayed handlers finish and listen_after_bind can return
  // before join.
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int FakeDomoticz::Port() const {
  return impl_->port;
}

void FakeDomoticz::On(std::string_view query, FakeAnswer answer) {
  std::lock_guard lock(impl_->mu);
  // The query is parsed now, so a route matches whatever order or escaping the client uses.
  impl_->routes.emplace_back(ParseQuery(query), std::move(answer));
}

void FakeDomoticz::OnFile(std::string_view query, std::string_view fixture, int status) {
  FakeAnswer a;
  a.status = status;
  a.body = Fixture(fixture);
  // A body starting with "<html>" is served as HTML; any other body keeps the JSON type.
  if (a.body.starts_with("<html>")) a.contentType = "text/html;charset=UTF-8";
  On(query, std::move(a));
}

void FakeDomoticz::Otherwise(FakeAnswer answer) {
  std::lock_guard lock(impl_->mu);
  impl_->otherwise = std::move(answer);
}

void FakeDomoticz::RequireBasicAuth(std::string_view user, std::string_view password) {
  std::lock_guard lock(impl_->mu);
  // Leaves any live sessions in place; they are ignored while session mode is off.
  impl_->sessions = false;
  impl_->requiredAuth = "Basic " + Base64(std::string(user) + ":" + std::string(password));
}

void FakeDomoticz::RequireSession(std::string_view user, std::string_view password,
                                  bool allowBasic) {
  // The fixtures are read before the lock is taken, so file input never holds up handler threads.
  // A missing fixture throws here.
  FakeAnswer accepted = LoadRecording("auth/41-default-logincheck-post.txt");
  FakeAnswer refused = LoadRecording("auth/43-default-logincheck-wrong-password.txt");
  std::lock_guard lock(impl_->mu);
  impl_->sessions = true;
  impl_->allowBasic = allowBasic;
  impl_->sessionUser = user;
  impl_->sessionPasswordMd5 = Md5Hex(password);
  // Also stored so that the allowBasic path can compare Basic credentials.
  impl_->requiredAuth = "Basic " + Base64(std::string(user) + ":" + std::string(password));
  // Recordings that are already loaded, for example by an earlier UseLoginRecordings, are kept.
  // These defaults apply only while none are loaded.
  if (impl_->loginAccepted.body.empty()) {
    impl_->loginAccepted = std::move(accepted);
    impl_->loginRefused = std::move(refused);
  }
}

void FakeDomoticz::UseLoginRecordings(std::string_view accepted, std::string_view refused) {
  FakeAnswer a = LoadRecording(accepted);
  FakeAnswer r = LoadRecording(refused);
  std::lock_guard lock(impl_->mu);
  impl_->loginAccepted = std::move(a);
  impl_->loginRefused = std::move(r);
}

void FakeDomoticz::DelayLogins(std::chrono::milliseconds delay) {
  std::lock_guard lock(impl_->mu);
  impl_->loginDelay = delay;
}

void FakeDomoticz::ExpireSessions() {
  std::lock_guard lock(impl_->mu);
  // lastIssued is kept, so IssuedCookie still returns the cookie that now gets 401.
  impl_->live.clear();
}

void FakeDomoticz::RenewCookieOnNextAnswer() {
  std::lock_guard lock(impl_->mu);
  impl_->renewNext = true;
}

std::string FakeDomoticz::IssuedCookie() const {
  std::lock_guard lock(impl_->mu);
  return impl_->lastIssued.empty() ? std::string() : "DMZSID=" + impl_->lastIssued;
}

// Matches only the "param" query value, so a logincheck sent as a POST field but without param in
// the query is not counted.
size_t FakeDomoticz::Count(std::string_view param) const {
  std::lock_guard lock(impl_->mu);
  return static_cast<size_t>(
      std::count_if(impl_->requests.begin(), impl_->requests.end(), [&](const RecordedRequest& r) {
        auto p = r.params.find("param");
        return p != r.params.end() && p->second == param;
      }));
}

// Counts distinct client ports among the recorded requests. With keep-alive, up to 20 requests can
// share one port, and ClearRequests resets the count.
size_t FakeDomoticz::Connections() const {
  std::lock_guard lock(impl_->mu);
  std::set<int> ports;
  for (const auto& r : impl_->requests)
    ports.insert(r.remotePort);
  return ports.size();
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
  // The directory comes from the VELMO_FIXTURES_DIR macro. The file is read in binary mode, so
  // CRLF recordings keep their bytes unchanged.
  const std::string path = std::string(VELMO_FIXTURES_DIR) + "/domoticz/" + std::string(name);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace velmo::test
