#include "quarn/error.hpp"

#include <cstdio>

namespace quarn::details {

std::string hresult_error_impl::describe() const {
  char buf[32];
  std::snprintf(buf, sizeof buf, "HRESULT 0x%08X", static_cast<unsigned>(hr_));
  return buf;
}

void throw_hresult(HRESULT hr) {
  if (hr == cancelled_hresult) throw operation_cancelled();
  throw hresult_error(hr);
}

void throw_win32_error(DWORD code) {
  // Codes are unsigned here; "0 or below" means 0 or a value that is already an HRESULT.
  if (code == 0 || static_cast<HRESULT>(code) < 0) throw_hresult(static_cast<HRESULT>(code));
  throw_hresult(HRESULT_FROM_WIN32(code));
}

void throw_last_error() { throw_win32_error(GetLastError()); }

std::exception_ptr make_hresult_exception(HRESULT hr) {
  try {
    throw_hresult(hr);
  } catch (...) {
    return std::current_exception();
  }
}

}  // namespace quarn::details
