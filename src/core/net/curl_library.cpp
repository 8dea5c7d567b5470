#include "net/curl_library.h"

#include <dlfcn.h>

#include <string>
#include <type_traits>

namespace velmo::net {

namespace {

CurlLibrary gCurl;

core::Result<> Open() {
  // The library stays open for the life of the program, as a linked one would.
  void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    const char* why = dlerror();
    return std::unexpected(core::Error(std::string("libcurl non caricata: ") + (why ? why : "")));
  }
  std::string missing;
  auto load = [&](auto& fn, const char* name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
    if (fn == nullptr) missing += std::string(missing.empty() ? "" : ", ") + name;
  };
  CurlLibrary& c = gCurl;
  load(c.global_init, "curl_global_init");
  load(c.easy_init, "curl_easy_init");
  load(c.easy_cleanup, "curl_easy_cleanup");
  load(c.easy_reset, "curl_easy_reset");
  load(c.easy_setopt, "curl_easy_setopt");
  load(c.easy_getinfo, "curl_easy_getinfo");
  load(c.easy_perform, "curl_easy_perform");
  load(c.easy_strerror, "curl_easy_strerror");
  load(c.slist_append, "curl_slist_append");
  load(c.slist_free_all, "curl_slist_free_all");
  load(c.free, "curl_free");
  load(c.url, "curl_url");
  load(c.url_set, "curl_url_set");
  load(c.url_get, "curl_url_get");
  load(c.url_cleanup, "curl_url_cleanup");
  load(c.mime_init, "curl_mime_init");
  load(c.mime_addpart, "curl_mime_addpart");
  load(c.mime_name, "curl_mime_name");
  load(c.mime_data, "curl_mime_data");
  load(c.mime_free, "curl_mime_free");
  load(c.multi_init, "curl_multi_init");
  load(c.multi_cleanup, "curl_multi_cleanup");
  load(c.multi_add_handle, "curl_multi_add_handle");
  load(c.multi_remove_handle, "curl_multi_remove_handle");
  load(c.multi_perform, "curl_multi_perform");
  load(c.multi_poll, "curl_multi_poll");
  load(c.multi_info_read, "curl_multi_info_read");
  if (!missing.empty()) {
    return std::unexpected(core::Error("libcurl troppo vecchia, mancano: " + missing));
  }
  if (const CURLcode code = c.global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    return std::unexpected(
        core::Error(std::string("inizializzazione libcurl fallita: ") + c.easy_strerror(code)));
  }
  return {};
}

}  // namespace

core::Result<> OpenCurl() {
  static const core::Result<> opened = Open();
  return opened;
}

const CurlLibrary& Curl() {
  return gCurl;
}

}  // namespace velmo::net
