// IUnknown: the root of every COM-style interface (QueryInterface, AddRef, Release), and the
// IID of an interface, declared with it as `static constexpr IID iid`.
#pragma once

#include "platform/base/guid.hpp"
#include "platform/base/hresult.hpp"

struct IUnknown {
  static constexpr IID iid = make_guid("{00000000-0000-0000-C000-000000000046}");

  virtual HRESULT QueryInterface(REFIID riid, void** object) noexcept = 0;
  virtual ULONG AddRef() noexcept = 0;
  virtual ULONG Release() noexcept = 0;

 protected:
  ~IUnknown() = default;
};

inline constexpr IID IID_IUnknown = IUnknown::iid;

namespace vorn::com {

// The IID of interface I.
template <class I>
inline constexpr IID iid_of = I::iid;

}  // namespace vorn::com
