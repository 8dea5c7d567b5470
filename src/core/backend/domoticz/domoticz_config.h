// How to reach one Domoticz server, as the provider and its push channel both need it.
#pragma once

#include <cstdint>
#include <string>

#include "config/login_way.h"

namespace velmo::domoticz {

struct Config {
  std::string Host;  // used verbatim
  int64_t Port = 0;
  std::string Username;  // empty: no authentication
  std::string Password;
  bool SSL = false;
  bool SkipTLSVerify = false;
  int64_t Timeout = 0;            // seconds for the whole request; 0 means 10
  std::string PinnedPublicKey{};  // "sha256//<base64>": the key trusted on first use
  // The way the server let us in last time: asked first (None: Basic, then the session login).
  config::LoginWay Login = config::LoginWay::None;
};

inline constexpr int64_t kDefaultTimeoutSec = 10;

}  // namespace velmo::domoticz
