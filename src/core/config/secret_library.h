// libsecret, opened when a session bus is there to reach a keyring rather than when the program
// starts: with GIO and what it links in turn it was eight of the libraries loaded before main(),
// for a keyring that a session without a bus never reaches.
#pragma once

#include <libsecret/secret.h>

#include "util/error.h"

namespace velmo::config {

// The library's functions the keyring calls (GLib's error release comes through it too).
struct SecretLibrary {
  decltype(&secret_password_store_sync) password_store_sync = nullptr;
  decltype(&secret_password_lookup_sync) password_lookup_sync = nullptr;
  decltype(&secret_password_clear_sync) password_clear_sync = nullptr;
  decltype(&secret_password_free) password_free = nullptr;
  decltype(&g_error_free) error_free = nullptr;
};

// Opens libsecret once; every call gives the same answer. Any thread.
core::Result<> OpenSecret();
// The opened library: only after OpenSecret succeeded.
const SecretLibrary& Secret();

}  // namespace velmo::config
