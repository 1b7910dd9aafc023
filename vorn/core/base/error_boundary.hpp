// Where vorn turns errors into something else. Inside vorn an error is an exception; at a
// boundary it is caught once, by one of the two helpers here: `report_boundary` hands it to a
// reporter (a command's entry, an export that must not disturb its caller) and `hresult_boundary`
// returns it as an HRESULT (the COM edge).
//
//   return vorn::hresult_boundary([&] { load(file); });               // S_OK or the error's HRESULT
//   return vorn::hresult_boundary<load_exception>(E_INVALIDARG, [&] { load(file); });
//   return vorn::report_boundary([&] { return run(args); }, report, 1);
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/base/hresult.hpp"

namespace vorn {

// The HRESULT of an error: the one an hresult_error carries, E_OUTOFMEMORY for bad_alloc,
// E_FAIL for anything else (and for no error).
HRESULT hresult_from_exception(std::exception_ptr error) noexcept;

// A one-line text of an error for a report: its what(), or "unknown error".
std::string describe_exception(std::exception_ptr error);

// Writes "context: text of the error" as one line on standard error.
void report_to_stderr(std::string_view context, std::exception_ptr error) noexcept;

namespace details {
template <class Body>
HRESULT run_for_hresult(Body& body) {
  if constexpr (std::is_same_v<std::invoke_result_t<Body&>, HRESULT>)
    return body();
  else {
    body();
    return S_OK;
  }
}
}  // namespace details

// Runs `body` (returning an HRESULT or nothing); an error leaving it becomes its HRESULT.
template <class Body>
HRESULT hresult_boundary(Body&& body) noexcept {
  try {
    return details::run_for_hresult(body);
  } catch (...) {
    return hresult_from_exception(std::current_exception());
  }
}

// As above; an error of type `Mapped` becomes `mapped`.
template <class Mapped, class Body>
HRESULT hresult_boundary(HRESULT mapped, Body&& body) noexcept {
  try {
    return details::run_for_hresult(body);
  } catch (const Mapped&) {
    return mapped;
  } catch (...) {
    return hresult_from_exception(std::current_exception());
  }
}

// Runs `body`; an error leaving it goes to `report(std::exception_ptr)` (whose own errors are
// dropped) and `on_error` is returned instead of the body's result.
template <class Body, class Report, class Result = std::invoke_result_t<Body&>>
requires(!std::is_void_v<Result>) Result report_boundary(Body&& body, Report&& report, Result on_error)
noexcept(std::is_nothrow_move_constructible_v<Result>) {
  try {
    return body();
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    try {
      report(error);
    } catch (...) {
    }
    return on_error;
  }
}

// For a body without a result.
template <class Body, class Report>
requires std::is_void_v<std::invoke_result_t<Body&>>
void report_boundary(Body&& body, Report&& report) noexcept {
  try {
    body();
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    try {
      report(error);
    } catch (...) {
    }
  }
}

}  // namespace vorn
