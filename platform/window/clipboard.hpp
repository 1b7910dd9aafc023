// The clipboard: movable global memory blocks and a process-local clipboard that owns the
// blocks handed to SetClipboardData. A display backend may later mirror it to its own selection.
#pragma once

#include "platform/base/types.hpp"

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// Blocks are always zero-filled; GlobalLock returns the same address every time.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) noexcept;
LPVOID GlobalLock(HGLOBAL block) noexcept;
BOOL GlobalUnlock(HGLOBAL block) noexcept;
SIZE_T GlobalSize(HGLOBAL block) noexcept;
// Returns null on success, the block when it is not a live block.
HGLOBAL GlobalFree(HGLOBAL block) noexcept;

constexpr UINT CF_TEXT = 1;
constexpr UINT CF_UNICODETEXT = 13;

// One thread at a time holds the clipboard open; a second OpenClipboard fails with
// ERROR_ACCESS_DENIED until CloseClipboard.
BOOL OpenClipboard(HWND owner) noexcept;
BOOL CloseClipboard() noexcept;
// Needs the clipboard open; frees every block it holds.
BOOL EmptyClipboard() noexcept;
// Needs the clipboard open; the clipboard owns `data` from then on (a previous block of the
// format is freed). Returns `data`, null on failure.
HANDLE SetClipboardData(UINT format, HANDLE data) noexcept;
// Needs the clipboard open; the block stays the clipboard's.
HANDLE GetClipboardData(UINT format) noexcept;
BOOL IsClipboardFormatAvailable(UINT format) noexcept;
HWND GetClipboardOwner() noexcept;
