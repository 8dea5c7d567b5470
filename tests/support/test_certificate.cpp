/*
 * Makes P-256 keys and X.509 certificates with OpenSSL for the loopback TLS servers, and renders a
 * certificate as PEM text, DER bytes or a public-key pin. The OwnedCertificate constructor builds,
 * names and signs a certificate, adding authority extensions through AddExtension, and the
 * destructor frees both handles. ProcessCertificate keeps one self-signed instance for the whole
 * process.
 */
#include "support/test_certificate.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <stdexcept>

namespace velmo::test {

namespace {

// Builds an extension from its config text and appends it; throws if OpenSSL refuses either step.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext || X509_add_ext(cert, ext, -1) != 1) throw std::runtime_error("extension refused");
  X509_EXTENSION_free(ext);
}

}  // namespace

OwnedCertificate::OwnedCertificate(const char* commonName, const OwnedCertificate* issuer,
                                   Role role) {
  // Shared by every certificate made in the process, so each one gets its own serial, counting
  // from 1.
  static std::atomic<long> serial{1};
  key = EVP_EC_gen("P-256");
  cert = X509_new();
  if (!key || !cert) throw std::runtime_error("certificate generation failed");
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
  // Valid from an hour ago until a day from now.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  // With no issuer, the issuer name is the certificate's own subject, which makes it self-signed.
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer->cert) : name);
  if (role == Role::Authority) {
    AddExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  }
  // Signed with the issuer's key when there is one, so only the issuer's public key verifies it.
  if (X509_sign(cert, issuer ? issuer->key : key, EVP_sha256()) == 0) {
    throw std::runtime_error("signing failed");
  }
}

OwnedCertificate::~OwnedCertificate() {
  X509_free(cert);
  EVP_PKEY_free(key);
}

const TestCertificate& ProcessCertificate() {
  static const OwnedCertificate c;
  return c;
}

std::string PemOf(const TestCertificate& c) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, c.cert);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<size_t>(n));
  BIO_free(bio);
  return pem;
}

std::string DerOf(const TestCertificate& c) {
  unsigned char* der = nullptr;
  const int len = i2d_X509(c.cert, &der);
  std::string out(reinterpret_cast<const char*>(der), static_cast<size_t>(len));
  OPENSSL_free(der);
  return out;
}

std::string PinOf(const TestCertificate& c) {
  unsigned char* der = nullptr;
  const int len = i2d_PUBKEY(c.key, &der);
  unsigned char digest[32];
  unsigned int n = 0;
  EVP_Digest(der, static_cast<size_t>(len), digest, &n, EVP_sha256(), nullptr);
  OPENSSL_free(der);
  // The 32-byte digest encodes to 44 base64 characters plus a NUL, so 64 bytes hold it.
  unsigned char b64[64] = {};
  EVP_EncodeBlock(b64, digest, static_cast<int>(n));
  return "sha256//" + std::string(reinterpret_cast<const char*>(b64));
}

}  // namespace velmo::test
