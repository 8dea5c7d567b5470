// Test main for the core tests: passwords go to the encrypted files, never to the keyring of the
// developer's session. The keyring tests choose the keyring themselves, on a private bus.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "config/password_store.h"

int main(int argc, char** argv) {
  ::setenv(velmo::config::kSecretBackendEnv, "file", 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
