/*
 * Translates a captured exception into an HRESULT, a text or a line on standard error. Each
 * function rethrows the pointer to reach the exception's type, after handling a null pointer
 * separately because it cannot be rethrown.
 */
#include "vorn/core/base/error_boundary.hpp"

#include <cstdio>
#include <new>

#include "quarn/error.hpp"

namespace vorn {

HRESULT hresult_from_exception(std::exception_ptr error) noexcept {
  if (!error) return E_FAIL;
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const quarn::details::hresult_error& e) {
    return e.hresult();
  } catch (...) {
    return E_FAIL;
  }
}

std::string describe_exception(std::exception_ptr error) {
  if (!error) return "unknown error";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return *e.what() ? e.what() : "unknown error";
  } catch (...) {
    return "unknown error";
  }
}

void report_to_stderr(std::string_view context, std::exception_ptr error) noexcept {
  // Building the text can itself throw, and an exception leaving a noexcept function would end the
  // process.
  try {
    const std::string text = describe_exception(error);
    std::fprintf(stderr, "%.*s: %s\n", int(context.size()), context.data(), text.c_str());
  } catch (...) {
  }
}

}  // namespace vorn
