/*
 * Forwards creation to the activator and rewrites just its not-found result, clearing the out
 * pointer if one was given.
 */
#include "vintrop/components/offered_class.hpp"

namespace vintrop {

HRESULT create_offered_class(vorn::IActivator& activator, REFCLSID clsid, IUnknown* outer, REFIID riid,
                             void** object) {
  const HRESULT hr = activator.CreateInstance(clsid, riid, object, outer);
  if (hr != HRESULT_FROM_WIN32(ERROR_NOT_FOUND)) return hr;
  if (object) *object = nullptr;
  return S_OK;
}

}  // namespace vintrop
