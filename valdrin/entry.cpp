// The library's only export: the shell creates the extension's classes through it.
#include "valdrin/class_table.hpp"
#include "vintrop/components/extension_entry.hpp"

HRESULT DllGetClassObject4(vorn::IActivator* activator, REFCLSID clsid, REFIID riid, IUnknown* outer,
                           void** object) {
  return valdrin::get_class_object(activator, clsid, riid, outer, object);
}
