// Process-wide settings of the HTTP client: where trusted certificates come from and whether
// plain HTTP to the loopback address is allowed (for tests only; HTTPS is required otherwise).
#pragma once

#include <string>

namespace vorn::net {

struct http_options {
  std::string ca_file;                  // trusted certificates (PEM) in place of the system store
  bool allow_loopback_http = false;     // accept http:// to 127.0.0.1, ::1 and localhost
  std::size_t max_text_size = 16 << 20; // a text body larger than this fails instead of being cut
};

http_options get_http_options();
void set_http_options(const http_options& options);

}  // namespace vorn::net
