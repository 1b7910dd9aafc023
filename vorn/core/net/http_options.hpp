// Process-wide settings of the HTTP client: where trusted certificates come from, whether
// plain HTTP to the loopback address is allowed (for tests only; HTTPS is required otherwise),
// size caps and the time limits that keep a stalling server from holding a request forever.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace vorn::net {

struct http_options {
  std::string ca_file;                   // trusted certificates (PEM) in place of the system store
  bool allow_loopback_http = false;      // accept http:// to 127.0.0.1, ::1 and localhost
  std::size_t max_text_size = 16 << 20;  // a text body larger than this fails instead of being cut
  std::uint64_t max_download_size = std::uint64_t(1) << 30;  // the same for download_file
  // Connecting, TLS included.
  std::chrono::milliseconds connect_timeout{30000};
  // A transfer that receives less than one byte a second for this long is aborted.
  std::chrono::seconds low_speed_time{30};
  // The whole of a text, JSON or post request.
  std::chrono::milliseconds request_timeout{60000};
  // The whole of a file download: a server that sends just enough to pass the low-speed limit
  // cannot hold it for ever.
  std::chrono::milliseconds download_timeout{std::chrono::hours(2)};
};

// Of a response with an error status only this much is read; the status is the error.
inline constexpr std::size_t max_error_body = 64 << 10;

http_options get_http_options();
void set_http_options(const http_options& options);

}  // namespace vorn::net
