// Written on plain sockets and OpenSSL rather than Beast: the server side of the protocol a test
// needs is a page of code, while Beast's templates made this the slowest file of the build.
#include "support/fake_ws_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <deque>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <thread>

#include "support/bytes.h"
#include "support/loopback_socket.h"
#include "support/test_certificate.h"

namespace velmo::test {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes through the accepted connections (TLS records when secure), both ways.
struct Traffic {
  // Atomic because session threads and the OpenSSL callback add to them while tests read them
  // without the server's mutex.
  std::atomic<uint64_t> received{0};
  std::atomic<uint64_t> sent{0};
};

// Counts what OpenSSL reads from and writes to the socket.
long CountTls(BIO* bio, int oper, const char*, size_t, int, long, int ret, size_t* processed) {
  // The argument is the server's Traffic, set in Handshake. Only completed reads and writes
  // (BIO_CB_RETURN with a positive result) are counted, by the bytes actually processed.
  auto* traffic = reinterpret_cast<Traffic*>(BIO_get_callback_arg(bio));
  if (traffic && ret > 0 && processed) {
    if (oper == (BIO_CB_READ | BIO_CB_RETURN)) traffic->received += *processed;
    if (oper == (BIO_CB_WRITE | BIO_CB_RETURN)) traffic->sent += *processed;
  }
  // Returning ret unchanged leaves the operation's result as OpenSSL reported it.
  return ret;
}

std::string Lower(std::string s) {
  for (char& c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Strips spaces and tabs at the front, and also carriage returns at the back, so a field value
// keeps no trailing "\r".
std::string Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return std::string(s);
}

// An HTTP message's head: the first line and the headers, names in lower case.
struct Head {
  std::string line;
  std::vector<std::pair<std::string, std::string>> fields;
  // Expects the name already in lower case, as ParseHead stores names that way; returns the first
  // match, or an empty string when the field is absent.
  std::string Field(std::string_view lowerName) const {
    for (const auto& [name, value] : fields)
      if (name == lowerName) return value;
    return {};
  }
};

// Example: "GET /json HTTP/1.1\r\nHost: a\r\nX-Y:  1 \r\n" gives the line "GET /json HTTP/1.1" and
// the fields ("host","a") and ("x-y","1"). Lines without a colon are skipped; ReadHead and Forward
// pass the text ending with the last field's "\r\n".
Head ParseHead(std::string_view text) {
  Head head;
  size_t at = text.find("\r\n");
  head.line = std::string(text.substr(0, at));
  // at + 2 < size stops once the last "\r\n" has been consumed, so no empty field is read past the
  // end.
  while (at != std::string_view::npos && at + 2 < text.size()) {
    const size_t start = at + 2;
    at = text.find("\r\n", start);
    const std::string_view line = text.substr(start, at - start);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    head.fields.emplace_back(Lower(std::string(line.substr(0, colon))),
                             Trim(line.substr(colon + 1)));
  }
  return head;
}

// A substring search in the lower-cased list, so "Keep-Alive, Upgrade" matches "upgrade"; the
// token must be passed in lower case.
bool HasToken(const std::string& list, std::string_view token) {
  return Lower(list).find(token) != std::string::npos;
}

// Builds the Sec-WebSocket-Accept value of the WebSocket handshake: the SHA-1 digest of the
// client's key joined with the protocol's fixed GUID, in Base64.
std::string AcceptKey(const std::string& key) {
  const std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha1(), nullptr);
  return Base64(std::string_view(reinterpret_cast<const char*>(digest), len));
}

// A frame from the server: never masked.
std::string WsFrame(unsigned char opcode, std::string_view payload) {
  std::string f;
  // The first byte sets FIN with the opcode, so each frame is a whole message. The length takes
  // one byte below 126, 126 plus two big-endian bytes up to 0xffff, or 127 plus eight: 300 gives
  // 7E 01 2C, 70000 gives 7F 00 00 00 00 00 01 11 70.
  f.push_back(static_cast<char>(0x80 | opcode));
  const uint64_t n = payload.size();
  if (n < 126) {
    f.push_back(static_cast<char>(n));
  } else if (n <= 0xffff) {
    f.push_back(static_cast<char>(126));
    f.push_back(static_cast<char>(n >> 8));
    f.push_back(static_cast<char>(n & 0xff));
  } else {
    f.push_back(static_cast<char>(127));
    for (int shift = 56; shift >= 0; shift -= 8)
      f.push_back(static_cast<char>((n >> shift) & 0xff));
  }
  f.append(payload);
  return f;
}

// A status line only needs some reason phrase; any status not listed here gets the generic
// "Status".
const char* Reason(int status) {
  switch (status) {
    case 101:
      return "Switching Protocols";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

}  // namespace

class FakeWsSession;

// State shared by the accepting thread, the session threads and the test's calls; the settings,
// counters and lists below are read and changed only under mu. Sessions hold just a reference to
// it, so the destructor drops and joins every listed session before it goes.
struct FakeWsServer::Impl {
  SSL_CTX* tls = nullptr;
  bool secure = false;
  int listener = -1;
  // The destructor writes to it once; the accepting thread's poll then returns and Accept ends.
  int wake = -1;  // eventfd: the accepting thread stops
  int port = 0;
  std::thread acceptor;

  mutable std::mutex mu;
  // Non-zero makes every upgrade get this status and a close instead of 101.
  int refuseStatus = 0;
  std::vector<std::string> greeting;
  bool dropAfterGreeting = false;
  // Empty means request frames are recorded and counted but never answered.
  std::optional<std::chrono::milliseconds> answerDelay;
  int forwardPort = 0;
  int connections = 0;
  int upgrades = 0;
  int httpRequests = 0;
  std::shared_ptr<Traffic> traffic = std::make_shared<Traffic>();
  // unanswered is request frames received minus delayed answers sent; maxUnanswered keeps its
  // highest value.
  int unanswered = 0;
  int maxUnanswered = 0;
  std::vector<WsUpgradeRequest> requests;
  std::vector<std::string> received;
  // Every accepted connection, for the last word at the end (under mu).
  std::vector<std::shared_ptr<FakeWsSession>> sessions;

  void Accept();
  template <class F>
  void EachUpgraded(F f);
};

// One accepted connection on its own thread, which alone reads and writes it (an SSL object
// takes one thread at a time): other threads hand it frames to send through its queue.
class FakeWsSession : public std::enable_shared_from_this<FakeWsSession> {
 public:
  // Non-blocking, so Wake never blocks and the read in ReadSome only drains the counter.
  FakeWsSession(FakeWsServer::Impl& server, int fd) : server_(server), fd_(fd) {
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  }
  // The socket and eventfd are closed only here, after the thread's last use of them; Accept and
  // the server's destructor join a session before releasing it.
  ~FakeWsSession() {
    if (thread_.joinable()) thread_.detach();  // only when its own thread lets go last
    if (ssl_) SSL_free(ssl_);
    ::close(fd_);
    ::close(wake_);
  }

  // The thread holds a shared_ptr to the session, so the session stays alive while Run is going
  // even after the server erases it from its list.
  void Start() {
    thread_ = std::thread([self = shared_from_this()] { self->Run(); });
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  bool Upgraded() const { return upgraded_; }
  bool Finished() const { return finished_; }

  // Any thread may queue bytes; they go out in order from the session's own thread at its next
  // FlushQueue, woken through the eventfd.
  void Send(std::string bytes) {
    {
      std::lock_guard lock(qmu_);
      out_.push_back(std::move(bytes));
    }
    Wake();
  }
  // Closes at once, without a closing frame; safe from any thread.
  void Drop() {
    // Set before the shutdown, so the session thread, woken by either, sees the flag at its next
    // check and stops.
    dropped_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    Wake();
  }

 private:
  // Adds one to the eventfd counter; any positive count makes poll report it readable.
  void Wake() {
    const uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
  }

  // finished_ is set last, so Accept reaps only sessions whose thread is about to end.
  void Run() {
    Serve();
    ::shutdown(fd_, SHUT_RDWR);  // whatever ended it, the client sees the end
    finished_ = true;
  }

  // Plain HTTP requests are served in a loop while the client keeps the connection alive. The
  // first request asking for a WebSocket upgrade ends the loop, and the connection stays in
  // WebSocket mode until it closes.
  void Serve() {
    if (server_.secure && !Handshake()) return;
    while (!dropped_) {
      std::string head;
      if (!ReadHead(head)) return;
      const Head request = ParseHead(head);
      if (Lower(request.Field("upgrade")) == "websocket" &&
          HasToken(request.Field("connection"), "upgrade")) {
        Upgrade(request);
        return;
      }
      if (!Http(request)) return;
    }
  }

  // The BIO callback counts the encrypted bytes into the shared Traffic, and BIO_NOCLOSE leaves
  // the socket to the session's destructor. A failed handshake clears this thread's OpenSSL error
  // queue before returning false.
  bool Handshake() {
    ssl_ = SSL_new(server_.tls);
    BIO* bio = BIO_new_socket(fd_, BIO_NOCLOSE);
    BIO_set_callback_ex(bio, CountTls);
    BIO_set_callback_arg(bio, reinterpret_cast<char*>(server_.traffic.get()));
    SSL_set_bio(ssl_, bio, bio);
    if (SSL_accept(ssl_) == 1) return true;
    ERR_clear_error();
    return false;
  }

  // Waits for bytes, a frame to send or the next answer due; false once the connection ends.
  bool ReadSome() {
    // Each pass first sends queued frames, then sleeps in poll until the socket is readable, a
    // wake arrives, or the earliest delayed answer is due. A timeout of -1 waits without limit.
    for (;;) {
      if (dropped_) return false;
      if (!FlushQueue()) return false;
      // Bytes OpenSSL has already decrypted and buffered are invisible to poll on the socket, so
      // they are read at once.
      if (ssl_ && SSL_pending(ssl_) > 0) break;
      int timeout = -1;
      if (!due_.empty()) {
        // ceil rounds up so poll does not wake a little early and spin: 2.3 ms left waits 3 ms. A
        // due time already past gives 0.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(due_.front().first - Clock::now());
        timeout = static_cast<int>(std::max<int64_t>(0, left.count()));
      }
      pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
      // An interrupted poll falls through with no events set and repeats the pass.
      if (::poll(fds, 2, timeout) < 0 && errno != EINTR) return false;
      if (fds[1].revents & POLLIN) {
        uint64_t n = 0;
        (void)!::read(wake_, &n, sizeof n);
      }
      // Due answers are queued through Send, not written here, so they go out behind frames
      // already queued, at the next FlushQueue.
      while (!due_.empty() && due_.front().first <= Clock::now()) {
        {
          std::lock_guard lock(server_.mu);
          --server_.unanswered;
        }
        Send(WsFrame(0x1, due_.front().second));
        due_.pop_front();
      }
      // Hangup and error also break, so the read below reports the end and the session stops.
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) break;
    }
    char buf[16384];
    ssize_t n = 0;
    if (ssl_) {
      // Any non-positive result ends the connection, with the thread's error queue cleared.
      const int r = SSL_read(ssl_, buf, sizeof buf);
      if (r <= 0) {
        ERR_clear_error();
        return false;
      }
      n = r;
    } else {
      // Plain sockets are counted here; TLS bytes are counted by CountTls instead, so no byte is
      // counted twice.
      n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return false;
      server_.traffic->received += static_cast<uint64_t>(n);
    }
    in_.append(buf, static_cast<size_t>(n));
    return true;
  }

  // Loops over partial writes until every byte is out. On a plain socket MSG_NOSIGNAL keeps a
  // closed peer from raising SIGPIPE; the TLS path relies on the constructor ignoring SIGPIPE.
  bool Write(std::string_view bytes) {
    while (!bytes.empty()) {
      if (ssl_) {
        size_t done = 0;
        if (SSL_write_ex(ssl_, bytes.data(), bytes.size(), &done) != 1) {
          ERR_clear_error();
          return false;
        }
        bytes.remove_prefix(done);
      } else {
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        server_.traffic->sent += static_cast<uint64_t>(n);
        bytes.remove_prefix(static_cast<size_t>(n));
      }
    }
    return true;
  }

  // Takes one entry at a time under qmu_ and writes it outside the lock, so Send from other
  // threads never waits on the socket. Returns false when a write fails or the closing entry is
  // reached.
  bool FlushQueue() {
    for (;;) {
      std::string next;
      {
        std::lock_guard lock(qmu_);
        if (out_.empty()) return true;
        next = std::move(out_.front());
        out_.pop_front();
      }
      if (next.empty()) {  // the greeting's last word: close
        Drop();
        return false;
      }
      if (!Write(next)) return false;
    }
  }

  // head keeps the last field's "\r\n" but not the blank line, the form ParseHead expects; bytes
  // after the blank line stay in in_ for the body or the frames.
  bool ReadHead(std::string& head) {
    for (;;) {
      if (const size_t end = in_.find("\r\n\r\n"); end != std::string::npos) {
        head = in_.substr(0, end + 2);
        in_.erase(0, end + 4);
        return true;
      }
      if (!ReadSome()) return false;
    }
  }

  // Waits through ReadSome, which keeps flushing queued frames and due answers meanwhile.
  bool ReadBytes(size_t n, std::string& out) {
    while (in_.size() < n)
      if (!ReadSome()) return false;
    out = in_.substr(0, n);
    in_.erase(0, n);
    return true;
  }

  // A plain request, passed on to the JSON API's server when there is one.
  bool Http(const Head& request) {
    std::string body;
    if (const std::string length = request.Field("content-length"); !length.empty()) {
      if (!ReadBytes(std::stoul(length), body)) return false;
    }
    int port = 0;
    {
      std::lock_guard lock(server_.mu);
      ++server_.httpRequests;
      port = server_.forwardPort;
    }
    // HTTP/1.0 keeps the connection only when asked with keep-alive; HTTP/1.1 keeps it unless
    // asked to close.
    const bool http10 = request.line.ends_with("HTTP/1.0");
    const std::string connection = Lower(request.Field("connection"));
    const bool keep = http10 ? HasToken(connection, "keep-alive") : !HasToken(connection, "close");
    std::string answer;
    // Until ForwardHttpTo sets a port, every plain request gets an empty 404.
    if (port == 0) {
      answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n";
    } else if (auto upstream = Forward(port, request, body)) {
      answer = std::move(*upstream);
    } else {
      return false;  // an answer cut short upstream is cut short here too
    }
    // The head ends with its last field's line; the connection's fate is ours to say.
    const size_t headEnd = answer.find("\r\n\r\n");
    // The upstream head is cut after its last field's "\r\n" so the Connection field can be added
    // before the blank line; the 404 answer has no blank line and is used whole.
    std::string head = headEnd == std::string::npos ? answer : answer.substr(0, headEnd + 2);
    const std::string rest = headEnd == std::string::npos ? "" : answer.substr(headEnd + 4);
    head += keep ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    if (!Write(head + rest)) return false;
    // When the connection ends here, returning false also stops Serve's loop.
    if (!keep) Drop();
    return keep;
  }

  // The upstream answer, its head without a Connection field; none when it came cut short.
  static std::optional<std::string> Forward(int port, const Head& request,
                                            const std::string& body) {
    // A fresh upstream connection for each request, closed once the answer has been read.
    const int up = ConnectLoopback(port);
    if (up < 0) return std::nullopt;
    std::string out;
    // The upstream server sees a client that closes after each answer.
    std::string req = request.line + "\r\n";
    for (const auto& [name, value] : request.fields)
      if (name != "connection" && name != "keep-alive") req += name + ": " + value + "\r\n";
    req += "connection: close\r\n\r\n" + body;
    bool sent = true;
    for (std::string_view rest = req; sent && !rest.empty();) {
      const ssize_t n = ::send(up, rest.data(), rest.size(), MSG_NOSIGNAL);
      sent = n > 0;
      if (sent) rest.remove_prefix(static_cast<size_t>(n));
    }
    char buf[65536];
    // Reads until upstream closes, which the "connection: close" above asks for; if sending failed
    // nothing is read, no head is found and the request ends the connection.
    for (ssize_t n = 0; sent && (n = ::recv(up, buf, sizeof buf, 0)) > 0;)
      out.append(buf, static_cast<size_t>(n));
    ::close(up);
    const size_t headEnd = out.find("\r\n\r\n");
    // A Content-Length body must have all its bytes and a chunked one must end with the zero
    // chunk: Content-Length 10 with 6 bytes received gives none.
    if (headEnd == std::string::npos) return std::nullopt;
    const Head head = ParseHead(std::string_view(out).substr(0, headEnd + 2));
    std::string bodyBytes = out.substr(headEnd + 4);
    if (const std::string length = head.Field("content-length"); !length.empty()) {
      if (bodyBytes.size() < std::stoull(length)) return std::nullopt;
    } else if (HasToken(head.Field("transfer-encoding"), "chunked")) {
      if (!bodyBytes.ends_with("0\r\n\r\n")) return std::nullopt;
    }  // else read to the end: what came is the body
    std::string answer = head.line + "\r\n";
    bool hasLength = false;
    for (const auto& [name, value] : head.fields) {
      if (name == "connection" || name == "keep-alive") continue;
      hasLength = hasLength || name == "content-length" || name == "transfer-encoding";
      answer += name + ": " + value + "\r\n";
    }
    // The answer goes back on a connection that may stay open, so a body framed only by the
    // upstream close gets an explicit length to mark where it ends.
    if (!hasLength) answer += "content-length: " + std::to_string(bodyBytes.size()) + "\r\n";
    return answer + "\r\n" + bodyBytes;
  }

  void Upgrade(const Head& request) {
    WsUpgradeRequest seen;
    const size_t sp = request.line.find(' ');
    // The target lies between the first and the last space of the request line: "GET /json.htm?x
    // HTTP/1.1" gives "/json.htm?x".
    seen.target = request.line.substr(sp + 1, request.line.rfind(' ') - sp - 1);
    for (const auto& [name, value] : request.fields)
      seen.headers[name] = value;
    int refuse = 0;
    std::vector<std::string> greeting;
    bool drop = false;
    {
      // The settings are copied under the lock, so a test changing them later does not affect this
      // handshake halfway.
      std::lock_guard lock(server_.mu);
      server_.requests.push_back(std::move(seen));
      refuse = server_.refuseStatus;
      greeting = server_.greeting;
      drop = server_.dropAfterGreeting;
    }
    // A refused upgrade gets the short body "refused", whose Content-Length is 7, and then the
    // connection closes.
    if (refuse != 0) {
      (void)Write("HTTP/1.1 " + std::to_string(refuse) + " " + Reason(refuse) +
                  "\r\nConnection: close\r\nContent-Length: 7\r\n\r\nrefused");
      Drop();
      return;
    }
    // Marked before the answer goes: a client that has read it may have frames sent to it at
    // once. They are queued, and only this thread writes them, after the answer.
    upgraded_ = true;
    // Always names the domoticz subprotocol, whatever the client offered. If this write fails the
    // session ends without counting an upgrade.
    if (!Write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: "
               "Upgrade\r\nSec-WebSocket-Accept: " +
               AcceptKey(request.Field("sec-websocket-key")) +
               "\r\nSec-WebSocket-Protocol: domoticz\r\n\r\n")) {
      return;
    }
    {
      std::lock_guard lock(server_.mu);
      ++server_.upgrades;
    }
    // The greeting goes through the queue, behind anything other threads queued once upgraded_ was
    // set. An empty entry after it makes FlushQueue drop the connection once the greeting has been
    // written.
    for (const auto& g : greeting)
      Send(WsFrame(0x1, g));
    if (drop) Send({});
    ReadFrames();
  }

  void ReadFrames() {
    std::string message;
    for (;;) {
      std::string header;
      if (!ReadBytes(2, header)) return;
      const auto b0 = static_cast<unsigned char>(header[0]);
      const auto b1 = static_cast<unsigned char>(header[1]);
      // The low seven bits hold the length, or 126/127 for a 2- or 8-byte big-endian extension:
      // bytes FE 01 00 mean a masked frame of 256 bytes.
      uint64_t length = b1 & 0x7f;
      std::string ext;
      if (length == 126 || length == 127) {
        if (!ReadBytes(length == 126 ? 2 : 8, ext)) return;
        length = 0;
        for (char c : ext)
          length = (length << 8) | static_cast<unsigned char>(c);
      }
      std::string mask, payload;
      // A mask is read only when the mask bit is set; each payload byte is then XORed with the key
      // byte at its index modulo 4.
      if ((b1 & 0x80) && !ReadBytes(4, mask)) return;
      if (!ReadBytes(length, payload)) return;
      for (size_t i = 0; i < payload.size() && !mask.empty(); ++i)
        payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
      // Continuation, text and binary fragments are joined until a frame with FIN set completes
      // the message. Other opcodes than these, close and ping are ignored, pongs included.
      switch (b0 & 0x0f) {
        case 0x0:
        case 0x1:
        case 0x2:
          message += payload;
          if (b0 & 0x80) {
            Received(std::move(message));
            message.clear();
          }
          break;
        case 0x8:  // the client closes: answer in kind
          (void)Write(WsFrame(0x8, payload.substr(0, 2)));
          Drop();
          return;
        case 0x9:
          // A ping is answered at once with a pong carrying the same payload.
          if (!Write(WsFrame(0xA, payload))) return;
          break;
        default:
          break;
      }
    }
  }

  // Every message is recorded. Only JSON objects with "event":"request" count as unanswered, and
  // they are answered only once AnswerRequests has set a delay.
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
    if (!isRequest) return;
    if (!delay) return;
    // data is a JSON string holding the status and the request's query, and requestid is copied
    // from the request, 0 when it has none.
    const nlohmann::json data{{"status", "OK"}, {"query", request.value("query", "")}};
    const nlohmann::json answer{{"data", data.dump()},
                                {"event", "response"},
                                {"request", "request"},
                                {"requestid", request.value("requestid", 0)}};
    const auto at = Clock::now() + *delay;
    // upper_bound keeps due_ ordered by due time, with equal times in arrival order, so ReadSome
    // only looks at the front.
    auto it =
        std::ranges::upper_bound(due_, at, {}, &std::pair<Clock::time_point, std::string>::first);
    due_.insert(it, {at, answer.dump()});
  }

  FakeWsServer::Impl& server_;
  const int fd_;
  int wake_ = -1;
  SSL* ssl_ = nullptr;
  std::thread thread_;
  std::atomic<bool> dropped_{false};
  std::atomic<bool> upgraded_{false};
  std::atomic<bool> finished_{false};
  // Bytes read from the connection but not yet taken by ReadHead or ReadBytes.
  std::string in_;
  std::mutex qmu_;
  std::deque<std::string> out_;  // an empty entry closes the connection
  // Answers to request frames, by when they are due (this thread only).
  std::deque<std::pair<Clock::time_point, std::string>> due_;
};

// f runs while mu is held, so it must not take mu itself; session queues use their own qmu_.
template <class F>
void FakeWsServer::Impl::EachUpgraded(F f) {
  std::lock_guard lock(mu);
  for (const auto& s : sessions)
    if (s->Upgraded()) f(*s);
}

// poll on the eventfd lets the destructor stop this loop without closing the listener under it.
void FakeWsServer::Impl::Accept() {
  for (;;) {
    pollfd fds[2] = {{listener, POLLIN, 0}, {wake, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents & POLLIN) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    auto session = std::make_shared<FakeWsSession>(*this, fd);
    std::vector<std::shared_ptr<FakeWsSession>> ended;  // their sockets closed here
    {
      std::lock_guard lock(mu);
      ++connections;
      // Finished sessions are taken off the list here, so it does not grow over a long test; they
      // are joined outside mu, and their sockets close when `ended` goes out of scope.
      std::erase_if(sessions, [&](const auto& s) {
        if (!s->Finished()) return false;
        ended.push_back(s);
        return true;
      });
      sessions.push_back(session);
    }
    for (const auto& s : ended)
      s->Join();
    session->Start();
  }
}

// TLS is set up first, so a rejected certificate throws before any socket or thread exists.
FakeWsServer::FakeWsServer(Scheme scheme, const TestCertificate* certificate)
    : impl_(std::make_shared<Impl>()) {
  Impl& m = *impl_;
  m.secure = scheme == Scheme::WSS;
  if (m.secure) {
    // OpenSSL writes to the socket itself: a client gone mid-write must not end the test run.
    static std::once_flag quietPipe;
    std::call_once(quietPipe, [] { std::signal(SIGPIPE, SIG_IGN); });
    // Without a certificate given, the process-wide test certificate is used.
    const TestCertificate& c = certificate ? *certificate : ProcessCertificate();
    m.tls = SSL_CTX_new(TLS_server_method());
    if (!m.tls || SSL_CTX_use_certificate(m.tls, c.cert) != 1 ||
        SSL_CTX_use_PrivateKey(m.tls, c.key) != 1) {
      if (m.tls) SSL_CTX_free(m.tls);
      throw std::runtime_error("fake WebSocket server: certificate not accepted");
    }
  }
  m.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(m.listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  // Loopback only, on port 0 so the system picks a free port, which getsockname then reads back.
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof at;
  if (::bind(m.listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
      ::listen(m.listener, SOMAXCONN) != 0 ||
      ::getsockname(m.listener, reinterpret_cast<sockaddr*>(&at), &len) != 0) {
    ::close(m.listener);
    if (m.tls) SSL_CTX_free(m.tls);
    throw std::runtime_error("fake WebSocket server: no loopback port");
  }
  m.port = ntohs(at.sin_port);
  m.wake = eventfd(0, EFD_CLOEXEC);
  // Captures m by reference: the Impl lives in impl_, and the destructor joins this thread before
  // anything is freed.
  m.acceptor = std::thread([&m] { m.Accept(); });
}

// The acceptor stops first so no new session appears; sessions are then taken out under the lock,
// all dropped before any is joined, and the TLS context is freed last, after every session thread
// has ended.
FakeWsServer::~FakeWsServer() {
  Impl& m = *impl_;
  const uint64_t one = 1;
  (void)!::write(m.wake, &one, sizeof one);
  m.acceptor.join();
  ::close(m.listener);
  ::close(m.wake);
  // Answers still due are dropped with their connections.
  std::vector<std::shared_ptr<FakeWsSession>> sessions;
  {
    std::lock_guard lock(m.mu);
    sessions.swap(m.sessions);
  }
  for (const auto& s : sessions)
    s->Drop();
  for (const auto& s : sessions)
    s->Join();
  sessions.clear();
  if (m.tls) SSL_CTX_free(m.tls);
}

int FakeWsServer::Port() const {
  return impl_->port;
}

// A status of 0 lets upgrades through again.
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
  const std::string frame = WsFrame(0x1, text);
  impl_->EachUpgraded([&](FakeWsSession& s) { s.Send(frame); });
}

void FakeWsServer::Ping() {
  impl_->EachUpgraded([](FakeWsSession& s) { s.Send(WsFrame(0x9, {})); });
}

// The payload is capped at 2^20 bytes: announcing 5,000,000,000 queues the 10-byte header and
// 1,048,576 'x' bytes.
void FakeWsServer::SendOversized(uint64_t announced) {
  std::string frame{'\x81', '\x7f'};  // FIN, text; 64-bit length follows
  for (int shift = 56; shift >= 0; shift -= 8)
    frame.push_back(static_cast<char>((announced >> shift) & 0xff));
  frame.append(std::min<uint64_t>(announced, uint64_t{1} << 20), 'x');
  impl_->EachUpgraded([&](FakeWsSession& s) { s.Send(frame); });
}

// Only upgraded sessions are dropped; connections still serving plain HTTP stay open.
void FakeWsServer::DropConnections() {
  impl_->EachUpgraded([](FakeWsSession& s) { s.Drop(); });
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

// Polls pred every 5 ms; pred is checked before the deadline, so a condition already true returns
// true even with a zero timeout.
bool FakeWsServer::WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Fixtures are read from the domoticz folder under the VELMO_FIXTURES_DIR macro.
std::string FakeWsServer::Frame(std::string_view fixture) {
  return ReadFile(std::string(VELMO_FIXTURES_DIR) + "/domoticz/" + std::string(fixture));
}

}  // namespace velmo::test
