/*
 * Keeps a per-thread count and threading model for COM initialisation, and forwards task memory to
 * the C heap.
 */
#include "platform/shell/com_init.hpp"

#include <cstdlib>

namespace {
struct apartment {
  int count = 0;
  bool multithreaded = false;
};
thread_local apartment this_thread_apartment;
}  // namespace

HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit) noexcept {
  constexpr DWORD known = COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE | COINIT_SPEED_OVER_MEMORY;
  if (reserved != nullptr || (coInit & ~known) != 0) return E_INVALIDARG;
  const bool multithreaded = (coInit & COINIT_APARTMENTTHREADED) == 0;
  apartment& a = this_thread_apartment;
  // The model is fixed only while the count is above zero; once every success has been undone, the
  // thread may choose the other one.
  if (a.count > 0 && a.multithreaded != multithreaded) return RPC_E_CHANGED_MODE;
  a.multithreaded = multithreaded;
  return a.count++ == 0 ? S_OK : S_FALSE;
}

HRESULT CoInitialize(LPVOID reserved) noexcept { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() noexcept {
  if (this_thread_apartment.count > 0) --this_thread_apartment.count;
}

// A zero size still asks for one byte, so null always means failure.
LPVOID CoTaskMemAlloc(SIZE_T size) noexcept { return std::malloc(size == 0 ? 1 : size); }

void CoTaskMemFree(LPVOID memory) noexcept { std::free(memory); }
