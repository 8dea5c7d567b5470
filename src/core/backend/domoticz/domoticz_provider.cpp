/*
 * Talks to one Domoticz server over its json.htm interface: it builds request URLs, authenticates
 * each request, checks the answer's status envelope and decodes device, version and energy answers
 * into the shared models. Authentication state (the way in use, the session cookie, a generation
 * counter, a sticky refusal flag and the known version) lives under authMu_, while loginMu_ lets
 * only one login run at a time and reportMu_ orders the login-way notifications. Every query goes
 * exchange → send → sendOnce, and sendOnce may log in and retry once in between. Connect clears a
 * previous refusal and probes with getversion; Disconnect drops the session and asks the server to
 * end it.
 */
#include "backend/domoticz/domoticz_provider.h"

#include "backend/domoticz/push.h"

#include "backend/domoticz/answer.h"
#include "backend/domoticz/device_decoding.h"
#include "backend/domoticz/energy_dashboard.h"
#include "config/app_config.h"
#include "util/text.h"

namespace velmo::domoticz {

using core::Context;
using core::Device;
using core::Result;
using json::element_type;

namespace {

// A zero timeout becomes kDefaultTimeoutSec (10); any other value, negative included, is kept here
// and clamped later by ClientOptionsFor.
Config Normalised(Config c) {
  if (c.Timeout == 0) c.Timeout = kDefaultTimeoutSec;
  return c;
}

net::HttpClientOptions ClientOptionsFor(const Config& c) {
  net::HttpClientOptions o;
  // A negative Timeout is clamped to zero seconds rather than passed on.
  o.timeout = std::chrono::seconds(c.Timeout > 0 ? c.Timeout : 0);
  o.tls = TrustFor(c);
  o.proxyFromEnvironment = false;  // home servers sit on the local network: never a proxy
  return o;
}

// Built once and shared; callers copy it before adding keys such as "lastupdate" or "favorite".
// "used"=true and plan 0 ask for every used device regardless of room.
const net::QueryParams& AllDevicesParams() {
  static const net::QueryParams params{{"type", "command"},  {"param", "getdevices"},
                                       {"filter", "all"},    {"used", "true"},
                                       {"order", "[Order]"}, {"plan", "0"}};
  return params;
}

}  // namespace

// Only an object whose "status" is the text "ERR" or "ERROR" fails; any other shape passes, so
// callers still decode it. {"status":"ERROR","message":"x"} gives "domoticz ha risposto con ERR:
// x"; an empty or non-text message leaves the suffix off.
Result<> checkStatus(const json::element& root) {
  if (root.type() != element_type::OBJECT) return {};
  auto obj = json::ObjectOf(root);
  auto st = json::Find(obj, "status");
  if (!st || st->type() != element_type::STRING) return {};
  const std::string_view status = st->get_string().value_unsafe();
  if (status != "ERR" && status != "ERROR") return {};
  std::string message = "domoticz ha risposto con ERR";
  if (auto m = json::Find(obj, "message"); m && m->type() == element_type::STRING) {
    const std::string_view text = m->get_string().value_unsafe();
    if (!text.empty()) {
      message += ": ";
      message += text;
    }
  }
  return core::Fail(std::move(message));
}

DomoticzProvider::DomoticzProvider(Config config)
    : config_(Normalised(std::move(config))), client_(ClientOptionsFor(config_)) {
  // With no user name no login is ever attempted, so the configured way is ignored.
  way_ = config_.Username.empty() ? LoginWay::None : config_.Login;
  // The owner already holds the configured way; without a user name it learns that none is used.
  reported_ = config_.Login;
}

net::TrustSettings TrustFor(const Config& c) {
  return net::TrustSettings{.skipVerify = c.SkipTLSVerify, .pinnedKey = c.PinnedPublicKey};
}

std::shared_ptr<DomoticzProvider> NewProvider(Config config) {
  return std::make_shared<DomoticzProvider>(std::move(config));
}

// Copies the entry as it is; a zero Timeout is replaced only when the provider normalises the
// config.
Config ConfigFromEntry(const config::BackendEntry& e) {
  Config c;
  c.Host = e.Host;
  c.Port = e.Port;
  c.Username = e.Username;
  c.Password = e.Password;
  c.SSL = e.SSL;
  c.SkipTLSVerify = e.SkipTLSVerify;
  c.PinnedPublicKey = e.PinnedPublicKey;
  c.Timeout = e.Timeout;
  c.Login = e.Login;
  return c;
}

std::shared_ptr<DomoticzProvider> NewProvider(const config::BackendEntry& entry) {
  return NewProvider(ConfigFromEntry(entry));
}

namespace {

constexpr const char* kLoginRefused =
    "il server non ha accettato le credenziali (utente o password)";
constexpr std::string_view kCookieName = "DMZSID";
// Logging out is a courtesy to the server: it must not hold up closing or switching backends.
constexpr auto kLogoutTimeout = std::chrono::seconds(2);

// getversion needs no login, so a wrong password still gets "OK"; but only a request the server
// accepted carries the version. Without this check a connection test would report success and
// every later request would fail with 401.
bool acceptsLogin(json::element root) {
  // Only an "OK" object without "version" counts as a refusal; a non-object or another status is
  // left for checkStatus and the decoders to judge.
  if (root.type() != json::element_type::OBJECT) return true;
  const auto obj = json::ObjectOf(root);
  const auto status = json::Find(obj, "status");
  if (!status || status->type() != json::element_type::STRING ||
      std::string_view(*status) != "OK") {
    return true;
  }
  return json::Find(obj, "version").has_value();
}

bool isJson(const net::HttpResponse& r) {
  // Any Content-Type that contains "json" counts, e.g. "application/json;charset=UTF-8".
  return r.Header("Content-Type").find("json") != std::string::npos;
}

// A rights failure (logged in, not allowed) comes as JSON; a refused login as the HTML page.
core::Error httpError(const net::HttpResponse& r) {
  core::Error e(core::Format("errore HTTP %d da Domoticz", r.status));
  // 401 without JSON gives LoginRefused; a JSON 401 or any 403 gives Forbidden; every other status
  // keeps the error's default kind.
  if (r.status == 401 || r.status == 403) {
    e.kind =
        r.status == 401 && !isJson(r) ? core::ErrorKind::LoginRefused : core::ErrorKind::Forbidden;
  }
  return e;
}

// True when the server did not take the credentials the request carried: the 401 page, or a
// getversion answer without the version (getversion answers everyone).
bool credentialsRefused(const net::HttpResponse& r, bool isVersion) {
  // A 401 counts as a refusal only when it is the HTML login page; a JSON 401 is a rights failure
  // and is returned to the caller.
  if (r.status == 401) return !isJson(r);
  if (!isVersion || r.status != 200) return false;
  // Parses a copy, so r.body reaches the caller exactly as received; a body that does not parse
  // counts as accepted.
  std::string body = r.body;
  json::Parser parser;
  auto root = parser.Parse(body);
  return root && !acceptsLogin(*root);
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

// The value of a DMZSID cookie the answer sets ("none" included); empty when it sets none.
std::string setCookieValue(const net::HttpResponse& r) {
  // Every Set-Cookie header is scanned and the last DMZSID one wins. Attributes after ';' are
  // dropped and lines without '=' are skipped: "DMZSID = abc; path=/" gives "abc".
  std::string value;
  for (const std::string& line : r.HeaderValues("Set-Cookie")) {
    std::string_view pair = std::string_view(line).substr(0, line.find(';'));
    const size_t eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view name = trimmed(pair.substr(0, eq));
    if (name == kCookieName) value = std::string(trimmed(pair.substr(eq + 1)));
  }
  return value;
}

}  // namespace

std::string DomoticzProvider::urlFor(const net::QueryParams& params) const {
  return core::Format("%s://%s:%d/json.htm?%s", config_.SSL ? "https" : "http", config_.Host,
                      config_.Port, net::EncodeQuery(params));
}

std::string DomoticzProvider::SessionCookie() const {
  std::lock_guard lock(authMu_);
  return cookie_;
}

LoginWay DomoticzProvider::LoginMethod() const {
  std::lock_guard lock(authMu_);
  // A missing user name always reports None, whatever way_ holds.
  return config_.Username.empty() ? LoginWay::None : way_;
}

void DomoticzProvider::SetLoginWayObserver(std::function<void(LoginWay)> observer) {
  std::lock_guard lock(reportMu_);
  wayObserver_ = std::move(observer);
}

void DomoticzProvider::reportWay() const {
  // Holding reportMu_ across the compare, update and call keeps two requests from reporting the
  // same change twice or in the wrong order; LoginMethod takes authMu_ inside it.
  std::lock_guard order(reportMu_);
  const LoginWay now = LoginMethod();
  if (now == reported_) return;
  reported_ = now;
  if (wayObserver_) wayObserver_(now);
}

void DomoticzProvider::keepCookie(const net::HttpResponse& response,
                                  const std::string& sentCookie) const {
  // Parsing happens outside authMu_; only answers that set DMZSID change state.
  const std::string value = setCookieValue(response);
  if (value.empty()) return;
  std::lock_guard lock(authMu_);
  if (value == "none") {
    // The server ended the session this request used; a newer one stays.
    if (!sentCookie.empty() && cookie_ == sentCookie) cookie_.clear();
    return;
  }
  // Only a session in use is renewed; a cookie on an answer to Basic changes nothing.
  if (way_ != LoginWay::Session) return;
  const std::string cookie = std::string(kCookieName) + "=" + value;
  if (cookie == cookie_) return;
  cookie_ = cookie;
  // A new cookie bumps generation_, so a request that read the old state and then calls login
  // finds the generation moved and retries with this cookie instead of logging in again.
  ++generation_;
}

// Callers pass the generation they read with the cookie. If it has moved by the time loginMu_ is
// held, another request already logged in (or was refused), and the caller just loops to pick up
// the new state. refused_ stays set until Connect clears it.
Result<> DomoticzProvider::login(const Context& ctx, uint64_t seenGeneration) const {
  std::lock_guard serial(loginMu_);
  {
    std::lock_guard lock(authMu_);
    if (refused_) return core::Fail(core::ErrorKind::LoginRefused, kLoginRefused);
    if (generation_ != seenGeneration) return {};  // another request logged in meanwhile
  }
  net::HttpRequest request;
  request.url = urlFor({{"type", "command"}, {"param", "logincheck"}});
  // The fields as the server's own login page sends them.
  auto response = client_.Post(ctx, request,
                               {{"username", core::EncodeBase64(config_.Username)},
                                {"password", md5Pin(config_.Password)},
                                {"rememberme", "true"}});
  // A transport failure changes no authentication state, so the next request may try to log in
  // again.
  if (!response) return std::unexpected(std::move(response.error()));
  if (response->status != 200) {
    core::Error e = httpError(*response);
    // Only the HTML 401 marks the credentials as refused; other statuses fail this login but leave
    // a later one possible.
    if (e.kind == core::ErrorKind::LoginRefused) {
      std::lock_guard lock(authMu_);
      refused_ = true;
      way_ = LoginWay::None;  // the next attempt tries the order again
      ++generation_;
    }
    return std::unexpected(std::move(e));
  }
  json::Parser parser;
  auto root = parser.Parse(response->body);
  if (!root) {
    return failBadAnswer("errore parsing risposta Domoticz: %w", root.error());
  }
  std::string_view status;
  if (root->type() == element_type::OBJECT) {
    if (auto st = json::Find(json::ObjectOf(*root), "status");
        st && st->type() == element_type::STRING) {
      status = st->get_string().value_unsafe();
    }
  }
  const std::string value = setCookieValue(*response);
  std::lock_guard lock(authMu_);
  // Bumped for every parsed answer, refused or not, so requests waiting on loginMu_ with the old
  // generation do not each repeat the login.
  ++generation_;
  if (status != "OK") {
    refused_ = true;
    way_ = LoginWay::None;  // the next attempt tries the order again
    return core::Fail(core::ErrorKind::LoginRefused, kLoginRefused);
  }
  // The status was OK but no session was set: this fails as a bad answer without marking a refusal
  // or changing the way.
  if (value.empty() || value == "none") {
    return core::Fail(core::ErrorKind::BadAnswer, "login riuscito ma senza cookie di sessione");
  }
  cookie_ = std::string(kCookieName) + "=" + value;
  way_ = LoginWay::Session;
  return {};
}

// The way is reported even when the request failed, since a refused login may already have reset
// it to None.
Result<net::HttpResponse> DomoticzProvider::send(const Context& ctx,
                                                 const net::QueryParams& params) const {
  auto response = sendOnce(ctx, params);
  reportWay();
  return response;
}

Result<net::HttpResponse> DomoticzProvider::sendOnce(const Context& ctx,
                                                     const net::QueryParams& params) const {
  net::HttpRequest request;
  request.url = urlFor(params);
  // Without a user name a single plain GET is sent, with no retry and no login.
  if (config_.Username.empty()) return client_.Get(ctx, request);

  const auto param = params.find("param");
  const bool isVersion = param != params.end() && param->second == "getversion";
  bool loggedIn = false;  // at most one login for each request
  // Each pass reads the state afresh. A None way first tries Basic, a 200 answer promotes it to
  // Basic, and a refusal falls back to one session login. Example: Basic gets the 401 page → login
  // sets Session and a cookie → the next pass sends the cookie and returns its answer.
  for (;;) {
    LoginWay way;
    std::string cookie;
    uint64_t generation;
    {
      std::lock_guard lock(authMu_);
      way = way_;
      cookie = cookie_;
      generation = generation_;
    }
    // After a logout or a "none" cookie the session way is kept with no cookie, so a login comes
    // before the request instead of after a refusal.
    if (way == LoginWay::Session && cookie.empty() && !loggedIn) {
      // Sessions work here but none is held (logged out, or ended by the server).
      if (auto l = login(ctx, generation); !l) return std::unexpected(std::move(l.error()));
      loggedIn = true;
      continue;
    }
    net::HttpRequest attempt = request;
    if (way == LoginWay::Session) {
      if (!cookie.empty()) attempt.headers.emplace_back("Cookie", cookie);
    } else {
      attempt.auth = net::BasicAuth{config_.Username, config_.Password};
    }
    auto response = client_.Get(ctx, attempt);
    if (!response) return response;
    keepCookie(*response, cookie);
    if (!credentialsRefused(*response, isVersion)) {
      if (way == LoginWay::None && response->status == 200) {
        std::lock_guard lock(authMu_);
        // Checked again under the lock so a Session way set by a concurrent login is not
        // overwritten with Basic.
        if (way_ == LoginWay::None) way_ = LoginWay::Basic;
      }
      return response;
    }
    if (loggedIn) return response;  // refused right after a login: the caller reports it
    if (auto l = login(ctx, generation); !l) return std::unexpected(std::move(l.error()));
    loggedIn = true;
  }
}

// A non-200 status or an ERR envelope fails here. A body that does not parse does not: the parse
// error stays in answer.root with kind BadAnswer, so makeRequest can still return the raw body and
// each decoder reports it its own way.
Result<Answer> DomoticzProvider::exchange(const Context& ctx,
                                          const net::QueryParams& params) const {
  auto response = send(ctx, params);
  if (!response) return std::unexpected(std::move(response.error()));
  if (response->status != 200) return std::unexpected(httpError(*response));

  Answer answer{std::move(response->body), json::Parser(), core::Fail("")};
  // The root is parsed from the body held in the same Answer, so its texts stay valid as long as
  // the Answer does.
  answer.root = answer.parser.Parse(answer.body);
  if (answer.root) {
    if (auto r = checkStatus(*answer.root); !r) return std::unexpected(std::move(r.error()));
  } else {
    answer.root.error().kind = core::ErrorKind::BadAnswer;
  }
  return answer;
}

Result<std::string> DomoticzProvider::makeRequest(const Context& ctx,
                                                  const net::QueryParams& params) const {
  auto answer = exchange(ctx, params);
  if (!answer) return std::unexpected(std::move(answer.error()));
  return std::move(answer->body);
}

Result<> DomoticzProvider::Connect(const Context& ctx) {
  {
    // A new attempt may log in again, even after a refusal.
    std::lock_guard lock(authMu_);
    refused_ = false;
  }
  // For getversion, sendOnce already logs in once when the version is missing; this check catches
  // an answer that still lacks it afterwards.
  auto r = exchange(ctx, {{"type", "command"}, {"param", "getversion"}});
  if (r && r->root && !acceptsLogin(*r->root)) {
    r = core::Fail(core::ErrorKind::LoginRefused, kLoginRefused);
  }
  if (!r) {
    connected_ = false;
    return core::FailWrap("connessione a Domoticz fallita: %w", std::move(r.error()));
  }
  // Kept for whoever describes the server; an answer without a readable one leaves it unknown.
  std::string_view version;
  // A missing or non-text version is ignored, so the connection still succeeds and KnownVersion
  // gives empty text.
  if (r->root) (void)readTextFields(*r->root, "getversion", {{"version", &version}});
  {
    std::lock_guard lock(authMu_);
    version_ = version;
  }
  connected_ = true;
  return {};
}

std::string DomoticzProvider::KnownVersion() const {
  std::lock_guard lock(authMu_);
  return version_;
}

Result<> DomoticzProvider::Disconnect() {
  connected_ = false;
  std::string cookie;
  {
    std::lock_guard lock(authMu_);
    // The cookie is taken out under the lock, so concurrent requests stop using this session
    // before the logout is sent; way_ stays Session, so the next request logs in again.
    cookie = std::exchange(cookie_, {});
  }
  if (!cookie.empty()) {
    net::HttpRequest request;
    request.url = urlFor({{"type", "command"}, {"param", "dologout"}});
    request.headers.emplace_back("Cookie", cookie);
    (void)client_.Get(Context::WithTimeout(Context::Background(), kLogoutTimeout), request);
  }
  return {};
}

Result<std::string> DomoticzProvider::ServerVersion(const Context& ctx) const {
  // Returns the raw getversion body, not only the version text.
  return makeRequest(ctx, {{"type", "command"}, {"param", "getversion"}});
}

Result<std::vector<Device>> DomoticzProvider::fetchDevices(const Context& ctx,
                                                           const net::QueryParams& params,
                                                           int64_t* actTime) const {
  auto answer = exchange(ctx, params);
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (!answer->root) {
    return failBadAnswer("errore parsing risposta Domoticz: %w", answer->root.error());
  }
  auto devices = decodeDeviceList(*answer->root);
  if (!devices) {
    return failBadAnswer("errore parsing risposta Domoticz: %w", devices.error());
  }
  // ActTime may arrive as a signed or unsigned integer; absent or of any other kind, it reads as
  // 0.
  if (actTime) {
    *actTime = 0;
    if (answer->root->type() == element_type::OBJECT) {
      if (auto t = json::Find(json::ObjectOf(*answer->root), "ActTime")) {
        if (t->type() == element_type::INT64) *actTime = t->get_int64().value_unsafe();
        if (t->type() == element_type::UINT64) {
          *actTime = static_cast<int64_t>(t->get_uint64().value_unsafe());
        }
      }
    }
  }
  return devices;
}

Result<std::vector<Device>> DomoticzProvider::GetDevices(const Context& ctx) {
  return fetchDevices(ctx, AllDevicesParams());
}

std::unique_ptr<core::PushSubscription> DomoticzProvider::Watch(core::PushHandler handler) {
  // The channel asks for the cookie on each connection, so a new login's session is used.
  return std::make_unique<PushChannel>(
      PushSettingsFrom(config_), [this] { return SessionCookie(); }, std::move(handler));
}

Result<core::DeviceChanges> DomoticzProvider::GetDeviceChanges(const Context& ctx, int64_t since) {
  // Scenes and groups come in the same list, so the server's lastupdate covers them too.
  net::QueryParams params = AllDevicesParams();
  // A since of zero or less asks for the full list; the answer's ActTime in serverTime is what the
  // next call passes as since.
  if (since > 0) params.emplace("lastupdate", std::to_string(since));
  core::DeviceChanges changes;
  auto devices = fetchDevices(ctx, params, &changes.serverTime);
  if (!devices) return std::unexpected(std::move(devices.error()));
  changes.devices = std::move(*devices);
  return changes;
}

Result<std::vector<Device>> DomoticzProvider::GetFavoriteDevices(const Context& ctx) {
  net::QueryParams params = AllDevicesParams();
  params.emplace("favorite", "1");
  return fetchDevices(ctx, params);
}

Result<std::vector<Device>> DomoticzProvider::GetDevicesByRoom(const Context& ctx,
                                                               const std::string& room) {
  auto all = GetDevices(ctx);
  if (!all) return all;
  // Filtered on the client after a full fetch; the server is not asked by room.
  std::erase_if(*all, [&](const Device& d) { return d.Room != room; });
  return all;
}

Result<std::vector<Device>> DomoticzProvider::GetDevicesByType(const Context& ctx,
                                                               const core::DeviceType& type) {
  auto all = GetDevices(ctx);
  if (!all) return all;
  std::erase_if(*all, [&](const Device& d) { return d.Type != type; });
  return all;
}

Result<Device> DomoticzProvider::GetDevice(const Context& ctx, const std::string& id) {
  // Scene IDs carry kScenePrefix; the full list is scanned for an exact ID match.
  if (isSceneID(id)) {
    // The server reads a single record only by device idx; scenes come from the full list.
    auto all = GetDevices(ctx);
    if (!all) return std::unexpected(std::move(all.error()));
    for (auto& d : *all) {
      if (d.ID == id) return std::move(d);
    }
    return core::Failf("dispositivo %s non trovato", id);
  }
  auto answer = exchange(ctx, {{"type", "command"}, {"param", "getdevices"}, {"rid", id}});
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (!answer->root) return failBadAnswer("errore parsing risposta: %w", answer->root.error());
  auto device = decodeFirstDevice(*answer->root);
  if (!device) return failBadAnswer("errore parsing risposta: %w", device.error());
  // An empty result list means the server knows no device with this idx.
  if (!*device) return core::Failf("dispositivo %s non trovato", id);
  return std::move(**device);
}

Result<std::vector<Device>> DomoticzProvider::GetDevicesByIDs(const Context& ctx,
                                                              const std::vector<std::string>& ids) {
  // Device idx only, each once, in the server's order: "28,29,30,511".
  std::vector<std::string> idx;
  bool others = false;
  for (const std::string& id : ids) {
    // Only all-digit IDs of at most 18 digits go into the rid list; anything else, scene IDs
    // included, forces the full-list pass below.
    const bool number = !id.empty() && id.size() < 19 &&
                        std::ranges::all_of(id, [](char c) { return c >= '0' && c <= '9'; });
    if (number) {
      idx.push_back(id);
    } else {
      others = true;
    }
  }
  // Shorter first, then text order, so "9" sorts before "10"; equal texts end up adjacent for
  // std::unique.
  auto numeric = [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  };
  std::ranges::sort(idx, numeric);
  idx.erase(std::unique(idx.begin(), idx.end()), idx.end());
  const size_t asked = idx.size();
  std::string rid;
  for (const std::string& id : idx) {
    if (!rid.empty()) rid += ',';
    rid += id;
  }
  std::vector<Device> out;
  if (asked > 0) {
    auto read = fetchDevices(ctx, {{"type", "command"}, {"param", "getdevices"}, {"rid", rid}});
    if (!read) return std::unexpected(std::move(read.error()));
    out = std::move(*read);
    // Only what was asked: a server that ignores the list would send every device.
    std::erase_if(out,
                  [&ids](const Device& d) { return std::ranges::find(ids, d.ID) == ids.end(); });
  }
  auto has = [&out](const std::string& id) {
    return std::ranges::find(out, id, &Device::ID) != out.end();
  };
  // Example: ids {"30","scene_2","28","30"} ask rid "28,30". scene_2 is non-numeric, so the full
  // list is also read and adds scene_2 plus any asked ID the first answer lacked; results keep rid
  // order first, then full-list order, and a repeated ID yields one device.
  if (others || out.size() < asked) {
    auto all = GetDevices(ctx);
    if (!all) return std::unexpected(std::move(all.error()));
    for (Device& d : *all) {
      if (std::ranges::find(ids, d.ID) != ids.end() && !has(d.ID)) out.push_back(std::move(d));
    }
  }
  return out;
}

Result<core::EnergyRoles> DomoticzProvider::GetEnergyRoles(const Context& ctx) {
  // Not through exchange(): "ERR" here means "never set up", not a failure.
  auto response = send(ctx, {{"type", "command"}, {"param", "getenergydashboarddevices"}});
  if (!response) return std::unexpected(std::move(response.error()));
  // The HTTP status is still checked; only the envelope's ERR is left for decodeEnergyDashboard to
  // interpret.
  if (response->status != 200) return std::unexpected(httpError(*response));
  json::Parser parser;
  auto root = parser.Parse(response->body);
  if (!root) return failBadAnswer("errore parsing impostazioni energia: %w", root.error());
  auto roles = decodeEnergyDashboard(*root);
  if (!roles) return failBadAnswer("errore parsing impostazioni energia: %w", roles.error());
  return roles;
}

// A record holds views into root, so it is converted before root can go; with no elements the
// result is nullopt, not an error.
Result<std::optional<Device>> decodeFirstDevice(json::element root) {
  auto elements = resultElements(root);
  if (!elements) return std::unexpected(elements.error());
  // The whole answer must decode; only the first record is used.
  std::optional<DomoticzDevice> first;
  for (const auto& e : *elements) {
    auto record = decodeDevice(e);
    if (!record) return std::unexpected(record.error());
    if (!first) first = *record;
  }
  if (!first) return std::nullopt;
  return convertToDevice(*first);
}

}  // namespace velmo::domoticz
