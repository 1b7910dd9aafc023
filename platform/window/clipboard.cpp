#include "platform/window/clipboard.hpp"

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/hresult.hpp"

namespace {

constexpr DWORD ERROR_CLIPBOARD_NOT_OPEN = 1418;

struct block {
  std::vector<std::byte> bytes;
};

struct clipboard_state {
  std::mutex mtx;
  std::map<HGLOBAL, std::unique_ptr<block>> blocks;
  std::map<UINT, HGLOBAL> formats;
  bool open = false;
  std::thread::id holder;
  HWND owner = nullptr;
};

clipboard_state& clip() {
  static clipboard_state s;
  return s;
}

block* find_block(clipboard_state& s, HGLOBAL h) {
  auto it = s.blocks.find(h);
  return it == s.blocks.end() ? nullptr : it->second.get();
}

bool held_here(const clipboard_state& s) {
  if (s.open && s.holder == std::this_thread::get_id()) return true;
  SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
  return false;
}

void free_formats(clipboard_state& s) {
  for (auto& [format, h] : s.formats) s.blocks.erase(h);
  s.formats.clear();
}

}  // namespace

HGLOBAL GlobalAlloc(UINT, SIZE_T bytes) noexcept {
  try {
    auto b = std::make_unique<block>();
    b->bytes.resize(bytes == 0 ? 1 : bytes);
    auto& s = clip();
    std::lock_guard lk(s.mtx);
    auto h = static_cast<HGLOBAL>(b.get());
    s.blocks.emplace(h, std::move(b));
    return h;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

LPVOID GlobalLock(HGLOBAL h) noexcept {
  auto& s = clip();
  std::lock_guard lk(s.mtx);
  auto* b = find_block(s, h);
  if (b == nullptr) SetLastError(ERROR_INVALID_HANDLE);
  return b ? b->bytes.data() : nullptr;
}

BOOL GlobalUnlock(HGLOBAL) noexcept { return FALSE; }  // no lock count is kept

SIZE_T GlobalSize(HGLOBAL h) noexcept {
  auto& s = clip();
  std::lock_guard lk(s.mtx);
  auto* b = find_block(s, h);
  return b ? b->bytes.size() : 0;
}

HGLOBAL GlobalFree(HGLOBAL h) noexcept {
  auto& s = clip();
  std::lock_guard lk(s.mtx);
  if (s.blocks.erase(h) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return h;
  }
  return nullptr;
}

BOOL OpenClipboard(HWND owner) noexcept {
  auto& s = clip();
  std::lock_guard lk(s.mtx);
  if (s.open && s.holder != std::this_thread::get_id()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  s.open = true;
  s.holder = std::this_thread::get_id();
  s.owner = owner;
  return TRUE;
}

BOOL CloseClipboard() noexcept {
  auto& s = clip();
  std::lock_guard lk(s.mtx);
  if (!held_here(s)) return FALSE;
  s.open = false;
  return TRUE;
}

BOOL EmptyClipboard() noexcept {
  auto& s = clip();
  std::lock_guard lk(s.mtx);
  if (!held_here(s)) return FALSE;
  free_formats(s);
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) noexcept {
  auto& s = clip();
  std::lock_guard lk(s.mtx);
  if (!held_here(s)) return nullptr;
  if (find_block(s, data) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  try {
    auto& slot = s.formats[format];
    if (slot != nullptr && slot != data) s.blocks.erase(slot);
    slot = data;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return data;
}

HANDLE GetClipboardData(UINT format) noexcept {
  auto& s = clip();
  std::lock_guard lk(s.mtx);
  if (!held_here(s)) return nullptr;
  auto it = s.formats.find(format);
  return it == s.formats.end() ? nullptr : it->second;
}

BOOL IsClipboardFormatAvailable(UINT format) noexcept {
  auto& s = clip();
  std::lock_guard lk(s.mtx);
  return s.formats.count(format) ? TRUE : FALSE;
}

HWND GetClipboardOwner() noexcept {
  auto& s = clip();
  std::lock_guard lk(s.mtx);
  return s.owner;
}
