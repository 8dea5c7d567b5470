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
#include <utility>
#include <vector>

namespace velmo::test {

struct TestCertificate;

struct FakeAnswer {
  int status = 200;
  std::string body;
  std::string contentType = "application/json;charset=UTF-8";
  // Wait this long before answering (cut short when the server stops).
  std::chrono::milliseconds delay{0};
  // Send the headers and the first half of the body, then close the connection.
  bool dropMidway = false;
  // Extra header lines (Set-Cookie, ...).
  std::vector<std::pair<std::string, std::string>> headers = {};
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
  std::string method;  // "GET", "POST"
  // The Cookie header; empty when the request carried none.
  std::string cookie;
  // A POST's body as it arrived, and its multipart form fields by name.
  std::string body;
  std::map<std::string, std::string> form;
  // The client's end of the connection the request came on.
  int remotePort = 0;
};

class FakeDomoticz {
 public:
  enum class Scheme { HTTP, HTTPS };

  // Starts listening at once, on `port` or else a free one. HTTPS uses `certificate`, by default
  // a self-signed one made for this process.
  explicit FakeDomoticz(Scheme scheme = Scheme::HTTP, int port = 0,
                        const TestCertificate* certificate = nullptr);
  ~FakeDomoticz();
  FakeDomoticz(const FakeDomoticz&) = delete;
  FakeDomoticz& operator=(const FakeDomoticz&) = delete;

  int Port() const;
  static constexpr const char* kHost = "127.0.0.1";

  // Answers requests whose decoded parameters are exactly those of `query` (any order,
  // escaped or not: "type=command&param=getdevices&order=%5BOrder%5D"). A request that adds
  // `lastupdate` to a route's parameters gets that route's answer unless a route names it.
  void On(std::string_view query, FakeAnswer answer);
  // The same with a recorded answer from tests/fixtures/domoticz/.
  void OnFile(std::string_view query, std::string_view fixture, int status = 200);
  // The answer to requests no route matches; by default 404 with an empty body, as the real
  // server answers unknown request types.
  void Otherwise(FakeAnswer answer);
  // From now on, requests without exactly these Basic credentials get the server's 401 page
  // (HTML, and no WWW-Authenticate header, like the real server); ends session mode.
  void RequireBasicAuth(std::string_view user, std::string_view password);

  // From now on behaves like a default Domoticz 2025.1 with this one user: Basic credentials get
  // the 401 page with `Set-Cookie: DMZSID=none` however right they are (unless `allowBasic`, the
  // server's "Allow Basic-Auth authentication over plain HTTP"); getversion answers without the
  // version; logincheck (base64 user name, md5 hex password, as multipart POST fields or query
  // parameters) replays the recorded answers and hands out a fresh session cookie; requests with
  // a live cookie are served from the routes; dologout ends the session with 204.
  void RequireSession(std::string_view user, std::string_view password, bool allowBasic = false);
  // The recorded logincheck answers to replay, accepted and refused (a raw ".txt" recording with
  // its "# response:" part, or a ".json" beside its ".headers"). By default the default server's
  // recordings auth/41 and auth/43.
  void UseLoginRecordings(std::string_view accepted, std::string_view refused);
  // logincheck answers only after this long (so that concurrent requests meet one login).
  void DelayLogins(std::chrono::milliseconds delay);
  // Every session handed out so far stops working (401, as for an expired cookie).
  void ExpireSessions();
  // The next answer to a request with a live cookie sets a renewed cookie; the old one ends.
  void RenewCookieOnNextAnswer();
  // The last cookie handed out, as a client sends it ("DMZSID=..."); empty before any.
  std::string IssuedCookie() const;
  // How many requests asked for `param` (e.g. "logincheck").
  size_t Count(std::string_view param) const;
  // How many TCP connections the recorded requests came on.
  size_t Connections() const;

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
