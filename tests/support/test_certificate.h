// Self-signed certificates for the loopback TLS servers: one for 127.0.0.1 made once per process,
// and fresh ones (a new key each) for tests that tell keys apart.
#pragma once

#include <openssl/types.h>

namespace velmo::test {

struct TestCertificate {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
};

// A new P-256 key and a certificate for `commonName` signed by it, freed with the object.
struct OwnedCertificate : TestCertificate {
  explicit OwnedCertificate(const char* commonName = "127.0.0.1");
  ~OwnedCertificate();
  OwnedCertificate(const OwnedCertificate&) = delete;
  OwnedCertificate& operator=(const OwnedCertificate&) = delete;
};

// Made on first use; lives until the process ends.
const TestCertificate& ProcessCertificate();

}  // namespace velmo::test
