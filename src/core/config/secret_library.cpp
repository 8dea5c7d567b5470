/*
 * Loads libsecret at run time and fills one process-wide table of its function pointers, which
 * Secret() hands out. OpenSecret runs that load once and keeps its result, so every later call,
 * from any thread, returns the first call's outcome.
 */
#include "config/secret_library.h"

#include "util/shared_library.h"

namespace velmo::config {

namespace {

SecretLibrary gSecret;

core::Result<> Open() {
  auto lib = core::SharedLibrary::Open("libsecret-1.so.0");
  if (!lib) return std::unexpected(lib.error());
  SecretLibrary& s = gSecret;
  lib->Load(s.password_store_sync, "secret_password_store_sync");
  lib->Load(s.password_lookup_sync, "secret_password_lookup_sync");
  lib->Load(s.password_clear_sync, "secret_password_clear_sync");
  lib->Load(s.password_free, "secret_password_free");
  lib->Load(s.error_free, "g_error_free");  // GLib's, reached through libsecret
  // Any symbol that failed to load fails the whole open, so success means every entry of the table
  // is set.
  if (!lib->Missing().empty()) {
    return std::unexpected(core::Error("libsecret incompleta, mancano: " + lib->Missing()));
  }
  return {};
}

}  // namespace

core::Result<> OpenSecret() {
  // A function-local static is initialised once even when first calls race, so Open runs at most
  // once per process.
  static const core::Result<> opened = Open();
  return opened;
}

const SecretLibrary& Secret() {
  return gSecret;
}

}  // namespace velmo::config
