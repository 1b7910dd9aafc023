// Movable memory blocks (HGLOBAL): the currency of the clipboard. A handle names a block; the
// block's bytes are reached through GlobalLock. Stale or foreign handles are refused.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// A new block of `bytes` (zeroed with GMEM_ZEROINIT), or null.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) noexcept;
// The block's bytes; each lock is matched by GlobalUnlock. Null for an invalid handle.
LPVOID GlobalLock(HGLOBAL mem) noexcept;
// FALSE once the lock count reaches zero (GetLastError is then NO_ERROR), as the system does.
BOOL GlobalUnlock(HGLOBAL mem) noexcept;
SIZE_T GlobalSize(HGLOBAL mem) noexcept;
// Null on success, the handle when it is not a live block.
HGLOBAL GlobalFree(HGLOBAL mem) noexcept;

TESS_API_END
