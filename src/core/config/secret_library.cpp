#include "config/secret_library.h"

#include <dlfcn.h>

#include <string>
#include <type_traits>

namespace velmo::config {

namespace {

SecretLibrary gSecret;

core::Result<> Open() {
  // Kept open for the life of the program, as a linked library would be: GLib's types and the
  // D-Bus connection it makes stay registered.
  void* lib = dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    const char* why = dlerror();
    return std::unexpected(
        core::Error(std::string("libsecret non caricata: ") + (why != nullptr ? why : "")));
  }
  std::string missing;
  auto load = [&](auto& fn, const char* name) {
    // The handle's look-up reaches the libraries it depends on too: GLib's functions come from it.
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
    if (fn == nullptr) missing += std::string(missing.empty() ? "" : ", ") + name;
  };
  SecretLibrary& s = gSecret;
  load(s.password_store_sync, "secret_password_store_sync");
  load(s.password_lookup_sync, "secret_password_lookup_sync");
  load(s.password_clear_sync, "secret_password_clear_sync");
  load(s.password_free, "secret_password_free");
  load(s.error_free, "g_error_free");
  if (!missing.empty())
    return std::unexpected(core::Error("libsecret incompleta, mancano: " + missing));
  return {};
}

}  // namespace

core::Result<> OpenSecret() {
  static const core::Result<> opened = Open();
  return opened;
}

const SecretLibrary& Secret() {
  return gSecret;
}

}  // namespace velmo::config
