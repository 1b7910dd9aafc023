/*
 * Keeps the process's clipboard: memory blocks by format, guarded by one mutex and opened by one
 * thread at a time. A writer opens, empties, sets data and closes; the close is what publishes the
 * Unicode text to the desktop link and posts the update to the listeners. When another program
 * takes the desktop clipboard, the blocks held here are freed and Unicode text is then fetched
 * through the link on request. Calls into the link are made after the mutex is released, on a
 * pointer copied while it was held. The primary selection takes the same link, or a local string
 * when there is none.
 */
#include "platform/window/clipboard.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/hresult.hpp"
#include "platform/base/thread.hpp"
#include "platform/window/detail/shared_clipboard.hpp"
#include "platform/window/detail/state.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/windows.hpp"

namespace tess::winsys::detail {

// The process's clipboard; it lives in the window system's process-wide state so that every
// module of the process shares it.
struct clipboard_state {
  std::mutex mtx;
  DWORD open_thread = 0;  // 0: closed
  bool changed = false;   // emptied since it was opened
  // Taken from opener when the clipboard is emptied or taken over from the desktop, and null once
  // another program holds it.
  HWND owner = nullptr;
  // The window given to OpenClipboard; it may be null, and the owner is then null as well after
  // emptying.
  HWND opener = nullptr;
  bool desktop_owns = false;  // another program holds the desktop clipboard
  // The map owns its blocks: each is freed when it is replaced, when the clipboard is emptied and
  // when another program takes over.
  std::map<UINT, HGLOBAL> data;
  HGLOBAL fetched = nullptr;  // desktop text handed out while open
  std::vector<HWND> listeners;
  // Null when there is no desktop to share with; the functions below then work on this state
  // alone.
  tess::winsys::detail::shared_clipboard* link = nullptr;
  std::optional<std::u16string> primary;  // the primary selection without a desktop
};

}  // namespace tess::winsys::detail

namespace {

using tess::winsys::detail::clipboard_state;

clipboard_state& clip() {
  auto& slot = tess::winsys::detail::state().clipboard;
  clipboard_state* c = slot.load(std::memory_order_acquire);
  // First use creates the state without a lock. Several threads may get here together, and the
  // compare-exchange lets one of their objects in.
  if (c == nullptr) {
    auto* made = new clipboard_state;  // never destroyed, like the state
    if (slot.compare_exchange_strong(c, made, std::memory_order_acq_rel)) {
      c = made;
    } else {
      // The failed exchange has put the winner's pointer into c, so this thread drops its own
      // object and uses that one.
      delete made;
    }
  }
  return *c;
}

// The caller must hold the mutex, since open_thread is read here.
bool opened_by_caller(const clipboard_state& s) {
  if (s.open_thread != GetCurrentThreadId()) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return false;
  }
  return true;
}

// The caller must hold the mutex. Handles given out by GetClipboardData are dead after this.
void free_all(clipboard_state& s) {
  for (auto& [format, mem] : s.data) GlobalFree(mem);
  s.data.clear();
  if (s.fetched != nullptr) GlobalFree(std::exchange(s.fetched, nullptr));
}

HGLOBAL text_block(const std::u16string& text) {
  // One unit more than the text, for the terminator that c_str() supplies: "ab" takes 3 units, 6
  // bytes.
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
  if (mem == nullptr) return nullptr;
  auto* p = static_cast<char16_t*>(GlobalLock(mem));
  std::memcpy(p, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  GlobalUnlock(mem);
  return mem;
}

// The UTF-16 text of a CF_UNICODETEXT block, up to its terminator or its end.
std::u16string block_text(HGLOBAL mem) {
  // Whole UTF-16 units, so an odd last byte is ignored: a 7-byte block is searched over 3 units.
  // The search stops there when the block has no terminator.
  SIZE_T size = GlobalSize(mem) / sizeof(char16_t);
  auto* p = static_cast<const char16_t*>(GlobalLock(mem));
  if (p == nullptr) return {};
  std::u16string text(p, std::find(p, p + size, u'\0'));
  GlobalUnlock(mem);
  return text;
}

// Listeners that are gone leave the list.
void notify_listeners(const std::vector<HWND>& listeners) {
  // Works on a copy and needs the mutex free: RemoveClipboardFormatListener locks it and erases
  // from the list in the state.
  for (HWND h : listeners)
    if (!PostMessageW(h, WM_CLIPBOARDUPDATE, 0, 0)) RemoveClipboardFormatListener(h);
}

}  // namespace

namespace tess::winsys::detail {

void set_shared_clipboard(shared_clipboard* link) noexcept {
  std::lock_guard lk(clip().mtx);
  clip().link = link;
}

// Drops this process's blocks and owner, so that a later read of CF_UNICODETEXT goes to the link.
// The listeners are copied under the mutex and told after it is released.
void shared_clipboard_changed() noexcept {
  auto& s = clip();
  std::vector<HWND> listeners;
  {
    std::lock_guard lk(s.mtx);
    for (auto& [format, mem] : s.data) GlobalFree(mem);
    s.data.clear();
    s.owner = nullptr;
    s.desktop_owns = true;
    listeners = s.listeners;
  }
  notify_listeners(listeners);
}

}  // namespace tess::winsys::detail

BOOL OpenClipboard(HWND newOwner) noexcept {
  auto& s = clip();
  std::lock_guard lk(s.mtx);
  // The thread that has it open may open it again. Opens are not counted: the opener is replaced
  // and a single close closes it.
  if (s.open_thread != 0 && s.open_thread != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  s.open_thread = GetCurrentThreadId();
  s.opener = newOwner;
  return TRUE;
}

BOOL CloseClipboard() noexcept {
  auto& s = clip();
  std::vector<HWND> listeners;
  tess::winsys::detail::shared_clipboard* link = nullptr;
  std::optional<std::u16string> text;
  {
    std::lock_guard lk(s.mtx);
    if (!opened_by_caller(s)) return FALSE;
    s.open_thread = 0;
    s.opener = nullptr;
    if (s.fetched != nullptr) GlobalFree(std::exchange(s.fetched, nullptr));
    // A session that only read ends here, with nothing published and no listener told. The flag is
    // reset for the next session.
    if (!std::exchange(s.changed, false)) return TRUE;
    listeners = s.listeners;
    link = s.link;
    // The text is copied while the mutex is held, because the next thread to open the clipboard
    // can free the block. It stays empty when there is no CF_UNICODETEXT, and the link is told
    // that too.
    if (auto it = s.data.find(CF_UNICODETEXT); it != s.data.end()) text = block_text(it->second);
  }
  if (link != nullptr) link->publish(std::move(text));
  notify_listeners(listeners);
  return TRUE;
}

BOOL EmptyClipboard() noexcept {
  auto& s = clip();
  std::lock_guard lk(s.mtx);
  if (!opened_by_caller(s)) return FALSE;
  free_all(s);
  s.owner = s.opener;
  s.desktop_owns = false;
  // Set even if no data follows, so that emptying alone is announced on close.
  s.changed = true;
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE mem) noexcept {
  auto& s = clip();
  std::lock_guard lk(s.mtx);
  if (!opened_by_caller(s)) return nullptr;
  if (mem == nullptr || format == 0 || GlobalSize(mem) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (s.desktop_owns) {  // writing without emptying first still takes the clipboard over
    // Also frees the fetched desktop text, so a handle read earlier in this session ends here.
    free_all(s);
    s.desktop_owns = false;
    s.owner = s.opener;
  }
  auto& slot = s.data[format];
  // A new format starts with a null slot. Setting the handle already stored must not free it, as
  // it is stored again below.
  if (slot != nullptr && slot != mem) GlobalFree(slot);
  slot = mem;
  s.changed = true;
  return mem;
}

HANDLE GetClipboardData(UINT format) noexcept {
  auto& s = clip();
  tess::winsys::detail::shared_clipboard* link = nullptr;
  {
    std::lock_guard lk(s.mtx);
    if (!opened_by_caller(s)) return nullptr;
    // Blocks of this process come first; the desktop is asked for Unicode text alone, and only
    // while another program holds the clipboard.
    if (auto it = s.data.find(format); it != s.data.end()) return it->second;
    if (!s.desktop_owns || format != CF_UNICODETEXT || s.link == nullptr) {
      SetLastError(ERROR_NOT_FOUND);
      return nullptr;
    }
    link = s.link;
  }
  // Asked without the lock: the answer comes from another program.
  auto text = link->fetch_text();
  std::lock_guard lk(s.mtx);
  if (!text) {
    SetLastError(ERROR_NOT_FOUND);
    return nullptr;
  }
  // A second fetch in the same session ends the handle of the first.
  if (s.fetched != nullptr) GlobalFree(s.fetched);
  s.fetched = text_block(*text);
  return s.fetched;
}

BOOL IsClipboardFormatAvailable(UINT format) noexcept {
  auto& s = clip();
  tess::winsys::detail::shared_clipboard* link = nullptr;
  {
    std::lock_guard lk(s.mtx);
    if (s.data.count(format) != 0) return TRUE;
    if (!s.desktop_owns || format != CF_UNICODETEXT || s.link == nullptr) return FALSE;
    link = s.link;
  }
  // The text itself is fetched to answer this, so the call can wait on another program.
  return link->fetch_text().has_value() ? TRUE : FALSE;
}

int CountClipboardFormats() noexcept {
  auto& s = clip();
  tess::winsys::detail::shared_clipboard* link = nullptr;
  int count = 0;
  {
    std::lock_guard lk(s.mtx);
    count = static_cast<int>(s.data.size());
    // The desktop can add one format, its text. With no blocks here and text held by another
    // program the result is 0 + 1 = 1.
    if (!s.desktop_owns || s.link == nullptr || s.data.count(CF_UNICODETEXT) != 0) return count;
    link = s.link;
  }
  return count + (link->fetch_text().has_value() ? 1 : 0);
}

HWND GetClipboardOwner() noexcept {
  std::lock_guard lk(clip().mtx);
  return clip().owner;
}

BOOL AddClipboardFormatListener(HWND hwnd) noexcept {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  auto& s = clip();
  std::lock_guard lk(s.mtx);
  // Adding a window twice succeeds but lists it once, so it gets one message per change and one
  // removal is enough.
  if (std::find(s.listeners.begin(), s.listeners.end(), hwnd) == s.listeners.end())
    s.listeners.push_back(hwnd);
  return TRUE;
}

BOOL RemoveClipboardFormatListener(HWND hwnd) noexcept {
  auto& s = clip();
  std::lock_guard lk(s.mtx);
  auto it = std::find(s.listeners.begin(), s.listeners.end(), hwnd);
  if (it == s.listeners.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  s.listeners.erase(it);
  return TRUE;
}

UINT RegisterClipboardFormatW(LPCWSTR name) noexcept { return RegisterWindowMessageW(name); }

namespace tess {

void set_primary_selection(std::u16string text) noexcept {
  tess::winsys::detail::shared_clipboard* link = nullptr;
  {
    std::lock_guard lk(clip().mtx);
    link = clip().link;
    // The text is moved only when there is no link; otherwise it is still whole for
    // publish_primary below.
    if (link == nullptr) clip().primary = std::move(text);
  }
  if (link != nullptr) link->publish_primary(std::move(text));
}

std::optional<std::u16string> primary_selection() noexcept {
  tess::winsys::detail::shared_clipboard* link = nullptr;
  {
    std::lock_guard lk(clip().mtx);
    link = clip().link;
    if (link == nullptr) return clip().primary;
  }
  return link->fetch_primary();
}

void keep_clipboard_after_exit() noexcept {
  tess::winsys::detail::shared_clipboard* link = nullptr;
  {
    std::lock_guard lk(clip().mtx);
    link = clip().link;
  }
  if (link != nullptr) link->hand_to_manager();
}

}  // namespace tess
