// A shared library opened when first needed rather than linked: its functions are looked up by
// name, and the library stays open for the life of the program, as a linked one would.
#pragma once

#include <string>
#include <type_traits>

#include "util/error.h"

namespace velmo::core {

class SharedLibrary {
 public:
  // The library by its file name ("libcurl.so.4"); the error says why the loader refused it.
  static Result<SharedLibrary> Open(const char* fileName);

  // Sets `fn` to the function named `name`; a name not found is noted in Missing(). The look-up
  // reaches the libraries this one links too.
  template <class Fn>
  void Load(Fn& fn, const char* name) {
    fn = reinterpret_cast<std::remove_reference_t<Fn>>(lookUp(name));
  }
  // The names Load found nowhere, separated by commas; empty when every one was found.
  const std::string& Missing() const { return missing_; }

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void* lookUp(const char* name);

  void* handle_;
  std::string missing_;
};

}  // namespace velmo::core
