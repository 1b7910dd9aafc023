/*
 * Keeps the process's one OLE clipboard object and puts a copy of its text on the window
 * clipboard. Setting an object renders the text first, then swaps the object under a mutex;
 * flushing drops the object and asks the clipboard to keep its contents. The apartment calls pass
 * straight to COM.
 */
#include "platform/shell/ole.hpp"

#include <cstring>
#include <mutex>
#include <utility>

#include "platform/base/global_memory.hpp"
#include "platform/shell/com_init.hpp"
#include "platform/window/clipboard.hpp"

namespace {

std::mutex ole_clipboard_lock;
IDataObject* ole_clipboard_object = nullptr;  // one reference while held

// A copy of the object's text as a global block, or null.
HGLOBAL copy_text(IDataObject* data) noexcept {
  FORMATETC format;
  format.cfFormat = CF_UNICODETEXT;
  format.tymed = TYMED_HGLOBAL;
  STGMEDIUM medium;
  if (data->GetData(&format, &medium) != S_OK) return nullptr;
  HGLOBAL copy = nullptr;
  if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal != nullptr) {
    const SIZE_T size = GlobalSize(medium.hGlobal);
    const void* source = GlobalLock(medium.hGlobal);
    // Two spare bytes make room for a terminator: a 10-byte source gets a 12-byte block.
    if (source != nullptr && (copy = GlobalAlloc(GMEM_MOVEABLE, size + sizeof(char16_t))) != nullptr) {
      auto* target = static_cast<char*>(GlobalLock(copy));
      std::memcpy(target, source, size);
      std::memset(target + size, 0, sizeof(char16_t));  // terminated even when the source is not
      GlobalUnlock(copy);
    }
    if (source != nullptr) GlobalUnlock(medium.hGlobal);
  }
  ReleaseStgMedium(&medium);
  return copy;
}

}  // namespace

void ReleaseStgMedium(STGMEDIUM* medium) noexcept {
  if (medium == nullptr) return;
  // With an owner set, the block is the owner's to free, so only the owner is released.
  if (medium->pUnkForRelease != nullptr)
    medium->pUnkForRelease->Release();
  else if (medium->tymed == TYMED_HGLOBAL && medium->hGlobal != nullptr)
    GlobalFree(medium->hGlobal);
  *medium = STGMEDIUM{};
}

HRESULT OleInitialize(LPVOID reserved) noexcept { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void OleUninitialize() noexcept { CoUninitialize(); }

HRESULT OleSetClipboard(IDataObject* data) noexcept {
  // The object's code runs here, before the clipboard is opened, so it cannot hold the clipboard
  // up.
  HGLOBAL text = data != nullptr ? copy_text(data) : nullptr;
  if (!OpenClipboard(nullptr)) {
    if (text != nullptr) GlobalFree(text);
    return CLIPBRD_E_CANT_OPEN;
  }
  EmptyClipboard();
  // On success the clipboard owns the block; it is freed here only when refused.
  if (text != nullptr && SetClipboardData(CF_UNICODETEXT, text) == nullptr) GlobalFree(text);
  CloseClipboard();
  if (data != nullptr) data->AddRef();
  IDataObject* previous = nullptr;
  {
    std::lock_guard lock(ole_clipboard_lock);
    previous = std::exchange(ole_clipboard_object, data);
  }
  // Released outside the lock, since a last release may run the object's own code, which could
  // call back into these functions.
  if (previous != nullptr) previous->Release();
  return S_OK;
}

HRESULT OleIsCurrentClipboard(IDataObject* data) noexcept {
  std::lock_guard lock(ole_clipboard_lock);
  return data != nullptr && data == ole_clipboard_object ? S_OK : S_FALSE;
}

HRESULT OleFlushClipboard() noexcept {
  IDataObject* held = nullptr;
  {
    std::lock_guard lock(ole_clipboard_lock);
    held = std::exchange(ole_clipboard_object, nullptr);
  }
  if (held != nullptr) held->Release();
  tess::keep_clipboard_after_exit();
  return S_OK;
}
