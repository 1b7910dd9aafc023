// The transfer engine under the HTTP client: one thread drives every transfer of the process
// with libcurl's multi interface and reports each finished transfer through its callback, on
// that thread. HTTPS is verified; a transfer can be cancelled at any point.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vorn::net::detail {

// Where a response body goes.
struct body_sink {
  virtual ~body_sink() = default;
  // False stops the transfer with `error` set by the sink.
  virtual bool write(const char* data, std::size_t size) = 0;
  std::string error;
  std::uint32_t win32_error = 0;  // the Win32 code of `error`
};

// Collects the body in memory up to a cap; a larger body fails the transfer.
struct memory_sink final : body_sink {
  explicit memory_sink(std::size_t cap) : cap(cap) {}
  bool write(const char* data, std::size_t size) override;
  std::size_t cap;
  std::string body;
};

// Streams the body into an open file descriptor, up to a cap.
struct fd_sink final : body_sink {
  explicit fd_sink(int fd, std::uint64_t cap = UINT64_MAX) : fd(fd), cap(cap) {}
  bool write(const char* data, std::size_t size) override;
  int fd;
  std::uint64_t cap;
  std::uint64_t written = 0;
};

struct transfer_result {
  enum class status { ok, cancelled, failed };
  status outcome = status::failed;
  long http_status = 0;  // 0 when no response arrived
  int curl_code = 0;
  std::string error;  // what failed, for messages
};

struct transfer_request {
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string method = "GET";        // GET or POST
  std::string body;                  // for POST
  std::shared_ptr<body_sink> sink;
  bool whole_request_limit = true;           // the request timeout applies, else the download timeout
  std::uint64_t max_body_size = UINT64_MAX;  // a larger announced body is refused before it is read
};

class transfer {
 public:
  void cancel() noexcept;
  bool cancelled() const noexcept { return cancelled_.load(); }

 private:
  friend class transport;
  std::atomic<bool> cancelled_{false};
  std::function<void()> wake_;
};

class transport {
 public:
  using completion = std::function<void(transfer_result)>;

  static transport& instance();

  // Starts a transfer; `done` runs exactly once on the transport thread (or at once, on the
  // caller's thread, when the request is refused before it starts).
  std::shared_ptr<transfer> start(transfer_request request, completion done);

  ~transport();

 private:
  transport();
  struct impl;
  std::unique_ptr<impl> impl_;
};

// True when the URL may be fetched under the current options: https, or http to loopback
// when that is allowed.
bool url_allowed(const std::string& url, std::string& why);

}  // namespace vorn::net::detail
