/*
 * Decides whether a certificate met in an OpenSSL handshake is accepted. Check::Arm gives each TLS
 * context the client's authority store, loaded once per ServerTrust, and installs Check::Verify as
 * the verification callback. Verify runs the chain check only when neither skipVerify nor a pin is
 * set, passes the leaf's DER to JudgeServerCertificate, and leaves on the Check whether it judged
 * and any refusal. The order is skip, pinned key, chain, host name.
 */
#include "net/server_trust.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>

#include "net/certificate.h"

namespace velmo::net {

using core::Error;
using core::Result;

namespace {

// Empty when cert is null or encoding fails, which the pin check reports as unreadable.
std::string DerOf(X509* cert) {
  if (!cert) return {};
  unsigned char* der = nullptr;
  const int len = i2d_X509(cert, &der);
  std::string out = len > 0 ? std::string(reinterpret_cast<const char*>(der), len) : std::string();
  OPENSSL_free(der);
  return out;
}

// The authorities of `pem`, or the system's when it is empty; null when none can be read.
X509_STORE* LoadAuthorities(const std::string& pem) {
  X509_STORE* store = X509_STORE_new();
  if (!store) return nullptr;
  if (pem.empty()) {
    if (X509_STORE_set_default_paths(store) == 1) return store;
    X509_STORE_free(store);
    return nullptr;
  }
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
  // Reading stops at the first block that does not parse; a store with nothing added is discarded,
  // so Arm reports unreadable authorities.
  int added = 0;
  while (bio) {
    X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
    if (!cert) break;
    if (X509_STORE_add_cert(store, cert) == 1) ++added;
    X509_free(cert);
  }
  if (added > 0) return store;
  X509_STORE_free(store);
  return nullptr;
}

}  // namespace

Result<> JudgeServerCertificate(const TrustSettings& trust, const std::string& host,
                                std::string_view certDer, bool chainVouched,
                                std::string_view chainProblem) {
  if (trust.skipVerify) return {};
  if (!trust.pinnedKey.empty()) {
    // The key is the identity: neither the name nor the signer adds what an attacker holding
    // the key could not also forge.
    const std::string presented = PublicKeyPinOfCertificate(certDer);
    if (!presented.empty() && presented == trust.pinnedKey) return {};
    return std::unexpected(
        core::Wrap("%w: fissata %s, presentata ora %s; se il cambio è atteso, accetta la nuova "
                   "chiave con la prova di connessione del server",
                   Error(kCertificateChanged), trust.pinnedKey,
                   presented.empty() ? std::string("illeggibile") : presented));
  }
  if (!chainVouched) {
    return std::unexpected(core::Wrap(
        "%w (%s)", Error(kCertificateUntrusted),
        chainProblem.empty() ? std::string_view("nessuna autorità lo garantisce") : chainProblem));
  }
  if (!CertificateNamesHost(certDer, host)) {
    return std::unexpected(
        core::Wrap("%w (il certificato non è per %s)", Error(kCertificateUntrusted), host));
  }
  return {};
}

ServerTrust::ServerTrust(TrustSettings settings) : settings_(std::move(settings)) {}

ServerTrust::~ServerTrust() {
  X509_STORE_free(authorities_);
}

X509_STORE* ServerTrust::authorities() const {
  // The first caller loads the store and every later one sees the same pointer, null included; a
  // failed load is never retried.
  std::call_once(loadOnce_, [this] { authorities_ = LoadAuthorities(settings_.authoritiesPem); });
  return authorities_;
}

Result<> ServerTrust::Check::Arm(SSL_CTX* ctx) {
  const TrustSettings& s = trust_.Settings();
  if (!s.skipVerify && s.pinnedKey.empty()) {
    X509_STORE* store = trust_.authorities();
    if (!store) {
      return core::Fail(core::ErrorKind::Unreachable, "autorità di certificazione illeggibili");
    }
    // set1 takes its own reference, so every context shares the one store the destructor releases.
    SSL_CTX_set1_cert_store(ctx, store);
  }
  // The handshake fails unless Verify says yes; nothing else judges the certificate. No
  // renegotiation: the certificate judged is the one the connection keeps.
  SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_cert_verify_callback(ctx, &Check::Verify, this);
  return {};
}

int ServerTrust::Check::Verify(X509_STORE_CTX* store, void* arg) {
  auto* self = static_cast<Check*>(arg);
  const TrustSettings& s = self->trust_.Settings();
  bool vouched = false;
  std::string problem;
  if (!s.skipVerify && s.pinnedKey.empty()) {
    vouched = X509_verify_cert(store) == 1;
    if (!vouched) problem = X509_verify_cert_error_string(X509_STORE_CTX_get_error(store));
  }
  // Set before the verdict, so Judged is true whether it accepts or refuses.
  self->judged_ = true;
  auto verdict = JudgeServerCertificate(s, self->host_, DerOf(X509_STORE_CTX_get0_cert(store)),
                                        vouched, problem);
  if (!verdict) {
    self->refusal_ = std::move(verdict.error());
    // Returning 0 fails the handshake; refusal_ keeps the reason libcurl's error does not carry.
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
  }
  self->refusal_.reset();
  X509_STORE_CTX_set_error(store, X509_V_OK);
  return 1;
}

}  // namespace velmo::net
