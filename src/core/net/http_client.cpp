/*
 * Runs each GET or POST on an easy handle inside its own multi handle, borrowed from a small pool,
 * and drives the transfer itself so that the context is looked at every kPollIntervalMs. perform
 * works out the time limit, resets the handle, turns off libcurl's certificate checks, arms the
 * handle's ServerTrust::Check on each TLS context, sets the callbacks, then loops on multi_perform
 * and multi_poll. It reads the check's verdict before the handle goes back to the pool. Transfer
 * carries the body, limit and context that WriteBody and Progress share. Errors are chosen in a
 * fixed order: cancellation, refusal, unjudged connection, size, deadline, other failures.
 */
#include "net/http_client.h"

#include <openssl/ssl.h>

#include <algorithm>
#include <mutex>

#include "net/certificate.h"
#include "net/curl_library.h"
#include "util/text.h"

namespace velmo::net {

using core::Context;
using core::Error;
using core::Result;

namespace {

// How often a waiting request looks at its context, so that a cancellation ends it promptly
// even while the server is silent.
constexpr int kPollIntervalMs = 50;
// A handle given back when this many are already idle is destroyed, closing its connections.
constexpr size_t kMaxIdleHandles = 4;

// Lives on perform's stack and reaches libcurl only through callback pointers, so it is valid only
// while the transfer runs.
struct Transfer {
  CURL* easy = nullptr;
  const Context* ctx = nullptr;
  std::string* body = nullptr;
  size_t maxBody = 0;
  bool tooLarge = false;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // Only the first chunk reserves. The cap keeps a false Content-Length from reserving too much:
  // 100 MB announced with the 32 MiB default reserves 32 MiB plus 64.
  if (t->body->empty()) {
    // Size the buffer once when the server announces the length (the padding included).
    curl_off_t announced = -1;
    Curl().easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced > 0) {
      t->body->reserve(std::min(static_cast<size_t>(announced), t->maxBody) + kBodyPadding);
    }
  }
  // The total is checked before appending: with maxBody 1000, 990 bytes held and a 20-byte chunk,
  // 1010 exceeds the limit, nothing is kept, and tooLarge tells perform that the write error was
  // the size limit.
  if (t->body->size() + n > t->maxBody) {
    t->tooLarge = true;
    return 0;  // makes libcurl stop with a write error
  }
  t->body->append(data, n);
  return n;
}

// Keeps the header lines of the final answer only (a 100 Continue comes with its own status line).
size_t WriteHeader(char* data, size_t size, size_t count, void* user) {
  // The response's header vector, registered through CURLOPT_HEADERDATA.
  auto* headers = static_cast<std::vector<std::pair<std::string, std::string>>*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
    line.remove_suffix(1);
  // Each status line starts a new header block, so earlier blocks are dropped and only the last
  // one remains.
  if (line.starts_with("HTTP/")) {
    headers->clear();
    return n;
  }
  // Lines without a colon, among them the blank line that ends the block, are skipped.
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
    value.remove_prefix(1);
  headers->emplace_back(std::string(line.substr(0, colon)), std::string(value));
  return n;
}

// Connection and TLS setup failures count as Unreachable, truncated or malformed answers as
// BadAnswer, and any unlisted code as Other.
core::ErrorKind KindOf(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      return core::ErrorKind::Unreachable;
    case CURLE_OPERATION_TIMEDOUT:
      return core::ErrorKind::Timeout;
    case CURLE_PARTIAL_FILE:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
      return core::ErrorKind::BadAnswer;
    default:
      return core::ErrorKind::Other;
  }
}

// Arms the judgement on each TLS context libcurl makes (one per new connection).
CURLcode ArmCheck(CURL*, void* sslctx, void* check) {
  // A failed Arm makes libcurl drop the connection with CURLE_SSL_CACERT_BADFILE (Unreachable in
  // KindOf) instead of connecting without a judgement.
  auto armed = static_cast<ServerTrust::Check*>(check)->Arm(static_cast<SSL_CTX*>(sslctx));
  return armed ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

// The URL's scheme and host (without brackets), as libcurl reads them.
struct Target {
  std::string scheme;
  std::string host;
};
// Both fields stay empty when libcurl cannot parse the URL; perform then treats the request as not
// https.
Target TargetOf(const std::string& url) {
  Target t;
  CURLU* parsed = Curl().url();
  if (!parsed) return t;
  if (Curl().url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* part = nullptr;
    if (Curl().url_get(parsed, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) t.scheme = part;
    Curl().free(part);
    part = nullptr;
    if (Curl().url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK) t.host = part;
    Curl().free(part);
  }
  Curl().url_cleanup(parsed);
  // IPv6 hosts come back bracketed: "[fe80::1]" becomes "fe80::1", the form the certificate's
  // names are compared with.
  if (t.host.starts_with("[") && t.host.ends_with("]"))
    t.host = t.host.substr(1, t.host.size() - 2);
  return t;
}

// A nonzero return makes libcurl abort with CURLE_ABORTED_BY_CALLBACK, which perform reports as
// the context's error; this catches a cancellation during multi_perform.
int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return t->ctx->Done() ? 1 : 0;
}

// One easy handle in its own multi handle: the multi handle keeps the connection cache, and
// driving it ourselves lets a request notice a cancellation within kPollIntervalMs. The check
// armed on its connections lives as long as they do.
struct Handle {
  // Kept on the heap so the address handed to libcurl as CURLOPT_SSL_CTX_DATA stays fixed for as
  // long as the handle's connections live.
  std::unique_ptr<ServerTrust::Check> check;
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  explicit Handle(const ServerTrust& trust)
      : check(std::make_unique<ServerTrust::Check>(trust)),
        multi(Curl().multi_init()),
        easy(Curl().easy_init()) {}
  ~Handle() {
    if (easy) Curl().easy_cleanup(easy);
    if (multi) Curl().multi_cleanup(multi);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  // Either init may return null; perform drops such a handle instead of pooling it.
  bool Valid() const { return multi && easy; }
};

}  // namespace

// Take pops the handle given back last and builds a new one outside the lock when none is idle, so
// construction never holds the mutex.
struct HttpClient::Pool {
  std::mutex mu;
  std::vector<std::unique_ptr<Handle>> idle;

  std::unique_ptr<Handle> Take(const ServerTrust& trust) {
    {
      std::lock_guard lock(mu);
      if (!idle.empty()) {
        auto h = std::move(idle.back());
        idle.pop_back();
        return h;
      }
    }
    // Every handle of a client is built from its own trust_, so any pooled check judges by this
    // client's settings.
    return std::make_unique<Handle>(trust);
  }
  void Give(std::unique_ptr<Handle> h) {
    std::lock_guard lock(mu);
    if (idle.size() < kMaxIdleHandles) idle.push_back(std::move(h));
  }
};

// trust_ reads options_.tls, which is initialised first because options_ is declared first.
HttpClient::HttpClient(HttpClientOptions options)
    : options_(options),
      trust_(std::make_unique<ServerTrust>(options_.tls)),
      pool_(std::make_unique<Pool>()) {}

HttpClient::~HttpClient() = default;

std::string RedactURL(std::string_view url) {
  const size_t cut = url.find_first_of("?#");
  return std::string(url.substr(0, cut));
}

std::vector<std::string> HttpResponse::HeaderValues(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [n, v] : headers) {
    if (core::EqualFold(n, name)) values.push_back(v);
  }
  return values;
}

std::string HttpResponse::Header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (core::EqualFold(n, name)) return v;
  }
  return {};
}

Result<HttpResponse> HttpClient::Get(const Context& ctx, const HttpRequest& request) const {
  return perform(ctx, request, nullptr);
}

Result<HttpResponse> HttpClient::Post(const Context& ctx, const HttpRequest& request,
                                      const std::vector<FormField>& form) const {
  return perform(ctx, request, &form);
}

Result<HttpResponse> HttpClient::perform(const Context& ctx, const HttpRequest& request,
                                         const std::vector<FormField>* form) const {
  const std::string shown = RedactURL(request.url);
  const char* verb = form ? "Post" : "Get";
  auto fail = [&](std::string detail, core::ErrorKind kind = core::ErrorKind::Other) {
    return std::unexpected(Error(core::Format("%s %q: %s", verb, shown, detail)).WithKind(kind));
  };
  // The context's own cause decides the kind: its deadline message gives Timeout, any other cause
  // Cancelled.
  auto failCtx = [&]() {
    const Error cause = ctx.Err().error();
    const auto kind = cause.message == Context::kDeadlineExceeded ? core::ErrorKind::Timeout
                                                                  : core::ErrorKind::Cancelled;
    return std::unexpected(core::Wrap("%s %q: %w", cause, verb, shown).WithKind(kind));
  };

  if (ctx.Done()) return failCtx();
  if (auto opened = OpenCurl(); !opened) return fail(opened.error().message);

  // The tighter of the client's timeout and the context's deadline bounds the whole request.
  using std::chrono::milliseconds;
  // With a 10 s client timeout and 3.2 s left on the context, the limit is 3200 ms and
  // deadlineBinds is true; with 12 s left the client's 10 s stays and a timeout counts as the
  // client's own.
  std::optional<milliseconds> limit;
  if (options_.timeout > milliseconds::zero()) limit = options_.timeout;
  bool deadlineBinds = false;
  if (auto left = ctx.Remaining()) {
    auto ms = std::chrono::ceil<milliseconds>(*left);
    // Rounding up turns any time left into at least 1 ms, so this fires only once the deadline has
    // passed.
    if (ms <= milliseconds::zero()) return failCtx();
    if (!limit || ms <= *limit) {
      limit = ms;
      deadlineBinds = true;
    }
  }

  std::unique_ptr<Handle> h = pool_->Take(*trust_);
  if (!h->Valid()) return fail("inizializzazione libcurl fallita");
  CURL* e = h->easy;
  // Clears every option of the handle's previous request, including pointers into that call's
  // stack; the connection cache in the multi handle is kept.
  Curl().easy_reset(e);

  // libcurl's own checks stay off: every TLS context gets the judgement that the push socket
  // makes too, and no session is resumed, so that each new connection shows its certificate.
  const Target target = TargetOf(request.url);
  const bool secure = core::EqualFold(target.scheme, "https");
  ServerTrust::Check& check = *h->check;
  // Names the host the next Verify judges against; it must be set before the handshake, which
  // happens inside multi_perform.
  check.Expect(target.host);
  Curl().easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 0L);
  Curl().easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
  Curl().easy_setopt(e, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  const bool armed = Curl().easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, ArmCheck) == CURLE_OK &&
                     Curl().easy_setopt(e, CURLOPT_SSL_CTX_DATA, &check) == CURLE_OK;
  // Without the TLS context callback an https request would connect with no judgement, so it is
  // refused; plain http goes on.
  if (secure && !armed) {
    pool_->Give(std::move(h));
    return std::unexpected(
        core::Wrap("%s %q: %w (libcurl senza OpenSSL)", Error(kCertificateUntrusted), verb, shown)
            .WithKind(core::ErrorKind::Unreachable));
  }

  HttpResponse response;
  // Points into response, so response must stay in place until the transfer ends.
  Transfer t{e, &ctx, &response.body, options_.maxBodyBytes, false};
  char errbuf[CURL_ERROR_SIZE] = {};

  Curl().easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_mime* mime = nullptr;
  if (form) {
    mime = Curl().mime_init(e);
    for (const FormField& f : *form) {
      curl_mimepart* part = Curl().mime_addpart(mime);
      Curl().mime_name(part, f.name.c_str());
      Curl().mime_data(part, f.value.data(), f.value.size());
    }
    Curl().easy_setopt(e, CURLOPT_MIMEPOST, mime);
  } else {
    Curl().easy_setopt(e, CURLOPT_HTTPGET, 1L);
  }
  Curl().easy_setopt(e, CURLOPT_HEADERFUNCTION, WriteHeader);
  Curl().easy_setopt(e, CURLOPT_HEADERDATA, &response.headers);
  Curl().easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  Curl().easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  Curl().easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
  Curl().easy_setopt(e, CURLOPT_WRITEFUNCTION, WriteBody);
  Curl().easy_setopt(e, CURLOPT_WRITEDATA, &t);
  Curl().easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  Curl().easy_setopt(e, CURLOPT_XFERINFOFUNCTION, Progress);
  Curl().easy_setopt(e, CURLOPT_XFERINFODATA, &t);
  // An empty string offers every encoding libcurl supports and has it decode the body before
  // WriteBody sees it.
  Curl().easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  // Lets libcurl refuse an announced body over the limit with CURLE_FILESIZE_EXCEEDED; WriteBody
  // still guards bodies of unannounced length.
  Curl().easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options_.maxBodyBytes));
  if (limit) Curl().easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(limit->count()));
  if (!options_.proxyFromEnvironment) {
    // An empty proxy and a "*" no-proxy list override any proxy environment variables.
    Curl().easy_setopt(e, CURLOPT_PROXY, "");
    Curl().easy_setopt(e, CURLOPT_NOPROXY, "*");
  }
  if (request.auth) {
    // Basic only, so that the credentials go out with the first request.
    Curl().easy_setopt(e, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    Curl().easy_setopt(e, CURLOPT_USERNAME, request.auth->user.c_str());
    Curl().easy_setopt(e, CURLOPT_PASSWORD, request.auth->password.c_str());
  }
  // Domoticz closes the connection after every answer unless asked to keep it; no Expect, so
  // that a form goes out without waiting for a 100 Continue.
  curl_slist* headers = Curl().slist_append(nullptr, "Connection: keep-alive");
  headers = Curl().slist_append(headers, "Expect:");
  for (const auto& [name, value] : request.headers) {
    headers = Curl().slist_append(headers, (name + ": " + value).c_str());
  }
  Curl().easy_setopt(e, CURLOPT_HTTPHEADER, headers);

  enum class Stop { None, Context } stop = Stop::None;
  CURLcode code = CURLE_OK;
  bool finished = false;
  // Nothing started, so the header list and form are freed here and the handle is dropped with h.
  if (Curl().multi_add_handle(h->multi, e) != CURLM_OK) {
    Curl().slist_free_all(headers);
    Curl().mime_free(mime);
    return fail("avvio della richiesta fallito");
  }
  // Each turn lets libcurl progress, collects its completion, stops on cancellation, then waits up
  // to kPollIntervalMs for socket activity; a multi error is recorded as CURLE_FAILED_INIT.
  while (!finished) {
    int running = 0;
    if (Curl().multi_perform(h->multi, &running) != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      break;
    }
    int left = 0;
    // Drains every queued message; only the DONE for this easy handle ends the loop.
    while (CURLMsg* msg = Curl().multi_info_read(h->multi, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) {
        code = msg->data.result;
        finished = true;
      }
    }
    if (finished) break;
    if (ctx.Done()) {
      stop = Stop::Context;
      break;
    }
    if (Curl().multi_poll(h->multi, nullptr, 0, kPollIntervalMs, nullptr) != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      break;
    }
  }
  // Detaching leaves the connection in the multi handle's cache for the next request on this
  // Handle.
  Curl().multi_remove_handle(h->multi, e);
  Curl().easy_getinfo(e, CURLINFO_RESPONSE_CODE, &response.status);
  long connects = 0;
  // Counts the new connections this transfer opened; zero means a cached connection was reused and
  // no handshake ran, which the unjudged test below allows for.
  Curl().easy_getinfo(e, CURLINFO_NUM_CONNECTS, &connects);
  // Read before the handle (and its check) goes back to the pool, where another request may take
  // it at once.
  const std::optional<Error> refusal = check.Refusal();
  const bool judged = check.Judged();
  // errbuf and the form die with this call, so the handle must stop pointing at them before it is
  // pooled.
  Curl().easy_setopt(e, CURLOPT_ERRORBUFFER, nullptr);
  Curl().easy_setopt(e, CURLOPT_MIMEPOST, nullptr);
  Curl().slist_free_all(headers);
  Curl().mime_free(mime);
  pool_->Give(std::move(h));

  // Cancellation wins over every other failure seen in the same transfer.
  if (stop == Stop::Context || code == CURLE_ABORTED_BY_CALLBACK) return failCtx();
  // Verify's refusal wins over libcurl's code, which for that case is only a generic TLS failure.
  if (refusal) {
    return std::unexpected(
        core::Wrap("%s %q: %w", *refusal, verb, shown).WithKind(core::ErrorKind::Unreachable));
  }
  if (secure && code == CURLE_OK && connects > 0 && !judged) {
    // A connection whose certificate nobody judged is not used, whatever the reason.
    return std::unexpected(
        core::Wrap("%s %q: %w (non verificato)", Error(kCertificateUntrusted), verb, shown)
            .WithKind(core::ErrorKind::Unreachable));
  }
  // tooLarge covers bodies cut short by WriteBody, CURLE_FILESIZE_EXCEEDED those refused by their
  // announced size.
  if (t.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
    return fail(core::Format("risposta oltre il limite di %d byte", options_.maxBodyBytes),
                core::ErrorKind::BadAnswer);
  }
  // A libcurl timeout counts as the context's deadline when the deadline set the limit or has
  // already passed.
  if (code == CURLE_OPERATION_TIMEDOUT && (deadlineBinds || ctx.Expired())) {
    return std::unexpected(core::Wrap("%s %q: %w", Error(Context::kDeadlineExceeded), verb, shown)
                               .WithKind(core::ErrorKind::Timeout));
  }
  if (code == CURLE_PEER_FAILED_VERIFICATION) {
    const std::string detail = errbuf[0] ? std::string(errbuf) : Curl().easy_strerror(code);
    return std::unexpected(
        core::Wrap("%s %q: %w (%s)", Error(kCertificateUntrusted), verb, shown, detail)
            .WithKind(core::ErrorKind::Unreachable));
  }
  // Not finished here means the loop broke on a multi error with code set to CURLE_FAILED_INIT.
  if (!finished || code != CURLE_OK) {
    std::string detail = errbuf[0] ? std::string(errbuf) : std::string(Curl().easy_strerror(code));
    if (code == CURLE_OPERATION_TIMEDOUT) detail = "timeout della richiesta superato: " + detail;
    return fail(std::move(detail), KindOf(code));
  }
  // Initialised spare bytes after the end, for parsers that read ahead.
  const size_t n = response.body.size();
  // Growing writes kBodyPadding zero bytes past the end and shrinking restores the size, leaving
  // them in the capacity: 500 bytes become 564, then 500.
  response.body.resize(n + kBodyPadding);
  response.body.resize(n);
  return response;
}

}  // namespace velmo::net
