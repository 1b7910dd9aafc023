// FormatMessageW over our table of the system's message texts: the Win32 errors and HRESULTs
// that this system reports. Texts end with "\r\n" as the system's do; inserts ("%1") are
// never expanded.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
constexpr DWORD FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x00002000;
constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x000000FF;

constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;

// Only FORMAT_MESSAGE_FROM_SYSTEM (other sources: ERROR_INVALID_PARAMETER). An HRESULT of the
// Win32 facility has the text of its Win32 code. With FORMAT_MESSAGE_ALLOCATE_BUFFER, `buffer`
// is really an LPWSTR* that receives a buffer to free with LocalFree. Returns the length
// without the terminator; 0 with ERROR_MR_MID_NOT_FOUND for an id without text, or
// ERROR_INSUFFICIENT_BUFFER when `size` is too small.
DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer,
                     DWORD size, void* arguments) noexcept;

// Frees a buffer that FormatMessageW allocated; returns null.
HGLOBAL LocalFree(HGLOBAL memory) noexcept;

TESS_API_END
