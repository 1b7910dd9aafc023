// SHAutoComplete: completion lists for edit fields. This layer offers no completion source, so
// the call checks its window and does nothing else; the edit works as a plain edit.
#pragma once

#include "platform/base/hresult.hpp"
#include "platform/base/types.hpp"

constexpr DWORD SHACF_DEFAULT = 0x00000000;
constexpr DWORD SHACF_FILESYSTEM = 0x00000001;
constexpr DWORD SHACF_URLHISTORY = 0x00000002;
constexpr DWORD SHACF_URLMRU = 0x00000004;
constexpr DWORD SHACF_FILESYS_ONLY = 0x00000010;
constexpr DWORD SHACF_FILESYS_DIRS = 0x00000020;

// S_OK for a window (nothing changes), E_INVALIDARG for null or a handle that is no window.
HRESULT SHAutoComplete(HWND edit, DWORD flags) noexcept;
