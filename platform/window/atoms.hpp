// Atom tables: small case-insensitive string tables that map names to 16-bit numbers.
// String atoms are 0xC000..0xFFFF and reference counted; "#n" and MAKEINTATOM(n) name the
// integer atom n (1..0xBFFF), which needs no table entry.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

#define MAKEINTATOM(i) (reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
constexpr ATOM MAXINTATOM = 0xC000;

// The process's local table.
ATOM AddAtomW(LPCWSTR name) noexcept;
ATOM FindAtomW(LPCWSTR name) noexcept;
ATOM DeleteAtomW(ATOM atom) noexcept;
UINT GetAtomNameW(ATOM atom, LPWSTR buffer, int size) noexcept;
// The name in UTF-8, truncated at a character boundary to fit `size` - 1 bytes.
UINT GetAtomNameA(ATOM atom, LPSTR buffer, int size) noexcept;

// The global table (one per process in this layer, separate from the local one).
ATOM GlobalAddAtomW(LPCWSTR name) noexcept;
ATOM GlobalFindAtomW(LPCWSTR name) noexcept;
ATOM GlobalDeleteAtomW(ATOM atom) noexcept;
UINT GlobalGetAtomNameW(ATOM atom, LPWSTR buffer, int size) noexcept;

TESS_API_END
