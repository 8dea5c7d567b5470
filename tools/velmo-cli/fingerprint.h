// velmo-cli and a server's certificate: the fingerprint command's document, and what to say when
// a certificate stopped a command. A key whose private half is published (the certificate every
// Domoticz ships) is named as such, never offered as one to trust.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <ostream>
#include <span>
#include <string_view>

#include "net/certificate.h"
#include "server_backend.h"

namespace velmo::cli {

// The certificate as met at `where`, judged by nobody: subject, issuer, validity, its key, whether
// it names the host, whether it is the key of `where`, and whether its key is in `published`.
nlohmann::ordered_json FingerprintDocument(
    const net::CertificateInfo& met, const ServerAddress& where,
    std::span<const std::string_view> published = domoticz::kPublishedKeys);

// Reads the certificate the server of `server` shows and prints its document; 0, or 1 with the
// reason on `err` when it cannot be read.
int PrintFingerprint(const ServerOptions& server, std::chrono::seconds timeout, std::ostream& out,
                     std::ostream& err,
                     std::span<const std::string_view> published = domoticz::kPublishedKeys);

// After a command met a certificate nobody vouches for: the key it has, and how to accept it.
void UntrustedHint(const ServerOptions& server, std::chrono::seconds timeout, std::ostream& err,
                   std::span<const std::string_view> published = domoticz::kPublishedKeys);

}  // namespace velmo::cli
