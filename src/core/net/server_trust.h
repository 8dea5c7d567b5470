// Whom a TLS connection believes about the server, and the one judgement of the server's
// certificate that the HTTP client and the push socket both make from inside their handshakes:
//
// - an accepted (pinned) key is the server's identity: exactly that key passes, whatever name the
//   certificate is made out to and whoever signed it, and any other key is refused naming both;
// - without one, an authority the system (or `authoritiesPem`) believes must vouch for the chain
//   and the certificate must name the host asked for;
// - skipping the check accepts anything (the user's explicit choice).
#pragma once

#include <openssl/types.h>

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "util/error.h"

namespace velmo::net {

struct TrustSettings {
  bool skipVerify = false;
  // "sha256//<base64>" (net/certificate.h); empty: none accepted yet.
  std::string pinnedKey{};
  // PEM certificates of the authorities to believe instead of the system's (a private authority,
  // the tests' own); empty: the system's.
  std::string authoritiesPem{};

  bool operator==(const TrustSettings&) const = default;
};

// The judgement. `certDer` is the server's own certificate; `chainVouched` tells whether the
// believed authorities vouch for the chain it came with (`chainProblem`: why not). A refusal
// wraps kCertificateUntrusted or kCertificateChanged.
[[nodiscard]] core::Result<> JudgeServerCertificate(const TrustSettings& trust,
                                                    const std::string& host,
                                                    std::string_view certDer, bool chainVouched,
                                                    std::string_view chainProblem = {});

// The settings of one client, with the authorities read once (on the first handshake that needs
// them). Shared by every connection of the client, from any thread.
class ServerTrust {
 public:
  explicit ServerTrust(TrustSettings settings);
  ~ServerTrust();
  ServerTrust(const ServerTrust&) = delete;
  ServerTrust& operator=(const ServerTrust&) = delete;

  const TrustSettings& Settings() const { return settings_; }

  // The check of a client's handshakes, armed on the OpenSSL contexts its connections are made
  // from: a handshake fails unless the judgement accepts. It must outlive those connections.
  class Check {
   public:
    explicit Check(const ServerTrust& trust) : trust_(trust) {}
    Check(const Check&) = delete;
    Check& operator=(const Check&) = delete;

    // The host the next handshakes are for; forgets the last judgement.
    void Expect(std::string host) {
      host_ = std::move(host);
      judged_ = false;
      refusal_.reset();
    }
    // Replaces the context's verification with the judgement; fails when the authorities
    // cannot be read.
    [[nodiscard]] core::Result<> Arm(SSL_CTX* ctx);
    // A handshake was judged since Expect; a connection made without this was not checked.
    bool Judged() const { return judged_; }
    // The judgement's refusal, when it refused.
    const std::optional<core::Error>& Refusal() const { return refusal_; }

   private:
    static int Verify(X509_STORE_CTX* store, void* self);
    const ServerTrust& trust_;
    std::string host_;
    bool judged_ = false;
    std::optional<core::Error> refusal_;
  };

 private:
  // The believed authorities, read on first use; null when they cannot be read.
  X509_STORE* authorities() const;

  TrustSettings settings_;
  mutable std::once_flag loadOnce_;
  mutable X509_STORE* authorities_ = nullptr;
};

}  // namespace velmo::net
