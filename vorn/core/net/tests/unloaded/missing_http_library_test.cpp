// Runs in a process of its own: the loader is pointed at a library that does not exist before
// anything loads libcurl.
#include <gtest/gtest.h>

#include <functional>

#include "platform/base/utf.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/net/builtin_http_client.hpp"
#include "vorn/core/net/detail/curl_library.hpp"
#include "vorn/core/net/http_exception.hpp"
#include "vorn/core/net/tests/net_test_support.hpp"

using namespace vorn;
using namespace vorn::net::testing;

namespace {

// Used both to redirect the loader and to recognise the name in the error message.
constexpr const char* missing_library = "libtess-missing-http.so.0";

}  // namespace

// The four request kinds share one client, and each must report the load failure through its
// future. No server is needed, since the requests fail before any connection.
TEST(MissingHttpLibrary, EveryKindOfRequestFailsNamingTheLibrary) {
  net::detail::set_curl_library_name(missing_library);
  temp_folder folder;
  const std::u16string destination = tess::utf8_to_utf16((folder.path / "out.bin").string());
  auto client = details::make_builtin_http_client(u"https://example.invalid/");

  struct request_case {
    const char* name;
    // Returning just the HRESULT lets calls with different result types sit in one table.
    std::function<HRESULT(std::string*)> run;
  };
  const request_case cases[] = {
      {"text", [&](std::string* m) { return failure_of(client->get_text(u"a", {}), m); }},
      {"json", [&](std::string* m) { return failure_of(client->get_json(u"a b", {}), m); }},
      {"download",
       [&](std::string* m) { return failure_of(client->download_file(u"a", destination, {}), m); }},
      {"post", [&](std::string* m) { return failure_of(client->post(u"a", "x", "text/plain", {}, {}), m); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string message;
    const HRESULT hr = c.run(&message);
    // failure_of returns 1 for an exception without an HRESULT, and FAILED(1) is false, so such an
    // error does not pass here.
    EXPECT_TRUE(FAILED(hr)) << hr;  // an http_exception, not another error
    EXPECT_NE(message.find(std::string("cannot load ") + missing_library), std::string::npos) << message;
  }
  // The failed download must not leave even an empty or partial destination file.
  EXPECT_TRUE(folder.names().empty());
  EXPECT_EQ(net::detail::curl_library(), nullptr);
}
