// Creation of a class the shell offers itself: a component package may provide it; when none
// does, the creation succeeds without an object and the asker makes its own built-in one.
#pragma once

#include "vintrop/components/activator.hpp"

namespace vintrop {

// Creates `clsid` through `activator`. A class no package registers gives S_OK with a null
// object; every other result, failures included, is the activator's.
HRESULT create_offered_class(vorn::IActivator& activator, REFCLSID clsid, IUnknown* outer, REFIID riid,
                             void** object);

}  // namespace vintrop
