// The server's WebSocket ("/json") on a loopback port for tests: records each upgrade request,
// accepts or refuses it, greets with any frames, answers request frames after a delay, and
// misbehaves on demand (silence, dropped connections, pings, an oversized frame). Plain HTTP
// requests on the same port go to a FakeDomoticz, as the real server serves both on one port.
//
//   FakeWsServer server;                        // ws:// on 127.0.0.1, a free port
//   server.Greet({FakeWsServer::Frame("ws/device-push.json")});
//   ... connect to server.Port() ...
//   ASSERT_TRUE(FakeWsServer::WaitUntil([&] { return server.Upgrades() == 1; }));
//
//   FakeDomoticz api;                           // the JSON API behind the same port
//   server.ForwardHttpTo(api.Port());
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::test {

struct TestCertificate;

struct WsUpgradeRequest {
  std::string target;
  // Header names in lower case.
  std::map<std::string, std::string> headers;
  std::string Header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
  }
};

class FakeWsServer {
 public:
  enum class Scheme { WS, WSS };

  // Starts listening at once. WSS uses `certificate`, by default the process's self-signed one.
  explicit FakeWsServer(Scheme scheme = Scheme::WS, const TestCertificate* certificate = nullptr);
  ~FakeWsServer();
  FakeWsServer(const FakeWsServer&) = delete;
  FakeWsServer& operator=(const FakeWsServer&) = delete;

  int Port() const;

  // How later connections go: refuse the upgrade with this HTTP status (0: accept, as the
  // real server does when the subprotocol and Origin are there), send these frames right
  // after it, then close the connection when `dropAfterGreeting`.
  void RefuseUpgrades(int status);
  void Greet(std::vector<std::string> frames);
  void DropAfterGreeting(bool drop);
  // Answer each request frame after `delay` with {"status":"OK","query":<its query>} as its
  // data; without this, requests get no answer.
  void AnswerRequests(std::chrono::milliseconds delay);

  // To every open connection.
  void Send(std::string text);
  void Ping();
  // A text frame header announcing `announced` bytes, then the first MiB of its payload.
  void SendOversized(uint64_t announced);
  // Closes every upgraded connection (plain HTTP connections stay).
  void DropConnections();

  // Requests that are not upgrades are passed to the HTTP server on this loopback port and its
  // answers passed back; the client's connection is kept as long as it asks (each request takes
  // a fresh connection to `port`, so that server never holds a stale one). Without this they
  // get 404.
  void ForwardHttpTo(int port);

  int Connections() const;   // TCP connections accepted
  int Upgrades() const;      // upgrades accepted
  int HttpRequests() const;  // requests that were not upgrades
  // Bytes on the accepted connections (TLS records when secure), both ways since the start.
  uint64_t BytesReceived() const;
  uint64_t BytesSent() const;
  std::vector<WsUpgradeRequest> UpgradeRequests() const;
  std::vector<std::string> Received() const;  // text frames from clients
  // The most requests a client had sent at once without their answer.
  int MaxUnanswered() const;

  // Checks `pred` every few milliseconds until it holds or `timeout` passes; returns pred().
  static bool WaitUntil(const std::function<bool()>& pred,
                        std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // A recorded frame from tests/fixtures/domoticz/.
  static std::string Frame(std::string_view fixture);

  struct Impl;  // internal

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace velmo::test
