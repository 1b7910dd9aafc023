// The entry of vuvurizo.so: its one class, the start-up component.
#include "vintrop/components/extension_entry.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vuvurizo/module/component.hpp"

HRESULT DllGetClassObject4(vorn::IActivator* activator, REFCLSID clsid, REFIID riid, IUnknown* outer,
                           void** object) {
  // Once this check has passed, the result is cleared first, so the refusals below leave the
  // caller with a null pointer.
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  if (clsid != vuvurizo::component_clsid) return REGDB_E_CLASSNOTREG;
  try {
    return vorn::com::details::make_value<vuvurizo::component>(activator)->QueryInterface(riid, object);
  } catch (...) {
    // Whatever is thrown while the component is built, not only a failed allocation, leaves as
    // this code instead of an exception.
    return E_OUTOFMEMORY;
  }
}
