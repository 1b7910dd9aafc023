// Owning holders of libcurl objects: each frees its object with the matching libcurl call.
#pragma once

#include <curl/curl.h>

#include <memory>

#include "vorn/core/net/detail/curl_library.hpp"

namespace vorn::net::detail {

// The libcurl calls, for code that runs only once curl_library() loaded them.
inline const curl_calls& loaded_curl() noexcept { return *curl_library(); }

struct curl_easy_deleter {
  void operator()(CURL* h) const noexcept { loaded_curl().easy_cleanup(h); }
};
struct curl_multi_deleter {
  void operator()(CURLM* h) const noexcept { loaded_curl().multi_cleanup(h); }
};
struct curl_slist_deleter {
  void operator()(curl_slist* l) const noexcept { loaded_curl().slist_free_all(l); }
};
struct curl_url_deleter {
  void operator()(CURLU* u) const noexcept { loaded_curl().url_cleanup(u); }
};
struct curl_text_deleter {
  void operator()(char* s) const noexcept { loaded_curl().free(s); }
};

using curl_easy_handle = std::unique_ptr<CURL, curl_easy_deleter>;
using curl_multi_handle = std::unique_ptr<CURLM, curl_multi_deleter>;
using curl_slist_handle = std::unique_ptr<curl_slist, curl_slist_deleter>;
using curl_url_handle = std::unique_ptr<CURLU, curl_url_deleter>;
// A string libcurl allocated.
using curl_text = std::unique_ptr<char, curl_text_deleter>;

// Appends a line to a header list, keeping the list owned; false when out of memory.
inline bool append_header(curl_slist_handle& list, const char* line) {
  curl_slist* grown = loaded_curl().slist_append(list.get(), line);
  if (!grown) return false;
  (void)list.release();
  list.reset(grown);
  return true;
}

}  // namespace vorn::net::detail
