// The clipboard: data blocks (HGLOBAL) by format, opened by one thread at a time, with
// listeners told of every change by WM_CLIPBOARDUPDATE. Under a desktop backend CF_UNICODETEXT
// is shared with the other programs of the desktop; every other format, and everything under
// the headless backend, stays in this process.
#pragma once

#include <optional>
#include <string>

#include "platform/base/api.hpp"
#include "platform/base/global_memory.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

constexpr UINT CF_TEXT = 1;
constexpr UINT CF_UNICODETEXT = 13;

constexpr DWORD ERROR_CLIPBOARD_NOT_OPEN = 1418;

// Fails while another thread has the clipboard open.
BOOL OpenClipboard(HWND newOwner) noexcept;
BOOL CloseClipboard() noexcept;
// Frees the data and makes the opening window the owner; the clipboard must be open.
BOOL EmptyClipboard() noexcept;
// Stores a block (the clipboard takes it over) in place of the format's previous data; the
// clipboard must be open. Returns the handle, or null on failure (the caller still owns it).
HANDLE SetClipboardData(UINT format, HANDLE mem) noexcept;
// The format's data (owned by the clipboard, valid until it changes); the clipboard must be
// open. CF_UNICODETEXT is a null-terminated UTF-16 text.
HANDLE GetClipboardData(UINT format) noexcept;
BOOL IsClipboardFormatAvailable(UINT format) noexcept;
// The number of formats on the clipboard (open or not); 0 when it is empty.
int CountClipboardFormats() noexcept;
HWND GetClipboardOwner() noexcept;
// Listeners get WM_CLIPBOARDUPDATE (posted) after each change of the contents.
BOOL AddClipboardFormatListener(HWND hwnd) noexcept;
BOOL RemoveClipboardFormatListener(HWND hwnd) noexcept;
// Registered formats share the numbers of registered window messages (0xC000..0xFFFF).
UINT RegisterClipboardFormatW(LPCWSTR name) noexcept;

namespace tess {

// The desktop's primary selection: the text last selected in a program, which a middle click
// pastes elsewhere. Under the X11 backend it is the PRIMARY selection that the programs of the
// display share; headless it stays in the process.
void set_primary_selection(std::u16string text) noexcept;
std::optional<std::u16string> primary_selection() noexcept;

// What the process put on the clipboard stays available once it has ended: under the X11 backend
// it goes to the desktop's clipboard manager, when one runs (waiting a moment for it to take it).
// Headless the clipboard ends with the process.
void keep_clipboard_after_exit() noexcept;

}  // namespace tess

TESS_API_END
