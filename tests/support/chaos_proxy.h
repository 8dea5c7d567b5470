// A loopback TCP proxy in front of a test server that fails on purpose. Every connection carries
// one request (the proxy closes it after the answer, so clients cannot reuse it), and a policy
// picks what happens to each request: passed through to the server, or one of the failures a
// real server or network shows.
//
//   FakeDomoticz server;  ...routes...
//   ChaosProxy proxy(server.Port(), [](const ChaosRequest&) { return Fault::Reset; });
//   ... point the client at proxy.Port() ...
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace velmo::test {

enum class Fault {
  None,           // passed through to the server
  Status500,      // "500 Internal Server Error" with an HTML page
  Stall,          // accepted, never answered (until the client gives up or the proxy stops)
  Reset,          // the connection reset (RST) without a byte of answer
  CutTransfer,    // the server's answer cut in the middle of its body, then closed
  TruncatedJson,  // a complete HTTP answer whose body is the first half of the server's
  Enormous,       // 200 announcing and streaming a 64 MiB JSON body
  Garbage,        // bytes that are not HTTP, then closed
};

std::string_view FaultName(Fault f);

struct ChaosRequest {
  int number = 0;           // 0 for the first request the proxy received
  std::string requestLine;  // "GET /json.htm?... HTTP/1.1"
};

class ChaosProxy {
 public:
  using Policy = std::function<Fault(const ChaosRequest&)>;

  // Starts listening on 127.0.0.1 at once; connections go to 127.0.0.1:upstreamPort.
  ChaosProxy(int upstreamPort, Policy policy);
  ~ChaosProxy();
  ChaosProxy(const ChaosProxy&) = delete;
  ChaosProxy& operator=(const ChaosProxy&) = delete;

  int Port() const;
  void SetPolicy(Policy policy);
  // Requests received so far, and how many met each fault.
  int Requests() const;
  std::map<Fault, int> Counts() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmo::test
