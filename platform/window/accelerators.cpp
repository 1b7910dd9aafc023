/*
 * Keeps accelerator tables in the layer's shared state and turns matching key messages into
 * WM_COMMAND. Tables come from a caller's array or a module resource; both ways end in add_table,
 * which files the entries under a number that serves as the HACCEL. Lookups and changes happen
 * under the accelerators lock, while the command is sent after it has been released.
 */
#include "platform/window/accelerators.hpp"

#include <cstring>

#include "platform/base/resource.hpp"
#include "platform/window/detail/state.hpp"
#include "platform/window/input.hpp"
#include "platform/window/windows.hpp"

using namespace tess::winsys::detail;

namespace {

// Marks the last entry of a resource table. It is masked off with 0x7F before an entry is stored,
// so stored tables do not carry it.
constexpr BYTE last_entry_flag = 0x80;

// The result points into the locked map, so it is valid just as long as the caller holds the
// accelerators lock. Null means the handle is unknown.
std::vector<accelerator>* table_of(accelerator_tables& all, HACCEL h) {
  auto& tables = all.tables;
  auto it = tables.find(reinterpret_cast<std::uintptr_t>(h));
  return it == tables.end() ? nullptr : &it->second;
}

// The hooks lock is still held while the accelerators lock is taken. Code that needs both must
// take them in this order, or two threads could block each other.
HACCEL add_table(std::vector<accelerator> entries) {
  auto hooks = state().hooks.lock();
  auto handle = hooks->next_hook++;  // one counter for the layer's small handles
  state().accelerators.lock()->tables.emplace(handle, std::move(entries));
  return reinterpret_cast<HACCEL>(handle);
}

}  // namespace

HACCEL CreateAcceleratorTableW(const ACCEL* entries, int count) noexcept {
  if (entries == nullptr || count <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<accelerator> table;
  for (int i = 0; i < count; ++i)
    table.push_back({static_cast<BYTE>(entries[i].fVirt & 0x7F), entries[i].key, entries[i].cmd});
  return add_table(std::move(table));
}

// erase returns the number of tables removed, so an unknown or already destroyed handle gives
// FALSE.
BOOL DestroyAcceleratorTable(HACCEL table) noexcept {
  return state().accelerators.lock()->tables.erase(reinterpret_cast<std::uintptr_t>(table)) ? TRUE : FALSE;
}

int CopyAcceleratorTableW(HACCEL table, ACCEL* entries, int count) noexcept {
  auto all = state().accelerators.lock();
  auto* t = table_of(*all, table);
  if (t == nullptr) {
    SetLastError(ERROR_INVALID_ACCEL_HANDLE);
    return 0;
  }
  if (entries == nullptr) return static_cast<int>(t->size());
  int n = 0;
  // Stops at the smaller of count and table size; a short buffer receives the first entries.
  for (; n < count && n < static_cast<int>(t->size()); ++n)
    entries[n] = ACCEL{(*t)[n].virt, (*t)[n].key, (*t)[n].cmd};
  return n;
}

HACCEL LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name) noexcept {
  HRSRC res = FindResourceW(instance, name, RT_ACCELERATOR);
  if (res == nullptr) return nullptr;
  auto* data = static_cast<const BYTE*>(LockResource(LoadResource(instance, res)));
  DWORD size = SizeofResource(instance, res);
  if (data == nullptr) return nullptr;
  // Entries of 8 bytes: flags, key, command, padding; the last one has flag 0x80.
  std::vector<accelerator> table;
  // An incomplete entry at the end is ignored: with 20 bytes, offsets 0 and 8 are read and 16 is
  // not, as 24 exceeds 20. The flagged entry is stored before the loop ends.
  for (DWORD offset = 0; offset + 8 <= size; offset += 8) {
    WORD fields[3];
    std::memcpy(fields, data + offset, sizeof fields);
    table.push_back({static_cast<BYTE>(fields[0] & 0x7F), fields[1], fields[2]});
    if (fields[0] & last_entry_flag) break;
  }
  if (table.empty()) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  return add_table(std::move(table));
}

int TranslateAcceleratorW(HWND hwnd, HACCEL table, LPMSG msg) noexcept {
  if (msg == nullptr) return 0;
  const bool key_message = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
  const bool char_message = msg->message == WM_CHAR || msg->message == WM_SYSCHAR;
  if (!key_message && !char_message) return 0;
  BYTE state_bits = 0;
  if (GetKeyState(VK_SHIFT) & 0x8000) state_bits |= FSHIFT;
  if (GetKeyState(VK_CONTROL) & 0x8000) state_bits |= FCONTROL;
  // Bit 29 of lParam says that Alt was down when the key message was made.
  if ((GetKeyState(VK_MENU) & 0x8000) || (msg->lParam & (LPARAM(1) << 29))) state_bits |= FALT;
  WORD cmd = 0;
  bool found = false;
  {
    auto all = state().accelerators.lock();
    auto* t = table_of(*all, table);
    if (t == nullptr) {
      SetLastError(ERROR_INVALID_ACCEL_HANDLE);
      return 0;
    }
    for (auto& a : *t) {
      if (a.virt & FVIRTKEY) {
        if (!key_message || a.key != msg->wParam) continue;
        // An entry with flags 0x0D leaves 0x0C after the mask, so it needs Shift and Ctrl down and
        // Alt up.
        if ((a.virt & (FSHIFT | FCONTROL | FALT)) != state_bits) continue;
      } else {
        if (!char_message || a.key != msg->wParam) continue;
        // Just Alt is compared for character entries; Shift and Ctrl have already shaped the
        // character.
        if (((a.virt & FALT) != 0) != ((state_bits & FALT) != 0)) continue;
      }
      cmd = a.cmd;
      found = true;
      break;
    }
  }
  // The lock is released by now, so the window procedure may call accelerator functions itself.
  if (!found || !IsWindow(hwnd)) return 0;
  SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(cmd, 1), 0);
  return 1;
}
