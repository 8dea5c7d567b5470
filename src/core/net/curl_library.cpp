/*
 * Loads libcurl at run time and fills the process-wide function table that Curl() hands out. Open
 * resolves every listed symbol, fails naming any that are absent, then runs global initialisation.
 * OpenCurl keeps that outcome in a function-local static, so loading and curl_global_init run once
 * and every later call, from any thread, gets the same result. Curl() returns the table unchecked,
 * so its pointers are usable only after OpenCurl succeeded.
 */
#include "net/curl_library.h"

#include <string>

#include "util/shared_library.h"

namespace velmo::net {

namespace {

CurlLibrary gCurl;

core::Result<> Open() {
  auto lib = core::SharedLibrary::Open("libcurl.so.4");
  if (!lib) return std::unexpected(lib.error());
  CurlLibrary& c = gCurl;
  lib->Load(c.global_init, "curl_global_init");
  lib->Load(c.easy_init, "curl_easy_init");
  lib->Load(c.easy_cleanup, "curl_easy_cleanup");
  lib->Load(c.easy_reset, "curl_easy_reset");
  lib->Load(c.easy_setopt, "curl_easy_setopt");
  lib->Load(c.easy_getinfo, "curl_easy_getinfo");
  lib->Load(c.easy_perform, "curl_easy_perform");
  lib->Load(c.easy_strerror, "curl_easy_strerror");
  lib->Load(c.slist_append, "curl_slist_append");
  lib->Load(c.slist_free_all, "curl_slist_free_all");
  lib->Load(c.free, "curl_free");
  lib->Load(c.url, "curl_url");
  lib->Load(c.url_set, "curl_url_set");
  lib->Load(c.url_get, "curl_url_get");
  lib->Load(c.url_cleanup, "curl_url_cleanup");
  lib->Load(c.mime_init, "curl_mime_init");
  lib->Load(c.mime_addpart, "curl_mime_addpart");
  lib->Load(c.mime_name, "curl_mime_name");
  lib->Load(c.mime_data, "curl_mime_data");
  lib->Load(c.mime_free, "curl_mime_free");
  lib->Load(c.multi_init, "curl_multi_init");
  lib->Load(c.multi_cleanup, "curl_multi_cleanup");
  lib->Load(c.multi_add_handle, "curl_multi_add_handle");
  lib->Load(c.multi_remove_handle, "curl_multi_remove_handle");
  lib->Load(c.multi_perform, "curl_multi_perform");
  lib->Load(c.multi_poll, "curl_multi_poll");
  lib->Load(c.multi_info_read, "curl_multi_info_read");
  // The check comes after every Load, so one message can report all the absent symbols together.
  if (!lib->Missing().empty()) {
    return std::unexpected(core::Error("libcurl troppo vecchia, mancano: " + lib->Missing()));
  }
  if (const CURLcode code = c.global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    return std::unexpected(
        core::Error(std::string("inizializzazione libcurl fallita: ") + c.easy_strerror(code)));
  }
  return {};
}

}  // namespace

core::Result<> OpenCurl() {
  // A static local is initialised once even under concurrent first calls, which wait for that one
  // Open; a failure is cached too and never retried.
  static const core::Result<> opened = Open();
  return opened;
}

const CurlLibrary& Curl() {
  return gCurl;
}

}  // namespace velmo::net
