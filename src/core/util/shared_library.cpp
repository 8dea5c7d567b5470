#include "util/shared_library.h"

#include <dlfcn.h>

namespace velmo::core {

Result<SharedLibrary> SharedLibrary::Open(const char* fileName) {
  // Never closed: what it registers (GLib's types, libcurl's global state) outlives any caller.
  void* handle = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    return Fail(std::string(fileName) + " non caricata: " + (why != nullptr ? why : ""));
  }
  return SharedLibrary(handle);
}

void* SharedLibrary::lookUp(const char* name) {
  void* found = dlsym(handle_, name);
  if (found == nullptr) missing_ += std::string(missing_.empty() ? "" : ", ") + name;
  return found;
}

}  // namespace velmo::core
