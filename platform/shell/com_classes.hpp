// CoCreateInstance over the layer's own small table of in-process classes (today the
// autocomplete object). Unknown classes give REGDB_E_CLASSNOTREG.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/unknown.hpp"

TESS_API_BEGIN

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_ALL = 0x17;

// E_POINTER for a null out; CLASS_E_NOAGGREGATION with an outer object; REGDB_E_CLASSNOTREG
// for a class that is not in the table or not asked for in process; else the object's
// QueryInterface answer.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object) noexcept;

TESS_API_END
