// vornhost http-get URL: fetches URL with the built-in HTTP client and prints the body. A
// failure prints the error and exits with 1. SSL_CERT_FILE, when set, names the trusted
// certificates in place of the system store.
#include <cstdio>
#include <exception>

#include "platform/base/environment.hpp"
#include "platform/base/utf.hpp"
#include "vorn/core/host/command.hpp"
#include "vorn/core/net/builtin_http_client.hpp"
#include "vorn/core/net/http_options.hpp"

namespace {

int run(const vornhost::args_t& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: vornhost http-get URL\n");
    return 2;
  }
  if (auto ca = tess::get_environment_variable("SSL_CERT_FILE"); ca && !ca->empty()) {
    auto options = vorn::net::get_http_options();
    options.ca_file = *ca;
    vorn::net::set_http_options(options);
  }
  auto client = vorn::details::make_builtin_http_client(u"");
  auto body = client->get_text(tess::utf8_to_utf16(args[0]), {});
  quarn::details::wait_for_future(body);
  try {
    const std::string text = body.get();
    std::fwrite(text.data(), 1, text.size(), stdout);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vornhost http-get: %s\n", e.what());
    return 1;
  }
  return 0;
}

vornhost::command_registration reg{{"http-get", "http-get URL", &run}};

}  // namespace
