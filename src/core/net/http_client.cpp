#include "net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

namespace velmo::net {

using core::Context;
using core::Error;
using core::Result;

namespace {

// How often a waiting request looks at its context, so that a cancellation ends it promptly
// even while the server is silent.
constexpr int kPollIntervalMs = 50;
constexpr size_t kMaxIdleHandles = 4;

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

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
  if (t->body->empty()) {
    // Size the buffer once when the server announces the length (the padding included).
    curl_off_t announced = -1;
    curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced > 0) {
      t->body->reserve(std::min(static_cast<size_t>(announced), t->maxBody) + kBodyPadding);
    }
  }
  if (t->body->size() + n > t->maxBody) {
    t->tooLarge = true;
    return 0;  // makes libcurl stop with a write error
  }
  t->body->append(data, n);
  return n;
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return t->ctx->Done() ? 1 : 0;
}

// One easy handle in its own multi handle: the multi handle keeps the connection cache, and
// driving it ourselves lets a request notice a cancellation within kPollIntervalMs.
struct Handle {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  Handle() : multi(curl_multi_init()), easy(curl_easy_init()) {}
  ~Handle() {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool Valid() const { return multi && easy; }
};

}  // namespace

struct HttpClient::Pool {
  std::mutex mu;
  std::vector<std::unique_ptr<Handle>> idle;

  std::unique_ptr<Handle> Take() {
    {
      std::lock_guard lock(mu);
      if (!idle.empty()) {
        auto h = std::move(idle.back());
        idle.pop_back();
        return h;
      }
    }
    return std::make_unique<Handle>();
  }
  void Give(std::unique_ptr<Handle> h) {
    std::lock_guard lock(mu);
    if (idle.size() < kMaxIdleHandles) idle.push_back(std::move(h));
  }
};

HttpClient::HttpClient(HttpClientOptions options)
    : options_(options), pool_(std::make_unique<Pool>()) {
  GlobalInit();
}

HttpClient::~HttpClient() = default;

std::string RedactURL(std::string_view url) {
  const size_t cut = url.find_first_of("?#");
  return std::string(url.substr(0, cut));
}

Result<HttpResponse> HttpClient::Get(const Context& ctx, const HttpRequest& request) const {
  const std::string shown = RedactURL(request.url);
  auto fail = [&](std::string detail) { return core::Failf("Get %q: %s", shown, detail); };
  auto failCtx = [&]() { return core::FailWrap("Get %q: %w", ctx.Err().error(), shown); };

  if (ctx.Done()) return failCtx();

  // The tighter of the client's timeout and the context's deadline bounds the whole request.
  using std::chrono::milliseconds;
  std::optional<milliseconds> limit;
  if (options_.timeout > milliseconds::zero()) limit = options_.timeout;
  bool deadlineBinds = false;
  if (auto left = ctx.Remaining()) {
    auto ms = std::chrono::ceil<milliseconds>(*left);
    if (ms <= milliseconds::zero()) return failCtx();
    if (!limit || ms <= *limit) {
      limit = ms;
      deadlineBinds = true;
    }
  }

  std::unique_ptr<Handle> h = pool_->Take();
  if (!h->Valid()) return fail("inizializzazione libcurl fallita");
  CURL* e = h->easy;
  curl_easy_reset(e);

  HttpResponse response;
  Transfer t{e, &ctx, &response.body, options_.maxBodyBytes, false};
  char errbuf[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options_.maxBodyBytes));
  if (limit) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(limit->count()));
  if (options_.skipTLSVerify) {
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  if (!options_.proxyFromEnvironment) {
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
  }
  if (request.auth) {
    // Basic only, so that the credentials go out with the first request.
    curl_easy_setopt(e, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(e, CURLOPT_USERNAME, request.auth->user.c_str());
    curl_easy_setopt(e, CURLOPT_PASSWORD, request.auth->password.c_str());
  }
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers) {
    headers = curl_slist_append(headers, (name + ": " + value).c_str());
  }
  if (headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);

  enum class Stop { None, Context } stop = Stop::None;
  CURLcode code = CURLE_OK;
  bool finished = false;
  if (curl_multi_add_handle(h->multi, e) != CURLM_OK) {
    curl_slist_free_all(headers);
    return fail("avvio della richiesta fallito");
  }
  while (!finished) {
    int running = 0;
    if (curl_multi_perform(h->multi, &running) != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      break;
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(h->multi, &left)) {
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
    if (curl_multi_poll(h->multi, nullptr, 0, kPollIntervalMs, nullptr) != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      break;
    }
  }
  curl_multi_remove_handle(h->multi, e);
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &response.status);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, nullptr);
  curl_slist_free_all(headers);
  pool_->Give(std::move(h));

  if (stop == Stop::Context || code == CURLE_ABORTED_BY_CALLBACK) return failCtx();
  if (t.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
    return core::Failf("Get %q: risposta oltre il limite di %d byte", shown, options_.maxBodyBytes);
  }
  if (code == CURLE_OPERATION_TIMEDOUT && (deadlineBinds || ctx.Expired())) {
    return core::FailWrap("Get %q: %w", Error(Context::kDeadlineExceeded), shown);
  }
  if (!finished || code != CURLE_OK) {
    std::string detail = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(code));
    if (code == CURLE_OPERATION_TIMEDOUT) detail = "timeout della richiesta superato: " + detail;
    return fail(std::move(detail));
  }
  // Initialised spare bytes after the end, for parsers that read ahead.
  const size_t n = response.body.size();
  response.body.resize(n + kBodyPadding);
  response.body.resize(n);
  return response;
}

}  // namespace velmo::net
