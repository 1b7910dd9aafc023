// vorn::IHttpClient: the asynchronous HTTP client. A client is opened with a base address and
// fetches resources below it as text, as parsed JSON or into a file, or posts a body; every
// result is a quarn future, and fetches can be cancelled through a cancellation source.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "quarn/cancellation.hpp"
#include "quarn/future.hpp"
#include "vorn/core/base/com/object.hpp"

namespace vorn {

// A request header: name and value.
using http_header = std::pair<std::u16string, std::u16string>;

struct IHttpClient : com::details::extends<IUnknown> {
  static constexpr IID iid = make_guid("{84E1CFFF-606E-4005-831D-01D9DFA32A1C}");

  // Sets the base address that request paths are appended to; false when the client cannot
  // be opened.
  virtual bool open(const std::u16string& base_address) = 0;
  // The body parsed as JSON; a text that does not parse fails with the parser's exception.
  virtual quarn::details::future<nlohmann::json> get_json(std::u16string path,
                                                          quarn::details::cancellation_source cancel) = 0;
  // The body as bytes (no character conversion).
  virtual quarn::details::future<std::string> get_text(std::u16string path,
                                                       quarn::details::cancellation_source cancel) = 0;
  // Writes the body to `destination`; true when the file was written. A failed or cancelled
  // download leaves no file behind.
  virtual quarn::details::future<bool> download_file(std::u16string path, std::u16string destination,
                                                     quarn::details::cancellation_source cancel) = 0;
  // Posts `body` with its content type and extra headers; completes when the server has
  // accepted it (a 2xx status). Cancelling aborts the request.
  virtual quarn::details::future<> post(std::u16string path, std::string body, std::string content_type,
                                        std::vector<http_header> headers,
                                        quarn::details::cancellation_source cancel) = 0;

 protected:
  ~IHttpClient() = default;
};

}  // namespace vorn
