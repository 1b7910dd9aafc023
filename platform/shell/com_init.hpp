// COM apartment initialisation per thread and the task memory allocator that COM calls
// (strings returned by shell objects are freed with CoTaskMemFree).
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/hresult.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;
constexpr DWORD COINIT_SPEED_OVER_MEMORY = 0x8;
constexpr HRESULT RPC_E_CHANGED_MODE = make_hresult(0x80010106);

// S_OK the first time on a thread, S_FALSE again with the same model (each success needs a
// CoUninitialize), RPC_E_CHANGED_MODE with the other model, E_INVALIDARG for a non-null
// reserved argument or unknown flags.
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit) noexcept;
HRESULT CoInitialize(LPVOID reserved) noexcept;
void CoUninitialize() noexcept;

LPVOID CoTaskMemAlloc(SIZE_T size) noexcept;
void CoTaskMemFree(LPVOID memory) noexcept;

TESS_API_END
