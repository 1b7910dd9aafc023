// The platform's one way of turning an exception into a Win32-style failure: a function that
// cannot throw runs its body through translate_to_last_error, which sets the calling thread's
// last error and returns the failure value when the body throws.
#pragma once

#include <type_traits>
#include <utility>

#include "platform/base/api.hpp"
#include "platform/base/hresult.hpp"

TESS_API_BEGIN

namespace tess {

// Runs `fn` and returns its result; when it throws, sets the last error to `error` (out of
// memory unless told otherwise) and returns `failure_value`.
template <class Fn, class Result = std::invoke_result_t<Fn&>>
Result translate_to_last_error(Fn&& fn, std::type_identity_t<Result> failure_value,
                               DWORD error = ERROR_NOT_ENOUGH_MEMORY) noexcept {
  try {
    return std::forward<Fn>(fn)();
  } catch (...) {
    SetLastError(error);
    return failure_value;
  }
}

// The same for a body without a result: true when it ran through.
template <class Fn>
requires std::is_void_v<std::invoke_result_t<Fn&>>
bool translate_to_last_error(Fn&& fn, DWORD error = ERROR_NOT_ENOUGH_MEMORY) noexcept {
  try {
    std::forward<Fn>(fn)();
    return true;
  } catch (...) {
    SetLastError(error);
    return false;
  }
}

}  // namespace tess

TESS_API_END
