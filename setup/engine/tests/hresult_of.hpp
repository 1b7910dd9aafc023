// The HRESULT a piece of test code throws (S_OK when it throws nothing).
#pragma once

#include <functional>

#include "quarn/error.hpp"

inline HRESULT hresult_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const quarn::details::hresult_error& e) {
    return e.hresult();
  }
  return S_OK;
}
