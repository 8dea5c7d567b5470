// The libcurl client against a real loopback server: credentials, TLS, deadlines, cancellation,
// size limit, dropped connections, proxies and concurrent requests.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <thread>

#include "net/http_client.h"
#include "net/query.h"
#include "support/fake_domoticz.h"
#include "support/scoped_env.h"

using namespace velmo;
using namespace std::chrono_literals;
using core::Context;
using test::FakeAnswer;
using test::FakeDomoticz;

namespace {

std::string UrlOf(const FakeDomoticz& s, std::string_view query, bool https = false) {
  return core::Format("%s://127.0.0.1:%d/json.htm?%s", https ? "https" : "http", s.Port(), query);
}

// Waits for a result, failing the test (instead of hanging) when the request never returns.
template <class T>
T Within(std::future<T>& f, std::chrono::seconds limit) {
  if (f.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << "request did not return in time";
    std::abort();
  }
  return f.get();
}

}  // namespace

TEST(QueryEncoding, SortedKeysAndQueryComponentEscaping) {
  net::QueryParams p{{"type", "command"},
                     {"param", "getdevices"},
                     {"order", "[Order]"},
                     {"switchcmd", "Set Level"},
                     {"vvalue", "a+b/c~d_e.f-g"}};
  EXPECT_EQ(net::EncodeQuery(p),
            "order=%5BOrder%5D&param=getdevices&switchcmd=Set+Level&type=command&"
            "vvalue=a%2Bb%2Fc~d_e.f-g");
  EXPECT_EQ(net::QueryEscape("é&="), "%C3%A9%26%3D");
  EXPECT_EQ(net::EncodeQuery({}), "");
}

TEST(HttpClient, BasicCredentialsGoOutWithTheFirstRequestOnlyWhenGiven) {
  FakeDomoticz server;
  server.OnFile("type=command&param=getversion", "getversion.json");
  net::HttpClient client;

  net::HttpRequest plain{UrlOf(server, "type=command&param=getversion"), {}, std::nullopt};
  auto r = client.Get(Context(), plain);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(server.Last().authorization, "");

  // The server never asks (no WWW-Authenticate), so the header must be there from the start.
  server.RequireBasicAuth("admin", "domoticz");
  server.ClearRequests();
  net::HttpRequest authed = plain;
  authed.auth = net::BasicAuth{"admin", "domoticz"};
  r = client.Get(Context(), authed);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->status, 200);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Last().authorization, "Basic YWRtaW46ZG9tb3RpY3o=");

  // A 401 is a response, not a transport error.
  auto denied = client.Get(Context(), plain);
  ASSERT_TRUE(denied);
  EXPECT_EQ(denied->status, 401);
}

TEST(HttpClient, CompressedAnswersArriveDecoded) {
  FakeDomoticz server;  // compresses JSON for clients that accept it
  server.OnFile("type=command&param=getdevices&rid=1", "getdevices-rid-light.json");
  net::HttpClient client;
  auto r = client.Get(Context(), {UrlOf(server, "type=command&param=getdevices&rid=1"), {}, {}});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->body, FakeDomoticz::Fixture("getdevices-rid-light.json"));
  const auto last = server.Last();
  auto accept = last.headers.find("Accept-Encoding");
  ASSERT_NE(accept, last.headers.end());
  EXPECT_NE(accept->second.find("gzip"), std::string::npos);
  // The body leaves initialised room after its end for in-place parsing.
  EXPECT_GE(r->body.capacity() - r->body.size(), net::kBodyPadding);
}

TEST(HttpClient, SelfSignedCertificateAcceptedOnlyWhenVerificationIsOff) {
  FakeDomoticz server(FakeDomoticz::Scheme::HTTPS);
  server.OnFile("type=command&param=getversion", "getversion.json");
  const net::HttpRequest req{UrlOf(server, "type=command&param=getversion", true), {}, {}};

  net::HttpClient verifying;
  auto rejected = verifying.Get(Context(), req);
  ASSERT_FALSE(rejected);
  EXPECT_NE(rejected.error().message.find("certificate"), std::string::npos)
      << rejected.error().message;

  net::HttpClientOptions o;
  o.tls.skipVerify = true;
  net::HttpClient trusting(o);
  auto accepted = trusting.Get(Context(), req);
  ASSERT_TRUE(accepted) << accepted.error().message;
  EXPECT_EQ(accepted->status, 200);
  // The setting belongs to the client: the verifying one still refuses afterwards.
  EXPECT_FALSE(verifying.Get(Context(), req));
}

TEST(HttpClient, DeadlineClientTimeoutAndCancellationEndAStalledRequest) {
  FakeDomoticz server;
  server.Otherwise(FakeAnswer{200, "{}", "application/json", 20s});
  const net::HttpRequest req{UrlOf(server, "type=command&param=getversion"), {}, {}};

  {
    net::HttpClient client;
    auto f = std::async(std::launch::async,
                        [&] { return client.Get(Context::WithTimeout(Context(), 200ms), req); });
    auto r = Within(f, 5s);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(Context::kDeadlineExceeded)) << r.error().message;
    EXPECT_EQ(r.error().Kind(), core::ErrorKind::Timeout);
  }
  {
    net::HttpClientOptions o;
    o.timeout = 300ms;
    net::HttpClient client(o);
    auto f = std::async(std::launch::async, [&] { return client.Get(Context(), req); });
    auto r = Within(f, 5s);
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().Is(Context::kDeadlineExceeded)) << r.error().message;
    EXPECT_NE(r.error().message.find("timeout"), std::string::npos) << r.error().message;
    EXPECT_EQ(r.error().Kind(), core::ErrorKind::Timeout);
  }
  {
    net::HttpClient client;
    Context ctx = Context::WithCancel(Context());
    auto f = std::async(std::launch::async, [&] { return client.Get(ctx, req); });
    std::this_thread::sleep_for(100ms);
    ctx.Cancel();
    auto r = Within(f, 5s);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(Context::kCanceled)) << r.error().message;
    EXPECT_EQ(r.error().Kind(), core::ErrorKind::Cancelled);
  }
  {
    // An already finished context sends nothing.
    net::HttpClient client;
    Context ctx = Context::WithCancel(Context());
    ctx.Cancel();
    server.ClearRequests();
    EXPECT_FALSE(client.Get(ctx, req));
    EXPECT_TRUE(server.Requests().empty());
  }
}

TEST(HttpClient, OversizedDroppedAndRefusedAnswersAreErrors) {
  FakeDomoticz server;
  server.On("type=command&param=big", FakeAnswer{200, std::string(5000, 'x'), "text/plain"});
  FakeAnswer dropped{200, std::string(20000, 'y'), "application/octet-stream"};
  dropped.dropMidway = true;
  server.On("type=command&param=drop", dropped);

  net::HttpClientOptions o;
  o.maxBodyBytes = 1000;
  net::HttpClient small(o);
  auto big = small.Get(Context(), {UrlOf(server, "type=command&param=big"), {}, {}});
  ASSERT_FALSE(big);
  EXPECT_NE(big.error().message.find("1000"), std::string::npos) << big.error().message;
  EXPECT_EQ(big.error().Kind(), core::ErrorKind::BadAnswer);

  net::HttpClient client;
  auto cut = client.Get(Context(), {UrlOf(server, "type=command&param=drop"), {}, {}});
  EXPECT_FALSE(cut);

  int closedPort = 0;
  {
    FakeDomoticz gone;
    closedPort = gone.Port();
  }
  auto refused =
      client.Get(Context(), {core::Format("http://127.0.0.1:%d/json.htm?a=b", closedPort), {}, {}});
  ASSERT_FALSE(refused);
  // Messages show the address without its query (which may carry a hashed PIN).
  EXPECT_NE(refused.error().message.find("/json.htm\""), std::string::npos)
      << refused.error().message;
  EXPECT_EQ(refused.error().message.find("a=b"), std::string::npos);
  EXPECT_EQ(refused.error().Kind(), core::ErrorKind::Unreachable);
}

TEST(HttpClient, FormPostsAnswerHeadersAndOneKeptConnection) {
  FakeDomoticz server;
  FakeAnswer withCookies{200, "{}"};
  withCookies.headers = {{"Set-Cookie", "DMZSID=none; HttpOnly"}, {"Set-Cookie", "b=2; path=/"}};
  server.Otherwise(withCookies);
  net::HttpClient client;

  net::HttpRequest req{UrlOf(server, "type=command&param=logincheck"), {{"Cookie", "a=1"}}, {}};
  auto posted = client.Post(Context(), req, {{"username", "YWRtaW4="}, {"note", "a&b=c d"}});
  ASSERT_TRUE(posted) << posted.error().message;
  const auto rec = server.Last();
  EXPECT_EQ(rec.method, "POST");
  EXPECT_EQ(rec.form,
            (std::map<std::string, std::string>{{"note", "a&b=c d"}, {"username", "YWRtaW4="}}));
  EXPECT_EQ(rec.cookie, "a=1");
  EXPECT_EQ(posted->HeaderValues("set-cookie"),
            (std::vector<std::string>{"DMZSID=none; HttpOnly", "b=2; path=/"}));
  EXPECT_EQ(posted->Header("Content-Type"), "application/json;charset=UTF-8");
  EXPECT_EQ(posted->Header("X-Missing"), "");

  // Domoticz closes the connection unless asked to keep it: every request asks, and one after
  // another they all travel on one connection (the server allows 20 a connection).
  for (int i = 0; i < 12; ++i) {
    auto r = i % 3 == 0 ? client.Post(Context(), req, {{"i", std::to_string(i)}})
                        : client.Get(Context(), req);
    ASSERT_TRUE(r) << r.error().message;
  }
  for (const auto& r : server.Requests()) {
    auto connection = r.headers.find("Connection");
    ASSERT_NE(connection, r.headers.end());
    EXPECT_EQ(connection->second, "keep-alive");
  }
  EXPECT_EQ(server.Requests().size(), 13u);
  EXPECT_EQ(server.Connections(), 1u);
}

TEST(HttpClient, ProxySettingsFromTheEnvironmentOnlyWhenAsked) {
  FakeDomoticz server;
  server.Otherwise(FakeAnswer{200, "{}"});
  int deadPort = 0;
  {
    FakeDomoticz gone;
    deadPort = gone.Port();
  }
  const std::string proxy = core::Format("http://127.0.0.1:%d", deadPort);
  const test::ScopedEnv env{
      {"http_proxy", proxy}, {"no_proxy", std::nullopt}, {"NO_PROXY", std::nullopt}};
  const net::HttpRequest req{UrlOf(server, "x=1"), {{"X-Api-Key", "k"}}, {}};

  net::HttpClient direct;
  auto r = direct.Get(Context(), req);
  net::HttpClientOptions o;
  o.proxyFromEnvironment = true;
  net::HttpClient viaEnv(o);
  auto viaProxy = viaEnv.Get(Context(), req);

  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->status, 200);
  const auto last = server.Last();
  auto key = last.headers.find("X-Api-Key");
  ASSERT_NE(key, last.headers.end());
  EXPECT_EQ(key->second, "k");
  EXPECT_FALSE(viaProxy) << "the dead proxy from the environment was not used";
}

TEST(HttpClient, AStalledRequestDoesNotHoldUpOthersOnTheSameClient) {
  FakeDomoticz server;
  server.On("type=command&param=slow", FakeAnswer{200, "{}", "application/json", 20s});
  server.On("type=command&param=fast", FakeAnswer{200, R"({"status":"OK"})"});
  net::HttpClient client;

  Context slowCtx = Context::WithCancel(Context());
  std::atomic<bool> slowDone{false};
  auto slow = std::async(std::launch::async, [&] {
    auto r = client.Get(slowCtx, {UrlOf(server, "type=command&param=slow"), {}, {}});
    slowDone = true;
    return r;
  });

  std::vector<std::future<core::Result<net::HttpResponse>>> fast;
  for (int i = 0; i < 8; ++i) {
    fast.push_back(std::async(std::launch::async, [&] {
      return client.Get(Context::WithTimeout(Context(), 10s),
                        {UrlOf(server, "type=command&param=fast"), {}, {}});
    }));
  }
  for (auto& f : fast) {
    auto r = Within(f, 15s);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->body, R"({"status":"OK"})");
  }
  EXPECT_FALSE(slowDone.load());
  slowCtx.Cancel();
  EXPECT_FALSE(Within(slow, 5s));
}
