/*
 * Creates objects by looking up the class id in a constant table and calling the entry's function,
 * then asks the new object for the requested interface.
 */
#include "platform/shell/com_classes.hpp"

#include "platform/shell/auto_complete.hpp"

namespace {

struct class_entry {
  CLSID clsid;
  IUnknown* (*create)() noexcept;
};

IUnknown* make_auto_complete() noexcept { return tess::shell::create_auto_complete(); }

constexpr class_entry classes[] = {
    {CLSID_AutoComplete, &make_auto_complete},
};

}  // namespace

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object) noexcept {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  if ((context & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)) == 0) return REGDB_E_CLASSNOTREG;
  for (const auto& entry : classes) {
    if (entry.clsid != clsid) continue;
    IUnknown* made = entry.create();
    if (made == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = made->QueryInterface(iid, object);
    // Gives up the creation reference. After a successful query the caller's reference remains;
    // after a failed one this destroys the object.
    made->Release();
    return hr;
  }
  return REGDB_E_CLASSNOTREG;
}
