#include "update/update.h"

#include "net/http_client.h"
#include "net/query.h"

namespace velmo::update {

using core::Fail;
using core::Failf;
using core::Result;

Result<Info> Check(const core::Context& ctx, std::string_view currentVersion, bool manual) {
  return Check(ctx, BuildEndpoint(), currentVersion, manual);
}

Result<Info> Check(const core::Context& ctx, const Endpoint& endpoint,
                   std::string_view currentVersion, bool manual) {
  if (endpoint.BaseURL.empty()) return Fail(kErrNoEndpoint);

  const net::QueryParams params{{"manual", manual ? "true" : "false"},
                                {"platform", kPlatform},
                                {"tz", Timezone()},
                                {"version", std::string(currentVersion)}};
  std::string base = endpoint.BaseURL;
  while (!base.empty() && base.back() == '/')
    base.pop_back();

  net::HttpRequest request;
  request.url = base + kCheckPath + "?" + net::EncodeQuery(params);
  if (!endpoint.APIKey.empty()) request.headers.emplace_back("X-Api-Key", endpoint.APIKey);

  // A client of its own for each check (one a day): the makers' server sits on the internet, so
  // the usual proxy settings apply and certificates are always verified.
  const net::HttpClient client(
      net::HttpClientOptions{.timeout = kCheckTimeout, .proxyFromEnvironment = true});
  auto response = client.Get(ctx, request);
  if (!response) return std::unexpected(response.error());
  if (response->status != 200) return Failf("update check: risposta HTTP %d", response->status);
  return DecodeInfo(response->body);
}

}  // namespace velmo::update
