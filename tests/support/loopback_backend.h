// A Domoticz backend entry that points at a loopback test server.
#pragma once

#include <string>

#include "config/app_config.h"
#include "support/fake_domoticz.h"

namespace velmo::test {

// Enabled and active, three seconds to answer; callers change what their case needs.
inline config::BackendEntry LoopbackBackend(std::string id, std::string name, int port) {
  config::BackendEntry e;
  e.ID = std::move(id);
  e.Name = std::move(name);
  e.Type = config::kBackendTypeDomoticz;
  e.Enabled = true;
  e.IsActive = true;
  e.Host = FakeDomoticz::kHost;
  e.Port = port;
  e.Timeout = 3;
  return e;
}

}  // namespace velmo::test
