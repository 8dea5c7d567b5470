/*
 * Reads X.509 certificates from DER, from PEM, or from a live TLS handshake, and turns them into a
 * CertificateInfo or a public key pin. FetchCertificate connects through libcurl without verifying
 * the peer. It takes the first certificate from curl's certificate info as PEM and passes it
 * through FromPem to Describe, as DescribeCertificate does with PEM it is given. Describe fails
 * only when the key pin cannot be built; the other fields fall back to empty text. OpenSSL objects
 * are held in unique_ptrs that call the library's free functions.
 */
#include "net/certificate.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <memory>

#include "net/curl_library.h"

namespace velmo::net {

using core::Fail;
using core::Failf;
using core::Result;

namespace {

constexpr std::string_view kPinPrefix = "sha256//";

// The free function is a template argument, so the deleter holds no state and each unique_ptr
// stays the size of a pointer.
template <auto Free>
struct Deleter {
  template <class T>
  void operator()(T* p) const {
    Free(p);
  }
};
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509_free>>;

std::string NameText(const X509_NAME* name) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  // Uses RFC 2253 form with ESC_MSB cleared, so bytes above 0x7F in UTF-8 names print as they are
  // rather than as hex escapes; any failure gives empty text.
  if (!bio || X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0) {
    return {};
  }
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  // The memory BIO's data need not end in NUL, so the returned length bounds the copy.
  return std::string(data, static_cast<size_t>(n));
}

std::string TimeText(const ASN1_TIME* t) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || ASN1_TIME_print(bio.get(), t) != 1) return {};
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(n));
}

bool IsIPAddress(const std::string& host) {
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

bool HostMatches(X509* cert, const std::string& host) {
  if (IsIPAddress(host)) {
    if (X509_check_ip_asc(cert, host.c_str(), 0) == 1) return true;
    // With an IP host, an iPAddress entry in subjectAltName is tried first. If the certificate
    // carries a subjectAltName at all, a miss there is final. Only without one is the common name
    // compared, as exact text.
    if (X509_get_ext_by_NID(cert, NID_subject_alt_name, -1) >= 0) return false;
    char cn[256] = {};
    const int n = X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn,
                                            static_cast<int>(sizeof cn));
    return n > 0 && host == std::string_view(cn, static_cast<size_t>(n));
  }
  return X509_check_host(cert, host.data(), host.size(), 0, nullptr) == 1;
}

// Null when the bytes do not decode as a DER certificate.
X509Ptr FromDer(std::string_view der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

// The pin hashes the DER SubjectPublicKeyInfo rather than the whole certificate, so a certificate
// reissued for the same key keeps its pin. SHA-256 gives 32 bytes, which base64 writes as 44
// characters, the form IsPublicKeyPin accepts.
std::string KeyPin(X509* cert) {
  unsigned char* der = nullptr;
  const int derLen = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &der);
  if (derLen <= 0) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(der, static_cast<size_t>(derLen), digest, &len, EVP_sha256(), nullptr);
  OPENSSL_free(der);
  // Holds the 44 base64 characters plus the NUL that EncodeBlock writes.
  unsigned char b64[64] = {};
  const int n = EVP_EncodeBlock(b64, digest, static_cast<int>(len));
  return std::string(kPinPrefix) + std::string(reinterpret_cast<const char*>(b64), n);
}

std::string MadeOutTo(X509* cert) {
  std::string names;
  auto add = [&names](std::string_view name) {
    if (!names.empty()) names += ", ";
    names += name;
  };
  auto* alt =
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; alt && i < sk_GENERAL_NAME_num(alt); ++i) {
    const GENERAL_NAME* n = sk_GENERAL_NAME_value(alt, i);
    if (n->type == GEN_DNS) {
      const ASN1_STRING* s = n->d.dNSName;
      add(std::string_view(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                           static_cast<size_t>(ASN1_STRING_length(s))));
    } else if (n->type == GEN_IPADD) {
      const ASN1_STRING* s = n->d.iPAddress;
      char text[64] = {};
      const int len = ASN1_STRING_length(s);
      // An iPAddress holds 4 raw bytes for IPv4 or 16 for IPv6; any other length is skipped, and
      // 64 bytes exceed the longest IPv6 text.
      if ((len == 4 || len == 16) &&
          inet_ntop(len == 4 ? AF_INET : AF_INET6, ASN1_STRING_get0_data(s), text, sizeof text)) {
        add(text);
      }
    }
  }
  GENERAL_NAMES_free(alt);
  if (!names.empty()) return names;
  char cn[256] = {};
  const int n = X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn,
                                          static_cast<int>(sizeof cn));
  return n > 0 ? std::string(cn, static_cast<size_t>(n)) : std::string();
}

Result<CertificateInfo> Describe(X509* cert, const std::string& host) {
  CertificateInfo info;
  info.publicKeyPin = KeyPin(cert);
  if (info.publicKeyPin.empty()) return Fail("chiave pubblica del certificato illeggibile");
  info.subject = NameText(X509_get_subject_name(cert));
  info.issuer = NameText(X509_get_issuer_name(cert));
  info.notBefore = TimeText(X509_get0_notBefore(cert));
  info.notAfter = TimeText(X509_get0_notAfter(cert));
  // The host check is recorded, not enforced: a mismatching certificate is still described.
  info.hostMatches = HostMatches(cert, host);
  info.madeOutTo = MadeOutTo(cert);
  return info;
}

X509Ptr FromPem(std::string_view pem) {
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return X509Ptr(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

// IPv6 literals need brackets in a URL: fe80::1 becomes [fe80::1], while example.org and [::1]
// pass through unchanged.
std::string UrlHost(const std::string& host) {
  return host.find(':') != std::string::npos && !host.starts_with("[") ? "[" + host + "]" : host;
}

}  // namespace

bool IsPublicKeyPin(std::string_view pin) {
  if (!pin.starts_with(kPinPrefix)) return false;
  const std::string_view b64 = pin.substr(kPinPrefix.size());
  // 32 bytes: 43 characters and one '=' of padding.
  if (b64.size() != 44 || b64.back() != '=') return false;
  // Only the standard base64 alphabet is accepted, so the URL-safe - and _ fail.
  for (char c : b64.substr(0, 43)) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '+' || c == '/';
    if (!ok) return false;
  }
  return true;
}

std::string PublicKeyPinOfCertificate(std::string_view certDer) {
  X509Ptr cert = FromDer(certDer);
  return cert ? KeyPin(cert.get()) : std::string();
}

bool CertificateNamesHost(std::string_view certDer, const std::string& host) {
  X509Ptr cert = FromDer(certDer);
  return cert && HostMatches(cert.get(), host);
}

Result<CertificateInfo> DescribeCertificate(std::string_view pem, const std::string& host) {
  X509Ptr cert = FromPem(pem);
  if (!cert) return Fail("certificato illeggibile");
  return Describe(cert.get(), host);
}

Result<CertificateInfo> FetchCertificate(const core::Context& ctx, const std::string& host,
                                         int port, std::chrono::milliseconds timeout) {
  // A cancelled or expired context fails before any connection, with the context's own error.
  if (ctx.Done()) return std::unexpected(ctx.Err().error());
  if (auto left = ctx.Remaining()) {
    // Clamps the timeout to the context's remaining time, rounding up so that 0.4 ms left gives 1
    // ms rather than 0.
    timeout = std::min(timeout, std::chrono::ceil<std::chrono::milliseconds>(*left));
  }
  // Raises a zero or negative timeout to 1 ms, because libcurl reads a timeout of 0 as no limit at
  // all.
  if (timeout <= std::chrono::milliseconds::zero()) timeout = std::chrono::milliseconds(1);

  if (auto opened = OpenCurl(); !opened) return std::unexpected(opened.error());
  struct EasyCleanup {
    void operator()(CURL* e) const { Curl().easy_cleanup(e); }
  };
  std::unique_ptr<CURL, EasyCleanup> e(Curl().easy_init());
  if (!e) return Fail("inizializzazione libcurl fallita");
  const std::string url = "https://" + UrlHost(host) + ":" + std::to_string(port) + "/";
  char errbuf[CURL_ERROR_SIZE] = {};
  Curl().easy_setopt(e.get(), CURLOPT_URL, url.c_str());
  // CONNECT_ONLY ends the transfer once the connection and handshake are done, and CERTINFO makes
  // libcurl record the chain it received.
  Curl().easy_setopt(e.get(), CURLOPT_CONNECT_ONLY, 1L);
  Curl().easy_setopt(e.get(), CURLOPT_CERTINFO, 1L);
  // Only to read the certificate: nothing is sent over this connection.
  Curl().easy_setopt(e.get(), CURLOPT_SSL_VERIFYPEER, 0L);
  Curl().easy_setopt(e.get(), CURLOPT_SSL_VERIFYHOST, 0L);
  // An empty proxy together with NOPROXY * forces a direct connection, ignoring proxies set in the
  // environment, so the certificate comes from the server itself.
  Curl().easy_setopt(e.get(), CURLOPT_PROXY, "");
  Curl().easy_setopt(e.get(), CURLOPT_NOPROXY, "*");
  // Keeps libcurl from using signals for its timeout, which matters when other threads are
  // running.
  Curl().easy_setopt(e.get(), CURLOPT_NOSIGNAL, 1L);
  Curl().easy_setopt(e.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  Curl().easy_setopt(e.get(), CURLOPT_ERRORBUFFER, errbuf);
  if (const CURLcode code = Curl().easy_perform(e.get()); code != CURLE_OK) {
    return std::unexpected(
        core::Error(core::Format("certificato di %s:%d non letto: %s", host, port,
                                 errbuf[0] ? std::string(errbuf) : Curl().easy_strerror(code)))
            .WithKind(code == CURLE_OPERATION_TIMEDOUT ? core::ErrorKind::Timeout
                                                       : core::ErrorKind::Unreachable));
  }
  curl_certinfo* chain = nullptr;
  Curl().easy_getinfo(e.get(), CURLINFO_CERTINFO, &chain);
  std::string pem;
  if (chain && chain->num_of_certs > 0) {
    // Reads the first certificate libcurl recorded; among its name:value lines, the Cert: line
    // holds the PEM text, and if several appear the last one wins.
    for (curl_slist* item = chain->certinfo[0]; item; item = item->next) {
      const std::string_view line(item->data);
      if (line.starts_with("Cert:")) pem = line.substr(5);
    }
  }
  if (pem.empty()) return Failf("certificato di %s:%d non ricevuto", host, port);
  X509Ptr cert = FromPem(pem);
  if (!cert) return Failf("certificato di %s:%d illeggibile", host, port);
  auto info = Describe(cert.get(), host);
  // Wraps Describe's error with the host and port.
  if (!info) return core::FailWrap("%s:%d: %w", info.error(), host, port);
  return info;
}

}  // namespace velmo::net
