// Errors that travel through quarn futures and across the foundation library: an HRESULT
// carried as `traceable_error<hresult_error_impl>`, and `operation_cancelled` for cancellation.
#pragma once

#include <exception>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/base/hresult.hpp"

namespace quarn::details {

// HRESULT_FROM_WIN32(ERROR_CANCELLED).
inline constexpr HRESULT cancelled_hresult = make_hresult(0x800704C7);

namespace bases {
struct empty {};
}  // namespace bases

// The payload of an HRESULT failure.
class hresult_error_impl {
 public:
  explicit hresult_error_impl(HRESULT hr) noexcept : hr_(hr) {}
  HRESULT hresult() const noexcept { return hr_; }
  // "HRESULT 0x80070005".
  std::string describe() const;

 private:
  HRESULT hr_;
};

// An exception over an error payload `Impl` with an optional extra base.
template <class Impl, class Base = bases::empty>
class traceable_error : public std::exception, public Impl, public Base {
 public:
  template <class... Args>
  requires std::is_constructible_v<Impl, Args...>
  explicit traceable_error(Args&&... args) : Impl(std::forward<Args>(args)...), text_(Impl::describe()) {}
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

using hresult_error = traceable_error<hresult_error_impl>;

// Cancellation of an operation; caught by every handler of HRESULT errors too.
class operation_cancelled : public hresult_error {
 public:
  operation_cancelled() : hresult_error(cancelled_hresult) {}
};

// 0x800704C7 throws operation_cancelled, every other value hresult_error.
[[noreturn]] void throw_hresult(HRESULT hr);
// A positive code becomes HRESULT_FROM_WIN32(code); 0 or below passes unchanged.
[[noreturn]] void throw_win32_error(DWORD code);
[[noreturn]] void throw_last_error();
// An exception pointer holding the error that throw_hresult(hr) would throw.
std::exception_ptr make_hresult_exception(HRESULT hr);

}  // namespace quarn::details
