#include "support/test_certificate.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <stdexcept>

namespace velmo::test {

OwnedCertificate::OwnedCertificate(const char* commonName) {
  key = EVP_EC_gen("P-256");
  cert = X509_new();
  if (!key || !cert) throw std::runtime_error("certificate generation failed");
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  if (X509_sign(cert, key, EVP_sha256()) == 0) throw std::runtime_error("signing failed");
}

OwnedCertificate::~OwnedCertificate() {
  X509_free(cert);
  EVP_PKEY_free(key);
}

const TestCertificate& ProcessCertificate() {
  static const OwnedCertificate c;
  return c;
}

}  // namespace velmo::test
