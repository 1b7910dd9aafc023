/*
 * Implements the HTTP client on libcurl as coroutines that fetch text, JSON or a file, or send a
 * POST. Each HttpClient method first turns its path into a full address and notes whether the
 * client is open, then starts a coroutine that works on those copies alone. The coroutine binds a
 * cancellation token, refuses an unopened client, awaits the transfer and throws if the result is
 * a failure. The base address and the open flag are the client's shared state, guarded by one
 * lock; open() must come before the first request.
 */
#include "vorn/core/net/builtin_http_client.hpp"

#include <curl/curl.h>

#include <memory>

#include "platform/base/utf.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/net/detail/curl_handles.hpp"
#include "vorn/core/net/detail/curl_library.hpp"
#include "vorn/core/net/detail/temp_download.hpp"
#include "vorn/core/net/detail/transfer_awaiter.hpp"
#include "vorn/core/net/http_exception.hpp"
#include "vorn/core/net/http_options.hpp"

namespace vorn::details {
namespace {

using quarn::details::cancellation_source;
using quarn::details::cancellation_token;
using quarn::details::current_state;
using quarn::details::future;
using namespace vorn::net::detail;

constexpr const char* accept_text = "Accept: application/json";
constexpr const char* accept_any = "Accept: */*";

// Where a request goes; a client that was never opened fails every request.
struct target {
  std::string url;
  // A snapshot from the moment of the call; opening the client later does not help a request
  // already made.
  bool opened = false;

  // The coroutines call this in their own bodies, so the exception arises there and not in the
  // HttpClient method that started them.
  void check_open() const {
    if (!opened)
      throw http_exception(HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE), "the HTTP client is not open");
  }
};

// Accepts printable ASCII without blanks and a few delimiters. "%" passes, so a sequence that is
// already encoded, such as "%20", is not encoded twice; bytes from 0x80 up fail, so non-ASCII text
// gets encoded.
bool may_stand_in_url(unsigned char c) noexcept {
  return c > 0x20 && c < 0x7F && c != '"' && c != '<' && c != '>' && c != '\\' && c != '^' && c != '`' &&
         c != '{' && c != '|' && c != '}';
}

// A line break would end the header line early and begin another. The explicit length 3 keeps the
// null character in the searched set; a plain literal would end before it.
bool safe_header_text(std::string_view s) noexcept {
  return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// The sink is shared: the caller keeps its own reference to read the result after the request has
// been moved into the transfer.
transfer_request get_request(const std::string& url, const char* accept, std::shared_ptr<body_sink> sink) {
  transfer_request request;
  request.url = url;
  request.headers.emplace_back(accept);
  request.sink = std::move(sink);
  return request;
}

// Parameters are taken by value because the coroutine outlives the call that starts it; references
// could dangle once it suspends.
future<std::string> fetch_text(target to, cancellation_source cancel) {
  auto* self = co_await current_state;
  // Declared before the transfer, which holds a pointer to it, and therefore destroyed after it.
  cancellation_token token(cancel, self);
  to.check_open();
  const std::size_t cap = net::get_http_options().max_text_size;
  auto sink = std::make_shared<memory_sink>(cap);
  transfer_request request = get_request(to.url, accept_text, sink);
  request.max_body_size = cap;
  transfer_awaiter transfer(&token, std::move(request));
  transfer_result r = co_await std::move(transfer);
  // Must precede any use of the body, so that a failed answer is never returned as text.
  throw_if_failed(r, sink.get(), to.url);
  co_return std::move(sink->body);
}

// Cancellation and the size cap come from fetch_text. A body that is not valid JSON, an empty one
// included, makes parse throw.
future<nlohmann::json> fetch_json(target to, cancellation_source cancel) {
  std::string text = co_await fetch_text(std::move(to), std::move(cancel));
  co_return nlohmann::json::parse(text);
}

future<bool> fetch_file(target to, std::filesystem::path destination, download_check check,
                        std::uint64_t max_size, cancellation_source cancel) {
  auto* self = co_await current_state;
  cancellation_token token(cancel, self);
  to.check_open();
  // Owns the descriptor that the sink writes to, so it is declared before the sink and the
  // transfer and outlives the latter.
  temp_download file(destination);
  auto sink = std::make_shared<fd_sink>(file.fd(), max_size);
  transfer_request request = get_request(to.url, accept_any, sink);
  request.whole_request_limit = false;  // a large download may take long while data flows
  request.max_body_size = max_size;
  transfer_awaiter transfer(&token, std::move(request));
  transfer_result r = co_await std::move(transfer);
  throw_if_failed(r, sink.get(), to.url);
  // The order matters: the file is closed before the check opens it by path, and it is committed
  // only after the check. The check's result is not used, so it can refuse the file only by
  // throwing.
  file.close();
  if (check) check(file.path());
  // The check may take a while; this is the last point at which a cancellation still prevents the
  // commit.
  token.throw_if_cancelled();
  file.commit();
  co_return true;
}

future<> send_post(target to, std::string body, std::string content_type, std::vector<http_header> headers,
                   cancellation_source cancel) {
  auto* self = co_await current_state;
  cancellation_token token(cancel, self);
  to.check_open();
  std::vector<std::string> lines;
  if (!safe_header_text(content_type))
    throw http_exception(E_INVALIDARG, "a line break in the content type is not allowed");
  lines.push_back("Content-Type: " + content_type);
  for (const auto& [name, value] : headers) {
    const std::string n = tess::utf16_to_utf8(name), v = tess::utf16_to_utf8(value);
    // A name with a colon would be split in the wrong place: name "a:b" with value "c" would read
    // as header "a" with value "b: c". All headers are tested before the transfer starts.
    if (n.empty() || n.find(':') != std::string::npos || !safe_header_text(n) || !safe_header_text(v))
      throw http_exception(E_INVALIDARG, "refused request header: " + n);
    lines.push_back(n + ": " + v);
  }
  // The answer's body is not used.
  transfer_request request;
  request.url = to.url;
  request.headers = std::move(lines);
  request.method = "POST";
  request.body = std::move(body);
  transfer_awaiter transfer(&token, std::move(request));
  transfer_result r = co_await std::move(transfer);
  // Any status from 200 to 299 counts as success. There is no sink to pass, as the request
  // collects no body.
  throw_if_failed(r, nullptr, to.url, 200, 299);
}

}  // namespace

bool HttpClient::open(const std::u16string& base_address) {
  std::lock_guard guard(lock_);
  // The caller may pass a reference to base_ itself, in which case there is nothing to copy.
  if (&base_address != &base_) base_ = base_address;
  opened_ = true;
  return true;
}

// Joins base and path as plain text without adding a slash: "a/" and "b" give "a/b", but "a" and
// "b" give "ab". The result is empty when only blanks remain or libcurl rejects the address.
std::string HttpClient::make_url(std::u16string_view path) const {
  std::u16string joined;
  {
    // The lock covers just the copy; encoding and the libcurl calls run without it.
    std::lock_guard guard(lock_);
    joined = base_;
  }
  joined += path;
  const std::string raw = tess::utf16_to_utf8(joined);
  // Leading and trailing blanks are dropped; other characters that may not stand in an
  // address are percent-encoded.
  const std::size_t first = raw.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const std::size_t last = raw.find_last_not_of(" \t\r\n");
  std::string encoded;
  static constexpr char hex[] = "0123456789ABCDEF";
  for (std::size_t i = first; i <= last; ++i) {
    // The unsigned type keeps bytes from 0x80 up from becoming negative indexes into hex. Each
    // byte is encoded alone: a blank, 0x20, becomes "%20" and "é" becomes "%C3%A9".
    const auto c = static_cast<unsigned char>(raw[i]);
    if (may_stand_in_url(c)) {
      encoded += char(c);
    } else {
      encoded += '%';
      encoded += hex[c >> 4];
      encoded += hex[c & 15];
    }
  }
  // Without libcurl the address stays as encoded; fetching it reports the missing library.
  if (!net::detail::curl_library()) return encoded;
  net::detail::curl_url_handle u(net::detail::loaded_curl().url());
  if (!u) return {};
  char* canonical_text = nullptr;
  // With flags 0 libcurl adds no default scheme, so an address without one is rejected and the
  // result is empty.
  if (net::detail::loaded_curl().url_set(u.get(), CURLUPART_URL, encoded.c_str(), 0) != CURLUE_OK ||
      net::detail::loaded_curl().url_get(u.get(), CURLUPART_URL, &canonical_text, 0) != CURLUE_OK)
    return {};
  // Takes over the text that libcurl allocated; the return statement copies it into a string
  // before the holder releases it.
  const net::detail::curl_text canonical(canonical_text);
  return canonical.get();
}

namespace {

// is_open() has finished before make_url takes the lock in here, so the lock is never requested
// twice at once.
target target_of(const HttpClient& client, std::u16string_view path, bool opened) {
  return {client.make_url(path), opened};
}

}  // namespace

bool HttpClient::is_open() const {
  std::lock_guard guard(lock_);
  return opened_;
}

future<nlohmann::json> HttpClient::get_json(std::u16string path, cancellation_source cancel) {
  return fetch_json(target_of(*this, path, is_open()), std::move(cancel));
}

future<std::string> HttpClient::get_text(std::u16string path, cancellation_source cancel) {
  return fetch_text(target_of(*this, path, is_open()), std::move(cancel));
}

future<bool> HttpClient::download_file(std::u16string path, std::u16string destination,
                                       cancellation_source cancel) {
  // The empty check means that the file is committed without inspection; the size limit is read
  // from the options at the time of the call.
  return download_checked(std::move(path), std::filesystem::path(tess::utf16_to_utf8(destination)), {},
                          net::get_http_options().max_download_size, std::move(cancel));
}

future<bool> HttpClient::download_checked(std::u16string path, std::filesystem::path destination,
                                          download_check check, std::uint64_t max_size,
                                          cancellation_source cancel) {
  return fetch_file(target_of(*this, path, is_open()), std::move(destination), std::move(check), max_size,
                    std::move(cancel));
}

future<> HttpClient::post(std::u16string path, std::string body, std::string content_type,
                          std::vector<http_header> headers, cancellation_source cancel) {
  return send_post(target_of(*this, path, is_open()), std::move(body), std::move(content_type),
                   std::move(headers), std::move(cancel));
}

// The client is opened even for an empty base address; each path must then be a complete address,
// as the http-get command passes it.
com::details::com_ptr<IHttpClient> make_builtin_http_client(const std::u16string& base_address) {
  auto client = com::details::make_value<HttpClient>();
  client->open(base_address);
  return com::details::com_ptr<IHttpClient>(client);
}

}  // namespace vorn::details
