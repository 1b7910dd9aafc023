// IUnknown: the root of every COM-style interface (QueryInterface, AddRef, Release). Each
// interface declares its IID with it as `static constexpr IID iid`.
#pragma once

#include "platform/base/guid.hpp"
#include "platform/base/hresult.hpp"

// The drawing layer declares the same IUnknown for its interfaces; there must be one only.
#if __has_include("platform/gfx/unknown.hpp")
#include "platform/gfx/unknown.hpp"
#else
inline constexpr IID IID_IUnknown = make_guid("{00000000-0000-0000-C000-000000000046}");

struct IUnknown {
  static constexpr IID iid = IID_IUnknown;
  virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};
#endif

namespace vorn::com {

// The IID of interface I.
template <class I>
inline constexpr IID iid_of = I::iid;

}  // namespace vorn::com
