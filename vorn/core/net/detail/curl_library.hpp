// libcurl, loaded on first use: the process maps it only once a transfer or an address needs it,
// and runs on without it (every transfer then fails, naming the library it could not load).
#pragma once

#include <curl/curl.h>

#include <string>

namespace vorn::net::detail {

// The libcurl calls the HTTP code makes; the variadic setopt/getinfo take one argument.
struct curl_calls {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_free) free;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_wakeup) multi_wakeup;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
};

// The loaded calls, after curl_global_init; null when the library or one of its calls is
// missing. Loads once, on the first call from any thread; the library stays loaded.
const curl_calls* curl_library();

// Why curl_library() is null, naming the library; empty when it loaded.
const std::string& curl_library_error();

// Tests only: the file name the loader opens, when called before the first load.
void set_curl_library_name(const char* file_name);

}  // namespace vorn::net::detail
