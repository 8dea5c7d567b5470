/*
 * A loopback HTTP proxy for tests that sits in front of a server on `upstreamPort` and, for each
 * request, asks a policy which fault to play. An accept thread starts one worker thread per
 * connection; each worker reads the request head, picks the fault, then either forwards to the
 * server or sends a broken answer of its own. The mutex in Impl guards the stop flag, the policy,
 * the request number and fault counts, and the worker list. Destruction stops the accept thread
 * first, then joins every worker.
 */
#include "support/chaos_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/loopback_socket.h"
#include "util/text.h"

namespace velmo::test {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The Content-Length announced by the enormous-body fault: 64 MiB.
constexpr size_t kEnormousBytes = size_t{64} << 20;

// The head's lines up to the blank line, each ending in CRLF, less those starting with `header`
// (in any case).
std::string HeadWithout(std::string_view head, std::string_view header) {
  std::string out;
  size_t pos = 0;
  // Stops at the first empty line, which ends the head. A head without CRLF is taken as one line,
  // after which pos passes the end.
  while (pos < head.size()) {
    size_t eol = head.find("\r\n", pos);
    if (eol == std::string_view::npos) eol = head.size();
    const std::string_view line = head.substr(pos, eol - pos);
    pos = eol + 2;
    if (line.empty()) break;
    // Compares only a prefix as long as `header`, so "connection:" matches "Connection:
    // keep-alive".
    if (core::EqualFold(line.substr(0, header.size()), header)) continue;
    out.append(line);
    out += "\r\n";
  }
  return out;
}

// The request with every Connection header replaced by "Connection: close", so that the server
// ends the answer by closing and the proxy needs no HTTP framing of its own.
std::string WithConnectionClose(std::string_view request) {
  // The request is only a head, so this rebuilds it whole, ending with the blank line.
  return HeadWithout(request, "connection:") + "Connection: close\r\n\r\n";
}

}  // namespace

std::string_view FaultName(Fault f) {
  switch (f) {
    case Fault::None:
      return "none";
    case Fault::Status500:
      return "status 500";
    case Fault::Stall:
      return "stall";
    case Fault::Reset:
      return "reset";
    case Fault::CutTransfer:
      return "cut transfer";
    case Fault::TruncatedJson:
      return "truncated json";
    case Fault::Enormous:
      return "enormous body";
    case Fault::Garbage:
      return "garbage";
  }
  // Reached only for a value outside the enum's named cases.
  return "?";
}

struct ChaosProxy::Impl {
  int upstreamPort = 0;
  int listenFd = -1;
  int port = 0;
  std::thread acceptThread;

  // Guards stopping, policy, requests, counts and workers; the other fields are set before the
  // accept thread starts.
  mutable std::mutex mu;
  bool stopping = false;
  Policy policy;
  int requests = 0;
  std::map<Fault, int> counts;
  std::vector<std::thread> workers;

  bool Stopping() const {
    std::lock_guard lock(mu);
    return stopping;
  }

  // Waits for `events` on `fd`; false when the proxy stops or the deadline passes first.
  bool Wait(int fd, short events, Clock::time_point deadline) const {
    // Polls in 50 ms slices, so a stop is noticed within about 50 ms even when the deadline is far
    // off.
    while (!Stopping() && Clock::now() < deadline) {
      pollfd p{fd, events, 0};
      const int r = ::poll(&p, 1, 50);
      if (r > 0) return true;
      if (r < 0 && errno != EINTR) return false;
    }
    return false;
  }

  bool SendAll(int fd, std::string_view data, Clock::time_point deadline) const {
    while (!data.empty()) {
      if (!Wait(fd, POLLOUT, deadline)) return false;
      // MSG_NOSIGNAL turns a send to a closed peer into an error instead of SIGPIPE; MSG_DONTWAIT
      // pairs with the poll above.
      const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
        return false;
      }
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // Reads until the end of the request headers (GET requests carry no body).
  std::optional<std::string> ReadRequest(int fd) const {
    std::string in;
    const auto deadline = Clock::now() + 5s;
    char buf[4096];
    while (in.find("\r\n\r\n") == std::string::npos) {
      // A head over 64 KiB, a timeout or a stop gives up on the connection.
      if (in.size() > 65536 || !Wait(fd, POLLIN, deadline)) return std::nullopt;
      const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n == 0) return std::nullopt;
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
        return std::nullopt;
      }
      in.append(buf, static_cast<size_t>(n));
    }
    return in;
  }

  // The server's whole answer to `request`, read until it closes.
  std::optional<std::string> Upstream(const std::string& request) const {
    const int fd = ConnectLoopback(upstreamPort);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> out;
    const auto deadline = Clock::now() + 30s;
    if (SendAll(fd, WithConnectionClose(request), deadline)) {
      std::string answer;
      char buf[65536];
      for (;;) {
        if (!Wait(fd, POLLIN, deadline)) break;
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        // Only an orderly close yields an answer; a timeout, error or stop gives nullopt, and the
        // None case then sends nothing before closing.
        if (n == 0) {
          out = std::move(answer);
          break;
        }
        if (n < 0) {
          if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
          break;
        }
        answer.append(buf, static_cast<size_t>(n));
      }
    }
    ::close(fd);
    return out;
  }

  void Serve(int fd) {
    // One deadline for the whole connection, shared by every send of every fault.
    const auto deadline = Clock::now() + 60s;
    auto request = ReadRequest(fd);
    if (!request) {
      ::close(fd);
      return;
    }
    ChaosRequest info;
    info.requestLine = request->substr(0, request->find("\r\n"));
    Fault fault = Fault::None;
    {
      std::unique_lock lock(mu);
      info.number = requests++;
      // The policy is copied and called outside the lock, so it may call Requests, Counts or
      // SetPolicy itself; the fault is counted even when it is None.
      Policy p = policy;
      lock.unlock();
      if (p) fault = p(info);
      lock.lock();
      ++counts[fault];
    }
    switch (fault) {
      case Fault::None: {
        if (auto answer = Upstream(*request)) SendAll(fd, *answer, deadline);
        break;
      }
      case Fault::Status500: {
        const std::string body =
            "<html><head><title>500 Internal Server Error</title></head><body><h1>500 Internal "
            "Server Error</h1></body></html>";
        SendAll(
            fd,
            "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/html\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body,
            deadline);
        break;
      }
      case Fault::Stall: {
        // Holds the connection until the client hangs up (readable with nothing to read).
        char c;
        // Ends when the client closes, on a hard error, at the deadline or when the proxy stops.
        while (Wait(fd, POLLIN, deadline)) {
          const ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT);
          if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
        }
        break;
      }
      case Fault::Reset: {
        // A zero linger timeout makes the close below send a reset instead of a normal close; the
        // request was read but never answered.
        linger l{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        break;
      }
      case Fault::CutTransfer:
      case Fault::TruncatedJson: {
        auto answer = Upstream(*request);
        if (!answer) break;
        const size_t headerEnd = answer->find("\r\n\r\n");
        if (headerEnd == std::string::npos) break;
        const std::string_view head = std::string_view(*answer).substr(0, headerEnd + 4);
        const std::string_view body = std::string_view(*answer).substr(headerEnd + 4);
        if (fault == Fault::CutTransfer) {
          // Keeps the server's Content-Length but sends only half the body, e.g. 500 of 1000
          // bytes, so the client sees the connection end early.
          SendAll(fd, std::string_view(*answer).substr(0, headerEnd + 4 + body.size() / 2),
                  deadline);
          break;
        }
        // Rewrites Content-Length to the half, so the transfer looks complete while the JSON
        // inside is cut off.
        std::string out = HeadWithout(head, "content-length:");
        const std::string_view half = body.substr(0, body.size() / 2);
        out += "Content-Length: " + std::to_string(half.size()) + "\r\n\r\n";
        out.append(half);
        SendAll(fd, out, deadline);
        break;
      }
      case Fault::Enormous: {
        std::string chunk;
        while (chunk.size() < 65536)
          chunk += R"({"idx":"9","Name":"flood","Type":"Light/Switch","Status":"On"},)";
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                           std::to_string(kEnormousBytes) + "\r\nConnection: close\r\n\r\n" +
                           R"({"status":"OK","result":[)";
        // Counts the opening JSON already in `head` as body bytes, so the loop never sends past
        // the announced length; it stops up to one chunk short, or sooner if the client stops
        // reading.
        size_t sent = head.size() - (head.find("\r\n\r\n") + 4);
        if (!SendAll(fd, head, deadline)) break;
        while (sent + chunk.size() <= kEnormousBytes && SendAll(fd, chunk, deadline))
          sent += chunk.size();
        break;
      }
      case Fault::Garbage:
        // A fixed 34-byte reply that does not start with an HTTP status line.
        SendAll(fd, std::string("\x16\x03\x01\x02\x00 not an answer at all \xff\xfe\r\n\r\n", 34),
                deadline);
        break;
    }
    ::close(fd);
  }

  void AcceptLoop() {
    while (!Stopping()) {
      pollfd p{listenFd, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::lock_guard lock(mu);
      // Each worker thread is kept until the destructor joins it.
      workers.emplace_back([this, fd] { Serve(fd); });
    }
  }
};

ChaosProxy::ChaosProxy(int upstreamPort, Policy policy) : impl_(std::make_unique<Impl>()) {
  impl_->upstreamPort = upstreamPort;
  impl_->policy = std::move(policy);
  impl_->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (impl_->listenFd < 0) throw std::runtime_error("chaos proxy: no socket");
  // A zero port lets the kernel choose a free one, read back by getsockname.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(impl_->listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(impl_->listenFd, 64) != 0 ||
      ::getsockname(impl_->listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(impl_->listenFd);
    throw std::runtime_error("chaos proxy: cannot listen on a loopback port");
  }
  impl_->port = ntohs(addr.sin_port);
  // The raw Impl pointer stays valid because the destructor joins this thread before impl_ goes.
  impl_->acceptThread = std::thread([impl = impl_.get()] { impl->AcceptLoop(); });
}

ChaosProxy::~ChaosProxy() {
  {
    std::lock_guard lock(impl_->mu);
    impl_->stopping = true;
  }
  // Joining the accept loop first means no worker can be added after the list is swapped out
  // below.
  impl_->acceptThread.join();
  ::close(impl_->listenFd);
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(impl_->mu);
    workers.swap(impl_->workers);
  }
  // Every worker ends soon after the stop, because Wait returns false once stopping is set.
  for (auto& w : workers)
    w.join();
}

int ChaosProxy::Port() const {
  return impl_->port;
}

// Takes effect for requests whose fault is chosen after this call; a request already being served
// keeps its fault.
void ChaosProxy::SetPolicy(Policy policy) {
  std::lock_guard lock(impl_->mu);
  impl_->policy = std::move(policy);
}

int ChaosProxy::Requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->requests;
}

// Returns a copy, keyed by fault, taken under the lock.
std::map<Fault, int> ChaosProxy::Counts() const {
  std::lock_guard lock(impl_->mu);
  return impl_->counts;
}

}  // namespace velmo::test
