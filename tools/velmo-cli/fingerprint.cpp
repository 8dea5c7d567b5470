/*
 * Reads the certificate a server presents and reports on it, for the fingerprint command and as a
 * hint after a command was stopped by an untrusted certificate. Both entry points resolve the
 * address with AddressOf, then fetch the certificate under a context that carries the command's
 * timeout. A key listed in `published` is reported as such, and the user is never told to trust it
 * with --cert-key alone.
 */
#include "fingerprint.h"

#include "backend/domoticz/published_keys.h"

namespace velmo::cli {

using core::Context;

nlohmann::ordered_json FingerprintDocument(const net::CertificateInfo& met,
                                           const ServerAddress& where,
                                           std::span<const std::string_view> published) {
  nlohmann::ordered_json j;
  j["host"] = where.host;
  j["port"] = where.port;
  j["subject"] = met.subject;
  j["issuer"] = met.issuer;
  j["not_before"] = met.notBefore;
  j["not_after"] = met.notAfter;
  j["public_key_pin"] = met.publicKeyPin;
  j["host_matches"] = met.hostMatches;
  // pin_matches is null when no key was given (no --cert-key and none in the configured backend),
  // so "not compared" stays distinct from "compared and different".
  j["pin_matches"] = where.key.empty() ? nlohmann::ordered_json(nullptr)
                                       : nlohmann::ordered_json(where.key == met.publicKeyPin);
  j["published_key"] = domoticz::IsPublishedKey(met.publicKeyPin, published);
  return j;
}

int PrintFingerprint(const ServerOptions& server, std::chrono::seconds timeout, std::ostream& out,
                     std::ostream& err, std::span<const std::string_view> published) {
  auto where = AddressOf(server);
  if (!where) {
    err << where.error().message << '\n';
    return 1;
  }
  const Context ctx = Context::WithTimeout(Context::Background(), timeout);
  auto met = net::FetchCertificate(ctx, where->host, where->port, timeout);
  if (!met) {
    err << met.error().message << '\n';
    return 1;
  }
  // The replace handler swaps invalid UTF-8 in certificate fields for a replacement character
  // instead of letting dump throw.
  out << FingerprintDocument(*met, *where, published)
             .dump(2, ' ', false, nlohmann::detail::error_handler_t::replace)
      << '\n';
  return 0;
}

// Only a hint, so any failure to resolve the address or read the certificate ends it silently and
// leaves the command's own error as the message.
void UntrustedHint(const ServerOptions& server, std::chrono::seconds timeout, std::ostream& err,
                   std::span<const std::string_view> published) {
  auto where = AddressOf(server);
  if (!where) return;
  const Context ctx = Context::WithTimeout(Context::Background(), timeout);
  auto met = net::FetchCertificate(ctx, where->host, where->port, timeout);
  if (!met) return;
  err << "The server's certificate (" << met->subject << ", issued by " << met->issuer
      << ") has the key " << met->publicKeyPin << ".\n";
  if (domoticz::IsPublishedKey(met->publicKeyPin, published)) {
    err << "That key protects nothing: " << kPublishedKeyExplanation << '\n';
    // --cert-key is suggested only without --backend, since CheckServerOptions refuses direct
    // options together with --backend.
    if (server.backendID.empty()) {
      err << "To connect anyway: --cert-key " << met->publicKeyPin << " --insecure\n";
    }
    // Returning here keeps a published key from ever being offered to trust, and skips the
    // host-name remark that matters only for a key worth accepting.
    return;
  }
  if (!met->hostMatches) {
    err << "It is made out to " << met->madeOutTo << ", not to " << where->host
        << ": once its key is accepted the name does not matter, so check the key itself.\n";
  }
  if (server.backendID.empty()) {
    err << "If that is your server's key, trust it with --cert-key " << met->publicKeyPin << "\n";
  } else {
    err << "If that is your server's key, trust it in the application's connection test.\n";
  }
}

}  // namespace velmo::cli
