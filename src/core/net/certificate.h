// Trust on first use for servers whose certificate no authority signed (most home servers): the
// certificate is shown once, and the key the user accepts is pinned ("sha256//" and the base64
// SHA-256 of the certificate's SubjectPublicKeyInfo, libcurl's pinned-key form). A pinned
// connection accepts exactly that key, whatever name the certificate is made out to
// (net/server_trust.h judges).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "util/context.h"
#include "util/error.h"

namespace velmo::net {

// Messages of the errors a TLS connection fails with (the wrapped cause, see Error::Is).
inline constexpr const char* kCertificateUntrusted = "certificato del server non attendibile";
inline constexpr const char* kCertificateChanged = "la chiave del server è cambiata";

// The server's certificate as met on a connection, for the user to judge.
struct CertificateInfo {
  std::string subject;
  std::string issuer;
  std::string notBefore;  // as OpenSSL prints it, e.g. "Dec 15 14:00:00 2026 GMT"
  std::string notAfter;
  std::string publicKeyPin;  // "sha256//" + base64
  bool hostMatches = false;  // the certificate names the host that was asked for
  // The names it is made out to: its subject alternative names when it has any, else its common
  // name ("domoticz.com", "nas.local, 192.168.1.10").
  std::string madeOutTo;
};

// True for "sha256//" followed by the base64 of 32 bytes.
bool IsPublicKeyPin(std::string_view pin);

// The pin of a DER-encoded certificate's public key; empty when it cannot be read.
std::string PublicKeyPinOfCertificate(std::string_view certDer);
// True when the DER-encoded certificate is for `host` (a name or an IP address), by the rule
// libcurl applies: its subject alternative names when it has any, else its common name.
bool CertificateNamesHost(std::string_view certDer, const std::string& host);

// Describes a PEM-encoded certificate as met when asking for `host`.
[[nodiscard]] core::Result<CertificateInfo> DescribeCertificate(std::string_view pem,
                                                                const std::string& host);

// Opens a TLS connection to `host`:`port` without judging the certificate, and describes it.
// `host` is also the name the certificate is checked against (hostMatches) and sent as SNI.
[[nodiscard]] core::Result<CertificateInfo> FetchCertificate(const core::Context& ctx,
                                                             const std::string& host, int port,
                                                             std::chrono::milliseconds timeout);

}  // namespace velmo::net
