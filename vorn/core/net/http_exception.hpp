// vorn::http_exception: a failure of the HTTP client with a readable message (network, TLS,
// HTTP status, size limits, refused names). It carries an HRESULT too, so handlers of
// HRESULT errors catch it.
#pragma once

#include <string>

#include "quarn/error.hpp"

namespace vorn {

class http_exception : public quarn::details::hresult_error {
 public:
  http_exception(HRESULT hr, std::string message)
      : quarn::details::hresult_error(hr), message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

}  // namespace vorn
