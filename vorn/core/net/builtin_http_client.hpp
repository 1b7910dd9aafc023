// vorn::details::HttpClient: the built-in IHttpClient over libcurl. Requests go to HTTPS
// addresses only and are verified; only status 200 is accepted for fetches. Continuations of
// its futures run on thread-pool threads. Requests of one client may run at the same time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "vorn/core/base/com/com_ptr.hpp"
#include "vorn/core/base/com/value.hpp"
#include "vorn/core/net/http_client.hpp"

namespace vorn::details {

// Inspects a finished download before it is moved into place; throws to refuse it.
using download_check = std::function<void(const std::filesystem::path& downloaded)>;

class HttpClient : public com::details::object<HttpClient, IHttpClient> {
 public:
  bool open(const std::u16string& base_address) override;
  quarn::details::future<nlohmann::json> get_json(std::u16string path,
                                                  quarn::details::cancellation_source cancel) override;
  quarn::details::future<std::string> get_text(std::u16string path,
                                               quarn::details::cancellation_source cancel) override;
  // Refuses a body larger than the options' max_download_size.
  quarn::details::future<bool> download_file(std::u16string path, std::u16string destination,
                                             quarn::details::cancellation_source cancel) override;
  quarn::details::future<> post(std::u16string path, std::string body, std::string content_type,
                                std::vector<http_header> headers,
                                quarn::details::cancellation_source cancel) override;

  // download_file with a size limit and a check: the body goes to a temporary file beside
  // `destination`, which is renamed into place only after `check` has accepted it.
  quarn::details::future<bool> download_checked(std::u16string path, std::filesystem::path destination,
                                                download_check check, std::uint64_t max_size,
                                                quarn::details::cancellation_source cancel);

  // The address of `path` below the base address: joined, then canonicalised (characters that
  // may not stand in an address are percent-encoded, dot segments resolved); empty when the
  // result is not a valid address.
  std::string make_url(std::u16string_view path) const;

 private:
  bool is_open() const;

  mutable std::mutex lock_;
  bool opened_ = false;
  std::u16string base_;
};

// A new built-in client, opened with `base_address`.
com::details::com_ptr<IHttpClient> make_builtin_http_client(const std::u16string& base_address);

}  // namespace vorn::details
