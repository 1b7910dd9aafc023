// The one export of an extension library, "DllGetClassObject4", declared once for the activator
// that calls it and for every library that defines it. C++ objects cross this boundary (strings,
// shared pointers, quarn futures, the interfaces' own types), so an extension library must be
// built by the same compiler, with the same options, from the same commit as the shell.
#pragma once

#include "platform/base/guid.hpp"
#include "platform/base/hresult.hpp"
#include "platform/base/unknown.hpp"

namespace vorn {
struct IActivator;
}

// On success `object` holds the interface `riid` of a new object of class `clsid` with one
// reference for the caller. An extension defines it (with this declaration in view, so that the
// definition is exported with C linkage); the shell finds it with dlsym.
extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject4(vorn::IActivator* activator,
                                                                             REFCLSID clsid, REFIID riid,
                                                                             IUnknown* outer, void** object);

namespace vorn {

using extension_entry_fn = decltype(&::DllGetClassObject4);
inline constexpr char extension_entry_name[] = "DllGetClassObject4";

}  // namespace vorn
