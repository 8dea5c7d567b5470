// A small HTTP(S) client on libcurl (GET, and POST with a form), shared by the Domoticz providers
// and the update check. Safe for concurrent requests from many threads: each request runs on its
// own libcurl handle, taken from a small pool whose connection caches keep the server's
// connections open between requests (every request asks for keep-alive).
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/server_trust.h"
#include "util/context.h"
#include "util/error.h"

namespace velmo::net {

// Bytes of initialised spare capacity every response body carries after its end, so that a
// parser that reads past the end (simdjson) can work on the body in place.
inline constexpr size_t kBodyPadding = 64;

// The largest body a client accepts by default: far above a 5,000-device list (about 6 MB),
// low enough that a runaway answer cannot exhaust memory.
inline constexpr size_t kDefaultMaxBodyBytes = size_t{32} << 20;

struct HttpClientOptions {
  // Whole-request limit (connection, request, answer); zero means none.
  std::chrono::milliseconds timeout{0};
  // What the client believes of a server's certificate (net/server_trust.h). Per client, never
  // global.
  TrustSettings tls{};
  // False: never use a proxy, whatever the environment says (home servers are on the local
  // network). True: honour the usual proxy environment variables.
  bool proxyFromEnvironment = false;
  size_t maxBodyBytes = kDefaultMaxBodyBytes;
};

struct BasicAuth {
  std::string user;
  std::string password;
};

struct HttpRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  // Sent pre-emptively on the first request (servers such as Domoticz never ask for it).
  std::optional<BasicAuth> auth;
};

// One field of a multipart/form-data body.
struct FormField {
  std::string name;
  std::string value;
};

struct HttpResponse {
  long status = 0;
  std::string body;  // decoded (gzip/deflate undone), followed by kBodyPadding spare bytes
  // The answer's header lines in order, names as the server wrote them, values trimmed.
  std::vector<std::pair<std::string, std::string>> headers;

  // Every value of the header `name` (letter case ignored), in order.
  std::vector<std::string> HeaderValues(std::string_view name) const;
  // The first value of the header `name`; empty when absent.
  std::string Header(std::string_view name) const;
};

class HttpClient {
 public:
  explicit HttpClient(HttpClientOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends a GET bound to `ctx`: its deadline shortens the timeout, its cancellation aborts the
  // transfer. Transport failures (refused, unreachable, timeout, certificate rejected,
  // cancelled, body too large) are errors; any HTTP status is a response. A certificate the
  // judgement refuses (net/server_trust.h) fails with kCertificateUntrusted or, for a key other
  // than the pinned one, kCertificateChanged as the cause, the message naming both keys.
  [[nodiscard]] core::Result<HttpResponse> Get(const core::Context& ctx,
                                               const HttpRequest& request) const;
  // Sends a POST with `form` as a multipart/form-data body; otherwise as Get.
  [[nodiscard]] core::Result<HttpResponse> Post(const core::Context& ctx,
                                                const HttpRequest& request,
                                                const std::vector<FormField>& form) const;

  const HttpClientOptions& Options() const { return options_; }

 private:
  struct Pool;
  [[nodiscard]] core::Result<HttpResponse> perform(const core::Context& ctx,
                                                   const HttpRequest& request,
                                                   const std::vector<FormField>* form) const;
  HttpClientOptions options_;
  std::unique_ptr<ServerTrust> trust_;
  std::unique_ptr<Pool> pool_;
};

// The URL without its query and fragment: what error messages show, since a query may carry
// a hashed PIN.
std::string RedactURL(std::string_view url);

}  // namespace velmo::net
