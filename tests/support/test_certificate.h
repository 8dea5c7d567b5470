// A self-signed certificate for 127.0.0.1, made once per process, for the loopback TLS servers.
#pragma once

#include <openssl/types.h>

namespace velmo::test {

struct TestCertificate {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
};

// Made on first use; lives until the process ends.
const TestCertificate& ProcessCertificate();

}  // namespace velmo::test
