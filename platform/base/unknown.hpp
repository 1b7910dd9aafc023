// IUnknown: the root of every COM-shaped interface of the system (QueryInterface, AddRef,
// Release). Each interface declares its IID as `static constexpr IID iid`.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/guid.hpp"
#include "platform/base/hresult.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

inline constexpr IID IID_IUnknown = make_guid("{00000000-0000-0000-C000-000000000046}");

struct IUnknown {
  static constexpr IID iid = IID_IUnknown;
  virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};

TESS_API_END
