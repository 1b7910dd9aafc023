// The window system's dispatch boundary: every call into user code (window, subclass, hook,
// dialog and timer procedures) goes through call_out, which checks that no lock of the window
// system is held and stops an exception there, reporting it.
#pragma once

#include <cassert>
#include <exception>
#include <type_traits>
#include <utility>

#include "platform/base/api.hpp"
#include "platform/window/detail/guarded.hpp"

namespace tess::winsys::detail {

// Reports an exception caught at the boundary: "<where>: <what>".
TESS_API void report_exception(const char* where, const char* what) noexcept;

// Calls `fn`; when it throws, reports the exception under `where` and answers a
// value-initialised result.
template <class Fn, class Result = std::invoke_result_t<Fn&>>
Result call_out(const char* where, Fn&& fn) noexcept {
  assert(!guard_check::any_held() && "user code called while holding a window-system lock");
  try {
    return std::forward<Fn>(fn)();
  } catch (const std::exception& e) {
    report_exception(where, e.what());
  } catch (...) {
    report_exception(where, "unknown exception");
  }
  if constexpr (!std::is_void_v<Result>) return Result{};
}

}  // namespace tess::winsys::detail
