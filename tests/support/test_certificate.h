// Certificates for the loopback TLS servers: a self-signed one for 127.0.0.1 made once per
// process, fresh ones (a new key each) for tests that tell keys apart, and a test authority with
// the certificates it signs, for the case of a server an authority vouches for.
#pragma once

#include <openssl/types.h>

#include <string>

namespace velmo::test {

struct TestCertificate {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
};

// A new P-256 key and a certificate for `commonName`, self-signed unless `issuer` signs it. An
// authority may sign certificates itself.
struct OwnedCertificate : TestCertificate {
  enum class Role { Server, Authority };
  explicit OwnedCertificate(const char* commonName = "127.0.0.1",
                            const OwnedCertificate* issuer = nullptr, Role role = Role::Server);
  ~OwnedCertificate();
  OwnedCertificate(const OwnedCertificate&) = delete;
  OwnedCertificate& operator=(const OwnedCertificate&) = delete;
};

// Made on first use; lives until the process ends.
const TestCertificate& ProcessCertificate();

// The certificate in PEM, and its key as pinned ("sha256//" and the base64 SHA-256 of the
// DER public key, worked out here with OpenSSL alone).
std::string PemOf(const TestCertificate& c);
std::string DerOf(const TestCertificate& c);
std::string PinOf(const TestCertificate& c);

}  // namespace velmo::test
