/*
 * Decides whether an address may receive uploads and turns it into a base that names can be
 * appended to. libcurl splits the address, and the checks then work on its parts. The overload
 * without arguments applies them to the address compiled in and does not allow plain HTTP.
 */
#include "brellow/report/upload_address.hpp"

#include <curl/curl.h>

#include <memory>

#ifndef TESS_BRELLOW_UPLOAD_URL
#define TESS_BRELLOW_UPLOAD_URL ""
#endif

namespace brellow::report {
namespace {

struct url_deleter {
  void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};

std::string url_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  // A part that is absent and a part that cannot be read both come back empty.
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return {};
  std::string result(text);
  // libcurl allocates the text, so it must be released with curl_free.
  curl_free(text);
  return result;
}

bool is_loopback_host(const std::string& host) {
  return host == "localhost" || host == "[::1]" || host.starts_with("127.");
}

}  // namespace

bool is_acceptable_upload_address(std::string_view address, bool allow_loopback_http) {
  if (address.empty()) return false;
  std::unique_ptr<CURLU, url_deleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(address).c_str(), 0) != CURLUE_OK)
    return false;
  if (!url_part(url.get(), CURLUPART_USER).empty() || !url_part(url.get(), CURLUPART_QUERY).empty() ||
      !url_part(url.get(), CURLUPART_FRAGMENT).empty())
    return false;
  const std::string scheme = url_part(url.get(), CURLUPART_SCHEME);
  const std::string host = url_part(url.get(), CURLUPART_HOST);
  if (host.empty()) return false;
  if (scheme == "https") return true;
  return scheme == "http" && allow_loopback_http && is_loopback_host(host);
}

std::optional<std::string> upload_base_address(std::string_view address, bool allow_loopback_http) {
  if (!is_acceptable_upload_address(address, allow_loopback_http)) return std::nullopt;
  std::string base(address);
  if (!base.ends_with('/')) base += '/';
  return base;
}

std::optional<std::string> upload_base_address() {
  return upload_base_address(TESS_BRELLOW_UPLOAD_URL, false);
}

}  // namespace brellow::report
