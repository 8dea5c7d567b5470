// A Domoticz server on a loopback port for tests: answers "/json.htm" requests from a table of
// routes (recorded answers, bodies, status codes, delays, dropped connections), records every
// request it receives, and can be re-programmed while clients are talking to it.
//
//   FakeDomoticz server;                                   // HTTP on 127.0.0.1, a free port
//   server.OnFile("type=command&param=getversion", "getversion.json");
//   ... point a client at server.Port() ...
//   EXPECT_EQ(server.Last().query, "param=getversion&type=command");
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::test {

struct FakeAnswer {
  int status = 200;
  std::string body;
  std::string contentType = "application/json;charset=UTF-8";
  // Wait this long before answering (cut short when the server stops).
  std::chrono::milliseconds delay{0};
  // Send the headers and the first half of the body, then close the connection.
  bool dropMidway = false;
};

struct RecordedRequest {
  std::string path;
  // The decoded parameters as "key=value" pairs in ascending key order, joined by "&".
  std::string query;
  // The query exactly as it arrived (still escaped).
  std::string rawQuery;
  std::map<std::string, std::string> params;
  // The Authorization header; empty when the request carried none.
  std::string authorization;
  // Every header as received (names as the client wrote them).
  std::multimap<std::string, std::string> headers;
};

class FakeDomoticz {
 public:
  enum class Scheme { HTTP, HTTPS };

  // Starts listening at once. HTTPS uses a self-signed certificate made for this process.
  explicit FakeDomoticz(Scheme scheme = Scheme::HTTP);
  ~FakeDomoticz();
  FakeDomoticz(const FakeDomoticz&) = delete;
  FakeDomoticz& operator=(const FakeDomoticz&) = delete;

  int Port() const;
  static constexpr const char* kHost = "127.0.0.1";

  // Answers requests whose decoded parameters are exactly those of `query` (any order,
  // escaped or not: "type=command&param=getdevices&order=%5BOrder%5D").
  void On(std::string_view query, FakeAnswer answer);
  // The same with a recorded answer from tests/fixtures/domoticz/.
  void OnFile(std::string_view query, std::string_view fixture, int status = 200);
  // The answer to requests no route matches; by default 404 with an empty body, as the real
  // server answers unknown request types.
  void Otherwise(FakeAnswer answer);
  // From now on, requests without exactly these Basic credentials get the server's 401 page
  // (HTML, and no WWW-Authenticate header, like the real server).
  void RequireBasicAuth(std::string_view user, std::string_view password);

  std::vector<RecordedRequest> Requests() const;
  // The most recent request; an empty record when none arrived.
  RecordedRequest Last() const;
  void ClearRequests();

  // The text of a recorded answer in tests/fixtures/domoticz/.
  static std::string Fixture(std::string_view name);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmo::test
