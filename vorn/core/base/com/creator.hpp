// The class-creator convention: creators return HRESULTs and never throw. A non-null outer
// object gives CLASS_E_NOAGGREGATION; std::bad_alloc gives E_OUTOFMEMORY; an HRESULT-carrying
// error gives its HRESULT; anything else E_FAIL.
#pragma once

#include <exception>
#include <utility>

#include "vorn/core/base/com/com_ptr.hpp"
#include "vorn/core/base/com/value.hpp"
#include "vorn/core/base/error_boundary.hpp"

namespace vorn::com::details {

using vorn::hresult_from_exception;

// Creates a `value<T>` from `args` and queries `riid` into `*object`.
template <class T, class... Args>
HRESULT create_instance(IUnknown* outer, REFIID riid, void** object, Args&&... args) noexcept {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  return vorn::hresult_boundary([&] {
    auto* created = new value<T>(std::forward<Args>(args)...);
    const HRESULT hr = created->QueryInterface(riid, object);
    if (FAILED(hr)) delete created;
    return hr;
  });
}

// A new `value<T>` held by a com_ptr (count 1). Throws what the constructor throws.
template <class T, class... Args>
com_ptr<value<T>> make_value(Args&&... args) {
  return com_ptr<value<T>>(new value<T>(std::forward<Args>(args)...));
}

}  // namespace vorn::com::details
