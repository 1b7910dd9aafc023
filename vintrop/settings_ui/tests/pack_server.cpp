/*
 * Serves language packs over HTTPS from within the test process. The constructor installs the
 * routes, starts the server and then points the global HTTP options at its CA file, so it has to
 * run before a download starts. The slow route shares its stall state with the test: one side
 * signals that the body has begun, the other lets it end. The destructor releases a stalled
 * transfer before the server is destroyed and resets the options.
 */
#include "vintrop/settings_ui/tests/pack_server.hpp"

#include <httplib.h>

#include "platform/base/utf.hpp"
#include "vorn/core/net/http_options.hpp"
#include "vorn/core/net/tests/net_test_support.hpp"
#include "vorn/core/net/tests/test_server.hpp"
#include "vorn/core/text/language_pack_file.hpp"

namespace settings_test {

struct pack_server::parts {
  vorn::net::testing::https_server server;
  std::shared_ptr<vorn::net::testing::stalled_route> stall =
      std::make_shared<vorn::net::testing::stalled_route>();
};

std::string empty_pack() {
  std::string bytes(vorn::language_pack_magic.begin(), vorn::language_pack_magic.end());
  bytes.append(4, '\0');
  return bytes;
}

pack_server::pack_server() : parts_(std::make_unique<parts>()) {
  parts_->server.server().Get(R"(/packs/(\w+)\.lpack)",
                              [](const httplib::Request& req, httplib::Response& res) {
                                if (std::string(req.matches[1]) == "fr")
                                  res.set_content(empty_pack(), "application/octet-stream");
                                else
                                  res.status = 404;
                              });
  vorn::net::testing::stalled_route::install(parts_->server.server(), "/slow/it.lpack", parts_->stall);
  parts_->server.start();
  vorn::net::http_options options;
  options.ca_file = parts_->server.ca_file();
  vorn::net::set_http_options(options);
}

pack_server::~pack_server() {
  release();
  vorn::net::set_http_options({});
}

std::u16string pack_server::url(const std::string& path) const {
  return tess::utf8_to_utf16(parts_->server.base() + path);
}

// A promise gives out its future only once, so this may be called once for each server.
void pack_server::wait_until_stalled() { parts_->stall->entered.get_future().wait(); }

void pack_server::release() { parts_->stall->release = true; }

}  // namespace settings_test
