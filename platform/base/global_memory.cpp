/*
 * Keeps heap blocks in a process-wide table keyed by handle, where the handle is the address of
 * the block's bookkeeping record. Each call takes the table mutex and looks the handle up before
 * touching the record, so an unknown value is refused without being dereferenced.
 */
#include "platform/base/global_memory.hpp"

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

#include "platform/base/hresult.hpp"

namespace {

struct global_block {
  SIZE_T size = 0;
  int locks = 0;
  std::unique_ptr<std::byte[]> bytes;
};

struct block_table {
  std::mutex mtx;
  std::unordered_map<HGLOBAL, std::unique_ptr<global_block>> blocks;
};

block_table& table() {
  static auto* t = new block_table;  // never destroyed: blocks may be freed during exit
  return *t;
}

// The caller must hold the table mutex, and keep it while using the returned record.
global_block* find(HGLOBAL mem) {
  auto& t = table();
  auto it = t.blocks.find(mem);
  if (it == t.blocks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return it->second.get();
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) noexcept {
  auto block = std::make_unique<global_block>();
  block->size = bytes;
  // A request for 0 bytes still allocates one, so GlobalLock has an address to return while
  // GlobalSize reports 0.
  block->bytes.reset(new (std::nothrow) std::byte[bytes == 0 ? 1 : bytes]);
  if (!block->bytes) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (flags & GMEM_ZEROINIT) std::memset(block->bytes.get(), 0, bytes);
  // Taken before the move below, which leaves `block` null.
  auto handle = static_cast<HGLOBAL>(block.get());
  auto& t = table();
  std::lock_guard lk(t.mtx);
  t.blocks.emplace(handle, std::move(block));
  return handle;
}

LPVOID GlobalLock(HGLOBAL mem) noexcept {
  std::lock_guard lk(table().mtx);
  auto* b = find(mem);
  if (b == nullptr) return nullptr;
  ++b->locks;
  return b->bytes.get();
}

BOOL GlobalUnlock(HGLOBAL mem) noexcept {
  std::lock_guard lk(table().mtx);
  auto* b = find(mem);
  if (b == nullptr) return FALSE;
  if (b->locks > 0) --b->locks;
  // After two locks the first unlock returns TRUE and the second FALSE with ERROR_SUCCESS. An
  // invalid handle also gives FALSE, but with ERROR_INVALID_HANDLE, so callers need the last error
  // to tell them apart.
  if (b->locks == 0) {
    SetLastError(ERROR_SUCCESS);
    return FALSE;
  }
  return TRUE;
}

SIZE_T GlobalSize(HGLOBAL mem) noexcept {
  std::lock_guard lk(table().mtx);
  auto* b = find(mem);
  return b ? b->size : 0;
}

HGLOBAL GlobalFree(HGLOBAL mem) noexcept {
  if (mem == nullptr) return nullptr;
  auto& t = table();
  std::lock_guard lk(t.mtx);
  // The lock count is not consulted: erasing the entry frees the bytes, and pointers from
  // GlobalLock end with them.
  if (t.blocks.erase(mem) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return mem;
  }
  return nullptr;
}
